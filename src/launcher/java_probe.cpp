/*
 * Finds Java by starting the program on the search path; a missing program, one that throws on
 * starting and one with a different banner all end in the empty path.
 */
#include "launcher/java_probe.h"

#include "platform/command.h"
#include "platform/java_runtime.h"
#include "platform/search_path.h"

#include <exception>

std::filesystem::path findJava()
{
    const std::filesystem::path java = findOnSearchPath(JAVA_PROGRAM);
    if (java.empty()) return {};
    try {
        if (bannerNamesJava(captureOutput(java, {"-version"}))) return java.parent_path();
    } catch (const std::exception&) {
    }
    return {};
}

bool bannerNamesJava(const std::string& banner)
{
    return banner.find("openjdk") != std::string::npos || banner.find("java version") != std::string::npos;
}
