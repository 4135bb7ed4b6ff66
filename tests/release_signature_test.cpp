#include "launcher/release/release_signature.h"

#include "support/release_vectors.h"
#include "test_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseKind, NamesTheStatementsForm)
{
    EXPECT_EQ(LAUNCHER_RELEASE, "kelvra-launcher-release-2");
    EXPECT_EQ(bootstrapperRelease("windows"), "kelvra-bootstrapper-windows-release-2");
    EXPECT_EQ(bootstrapperRelease("linux"), "kelvra-bootstrapper-linux-release-2");
}

TEST(IsSignedByAnyKey, AnyOneOfTheKeysVerifies)
{
    const std::vector<P256PublicKey> reversed(TEST_RELEASE_KEYS.rbegin(), TEST_RELEASE_KEYS.rend());
    for (const auto* keys : {&TEST_RELEASE_KEYS, &reversed})
        for (const std::string& signature : {vectors::SIGNED_BY_A, vectors::SIGNED_BY_B})
            EXPECT_TRUE(isSignedByAnyKey(vectors::STATEMENT, signature, *keys)) << signature;

    EXPECT_FALSE(isSignedByAnyKey(vectors::STATEMENT, vectors::SIGNED_BY_OTHER, TEST_RELEASE_KEYS));
    EXPECT_TRUE(isSignedByAnyKey(vectors::STATEMENT, vectors::SIGNED_BY_OTHER, {TEST_OTHER_KEY}));
    EXPECT_FALSE(isSignedByAnyKey(vectors::STATEMENT, vectors::SIGNED_BY_A, {}));
}

TEST(IsSignedByAnyKey, RefusesAStatementWithAnyFieldChanged)
{
    // Each line of the statement changed, and the statement of the old form.
    std::vector<std::string> statements;
    for (std::size_t at = vectors::STATEMENT.find('\n'); at != std::string::npos;
         at = vectors::STATEMENT.find('\n', at + 1)) {
        std::string changed = vectors::STATEMENT;
        changed.insert(at, "0");
        statements.push_back(changed);
    }
    statements.push_back("kelvra-launcher-release\n" + vectors::VERSION + "\n" + vectors::SHA256 + "\n" + vectors::SIZE
                         + "\n");
    EXPECT_EQ(statements.size(), 9u);
    for (const std::string& statement : statements)
        EXPECT_FALSE(isSignedByAnyKey(statement, vectors::SIGNED_BY_A, TEST_RELEASE_KEYS)) << statement;
}

TEST(IsSignedByAnyKey, RefusesSignaturesThatAreNotStrictBase64OfSixtyFourBytes)
{
    const std::string& good = vectors::SIGNED_BY_A;
    std::string changed = good;
    changed[10] = changed[10] == 'A' ? 'B' : 'A';
    std::string garbled = good;
    garbled[10] = '!';
    const std::string cases[] = {
        changed,
        garbled,
        good.substr(0, good.size() - 4),             // 63 bytes
        good.substr(0, good.size() - 2),             // without its padding
        good.substr(0, good.size() - 4) + "AAA=",    // 65 bytes
        good.substr(0, 44) + "\n" + good.substr(44), // a line break
        "",
    };
    for (const std::string& signature : cases)
        EXPECT_FALSE(isSignedByAnyKey(vectors::STATEMENT, signature, TEST_RELEASE_KEYS)) << signature;
}

} // namespace
