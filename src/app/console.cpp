#include "app/console.h"

#include "platform/terminal.h"

namespace {

bool anyError = false;

} // namespace

void printLine(const std::string& line)
{
    printText(line + "\n");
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
    writeStandard(StandardStream::Error, line + "\n");
}

bool errorPrinted()
{
    return anyError;
}
