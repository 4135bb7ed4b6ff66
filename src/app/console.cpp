#include "app/console.h"

#include <iostream>

void printLine(const std::string& line)
{
    std::cout << line << std::endl;
}

void printError(const std::string& message)
{
    std::cerr << "ERROR: " << message << std::endl;
}
