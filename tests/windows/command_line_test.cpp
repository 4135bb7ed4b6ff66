/*
 * Checks quoteArgument() by round trip: quoted text goes through CommandLineToArgvW, the Windows
 * splitter of command lines, and must come back unchanged. The same list is tried one argument at
 * a time and then joined into one line, where a badly closed quote would merge neighbours.
 */
#include "platform/windows/command_line.h"

#include "platform/windows/handle.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The arguments that CommandLineToArgvW finds after a program name.
std::vector<std::wstring> parsedArguments(const std::wstring& arguments)
{
    int count = 0;
    // The first word is parsed by the simpler rules for a program name, so a plain word stands
    // there and is skipped in the result.
    const LocalMemory<LPWSTR> words(CommandLineToArgvW((L"program " + arguments).c_str(), &count));
    if (!words) return {};
    return std::vector<std::wstring>(words.get() + 1, words.get() + count);
}

// An empty argument vanishes unless quoted, and backslashes before a quote are halved in parsing:
// the last one of "C:\path with space\" must be doubled ahead of the closing quote.
const std::vector<std::wstring> nastyArguments = {
    L"plain",
    L"",
    L"with space",
    L"tab\there",
    L"new\nline",
    L"vertical\vtab",
    L"\"",
    L"\"\"",
    L"say \"hi\"",
    L"ends with quote\"",
    L"\\",
    L"C:\\path with space\\",
    L"C:\\trailing\\\\",
    L"back\\\"slash quote",
    L"\\\\\"",
    L"\\\\server\\share\\file.jar",
    L"C:\\users\\jos\u00e9\\Kelvra Launcher",
    L"\u65e5\u672c\u8a9e \u30c6\u30ad\u30b9\u30c8",
};

TEST(QuoteArgument, EachArgumentParsesBackAlone)
{
    for (const std::wstring& argument : nastyArguments) {
        const std::vector<std::wstring> expected{argument};
        EXPECT_EQ(parsedArguments(quoteArgument(argument)), expected) << quoteArgument(argument);
    }
}

TEST(QuoteArgument, ArgumentsInARowParseBackSeparately)
{
    std::wstring commandLine;
    for (const std::wstring& argument : nastyArguments) commandLine += quoteArgument(argument) + L" ";
    EXPECT_EQ(parsedArguments(commandLine), nastyArguments);
}

TEST(QuoteArgument, LeavesPlainArgumentsAsTheyAre)
{
    for (const std::wstring argument : {L"-jar", L"C:\\users\\me\\kelvralauncher_1.2.3.jar", L"--dir"})
        EXPECT_EQ(quoteArgument(argument), argument);
}

} // namespace
