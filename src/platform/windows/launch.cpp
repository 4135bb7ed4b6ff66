/*
 * Starts the Java runtime on a jar as a detached process and returns without waiting for it. The
 * result tells only whether the process could be created, not whether the jar ran.
 */
#include "platform/launch.h"

#include "platform/windows/command_line.h"
#include "platform/windows/handle.h"

#include <windows.h>

#include <string>

bool startJavaLauncher(const std::filesystem::path& runtime, const std::filesystem::path& jar,
                       const std::filesystem::path& dataDir)
{
    // The application name is the runtime's full path: nothing is searched for.
    std::wstring commandLine = quoteArgument(runtime.wstring()) + L" -jar " + quoteArgument(jar.wstring())
        + L" --dir " + quoteArgument(dataDir.wstring());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    if (!CreateProcessW(runtime.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, dataDir.c_str(),
                        &startup, &process))
        return false;

    // Closing these handles does not end the process.
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);
    return true;
}
