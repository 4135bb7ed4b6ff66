#include "app/console.h"

#include "platform/terminal.h"

#include <utility>
#include <vector>

namespace {

bool anyError = false;

// The source of the progress line on screen; empty when none is.
std::function<std::string()> progressSource;
// The width of what the progress line shows, which a shorter state covers.
std::size_t progressWidth = 0;

// The run's lines, each with its stream.
std::vector<std::pair<StandardStream, std::string>>& printed()
{
    static std::vector<std::pair<StandardStream, std::string>> lines;
    return lines;
}

void print(StandardStream stream, const std::string& line)
{
    endProgress();
    printed().emplace_back(stream, line);
    writeStandard(stream, line + "\n");
}

// Draws this state over the progress line's last one.
void drawState(const std::string& state)
{
    std::string shown = state;
    if (shown.size() < progressWidth) shown.append(progressWidth - shown.size(), ' ');
    progressWidth = state.size();
    writeStandard(StandardStream::Output, '\r' + shown);
}

} // namespace

void printLine(const std::string& line)
{
    print(StandardStream::Output, line);
}

void drawProgress(std::function<std::string()> source)
{
    progressSource = std::move(source);
    drawState(progressSource());
}

void endProgress()
{
    if (!progressSource) return;
    const std::string last = progressSource();
    progressSource = nullptr;
    drawState(last);
    progressWidth = 0;
    printed().emplace_back(StandardStream::Output, last);
    writeStandard(StandardStream::Output, "\n");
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
