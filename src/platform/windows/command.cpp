#include "platform/command.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

struct PipeCloser {
    void operator()(std::FILE* pipe) const { _pclose(pipe); }
};

} // namespace

std::string runCommand(const std::string& command)
{
    std::unique_ptr<std::FILE, PipeCloser> pipe(_popen(command.c_str(), "r"));
    if (!pipe) throw std::runtime_error("Command execution failed");

    std::string output;
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    return output;
}
