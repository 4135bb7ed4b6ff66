#include "app/console.h"

#include <iostream>

void printLine(const std::string& line)
{
    std::cout << line << std::endl;
}

void printError(const std::string& message)
{
    printErrorLine("ERROR: " + message);
}

void printErrorLine(const std::string& line)
{
    std::cerr << line << std::endl;
}
