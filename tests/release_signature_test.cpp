#include "launcher/release_signature.h"

#include "support/release_vectors.h"
#include "test_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseStatement, IsTheKindAndTheFieldsEachOnALine)
{
    EXPECT_EQ(releaseStatement(LAUNCHER_RELEASE, "1.4.2", "ab01", "70123"),
              "kelvra-launcher-release\n1.4.2\nab01\n70123\n");
    EXPECT_EQ(releaseStatement(LAUNCHER_RELEASE, vectors::VERSION, vectors::SHA256, vectors::SIZE), vectors::STATEMENT);
}

TEST(ReleaseStatement, NamesTheBootstrappersPlatform)
{
    EXPECT_EQ(bootstrapperRelease("windows"), "kelvra-bootstrapper-windows-release");
    EXPECT_EQ(bootstrapperRelease("linux"), "kelvra-bootstrapper-linux-release");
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
    const std::string otherDigest = "0" + vectors::SHA256.substr(1);
    const std::string statements[] = {
        releaseStatement("kelvra-bootstrapper-release", vectors::VERSION, vectors::SHA256, vectors::SIZE),
        releaseStatement(LAUNCHER_RELEASE, "1.4.3", vectors::SHA256, vectors::SIZE),
        releaseStatement(LAUNCHER_RELEASE, vectors::VERSION, otherDigest, vectors::SIZE),
        releaseStatement(LAUNCHER_RELEASE, vectors::VERSION, vectors::SHA256, "70124"),
        releaseStatement(LAUNCHER_RELEASE, vectors::VERSION, vectors::SHA256, "070123"),
    };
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
        good.substr(0, good.size() - 4),                      // 63 bytes
        good.substr(0, good.size() - 2),                      // without its padding
        good.substr(0, good.size() - 4) + "AAA=",             // 65 bytes
        good.substr(0, 44) + "\n" + good.substr(44),          // a line break
        "",
    };
    for (const std::string& signature : cases)
        EXPECT_FALSE(isSignedByAnyKey(vectors::STATEMENT, signature, TEST_RELEASE_KEYS)) << signature;
}

} // namespace
