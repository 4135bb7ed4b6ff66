#include "launcher/java_probe.h"

#include "platform/command.h"
#include "settings/settings.h"

#include <exception>

bool isJavaInstalled()
{
    std::string output;
    try {
        output = runCommand(JAVA_CHECK_COMMAND);
    } catch (const std::exception&) {
        return false;
    }
    return output.find("openjdk") != std::string::npos
        || output.find("java version") != std::string::npos;
}
