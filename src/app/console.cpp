#include "app/console.h"

#include "platform/terminal.h"

#include <utility>
#include <vector>

namespace {

bool anyError = false;

// The run's lines, each with its stream.
std::vector<std::pair<StandardStream, std::string>>& printed()
{
    static std::vector<std::pair<StandardStream, std::string>> lines;
    return lines;
}

void print(StandardStream stream, const std::string& line)
{
    printed().emplace_back(stream, line);
    writeStandard(stream, line + "\n");
}

} // namespace

void printLine(const std::string& line)
{
    print(StandardStream::Output, line);
}

void printText(const std::string& text)
{
    writeStandard(StandardStream::Output, text);
}

void printError(const std::string& message)
{
    anyError = true;
    printErrorLine("ERROR: " + message);
}

void printErrorLine(const std::string& line)
{
    print(StandardStream::Error, line);
}

bool errorPrinted()
{
    return anyError;
}

void printAgain()
{
    for (const auto& [stream, line] : printed()) writeStandard(stream, line + "\n");
}
