#include "app/console.h"

#include <iostream>
#include <utility>
#include <vector>

namespace {

// The run's lines, each with its stream.
std::vector<std::pair<std::ostream*, std::string>>& printed()
{
    static std::vector<std::pair<std::ostream*, std::string>> lines;
    return lines;
}

void print(std::ostream& stream, const std::string& line)
{
    printed().emplace_back(&stream, line);
    stream << line << std::endl;
}

} // namespace

void printLine(const std::string& line)
{
    print(std::cout, line);
}

void printError(const std::string& message)
{
    printErrorLine("ERROR: " + message);
}

void printErrorLine(const std::string& line)
{
    print(std::cerr, line);
}

void printAgain()
{
    for (const auto& [stream, line] : printed()) *stream << line << std::endl;
}
