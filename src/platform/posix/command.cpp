#include "platform/command.h"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

struct PipeCloser {
    void operator()(std::FILE* pipe) const { pclose(pipe); }
};

} // namespace

std::string runCommand(const std::string& command)
{
    const std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) throw std::runtime_error("Command execution failed");

    std::array<char, 128> buffer;
    std::string output;
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get())) output += buffer.data();
    return output;
}
