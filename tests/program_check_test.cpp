#include "launcher/update/program_update.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::sha256Of;

// Feeds the check the body in pieces of the given size, as a transfer would,
// stopping where the check aborts; whether the check accepts it in the end.
bool accepted(const std::string& signedFile, const std::string& body, std::size_t chunk)
{
    ProgramCheck check(sha256Of(signedFile), signedFile.size());
    HttpResponse answer;
    answer.length = body.size();
    check.begin(answer);
    for (std::size_t at = 0; at < body.size(); at += chunk)
        if (!check.write(body.data() + at, std::min(chunk, body.size() - at))) return false;
    return static_cast<bool>(check.accepts());
}

TEST(ProgramCheck, TakesExactlyTheSignedSizeAndDigest)
{
    const std::string program = "MZ" + std::string(100000, 'p') + "end";
    std::string otherByte = program;
    otherByte[50000] = 'q';
    const struct {
        const char* what;
        std::string body;
        bool taken;
    } cases[] = {
        {"the signed file", program, true},
        {"a byte more", program + "x", false},
        {"a byte less", program.substr(0, program.size() - 1), false},
        {"a byte changed", otherByte, false},
        {"nothing", "", false},
    };
    for (const auto& c : cases)
        for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}, program.size(), program.size() + 1})
            EXPECT_EQ(accepted(program, c.body, chunk), c.taken) << c.what << ", in pieces of " << chunk;
}

TEST(ProgramCheck, AbortsAsSoonAsTheBodyRunsPastTheSignedSize)
{
    const std::string program(1000, 'p');
    ProgramCheck check(sha256Of(program), program.size());
    EXPECT_TRUE(check.write(program.data(), 999));
    EXPECT_FALSE(check.write("pp", 2));
}

} // namespace
