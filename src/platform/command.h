// Runs a command through the system's command interpreter and collects what
// it writes to standard output. Throws std::runtime_error("Command execution
// failed") when it cannot be started.
#pragma once

#include <string>

std::string runCommand(const std::string& command);
