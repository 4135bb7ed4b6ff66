#include "platform/java_runtime.h"

#include <cstdlib>

namespace fs = std::filesystem;

const char* const JAVA_PROGRAM = "java";
const char* const JAVA_WINDOWLESS_PROGRAM = "java";

fs::path javaHomeVariable()
{
    const char* home = std::getenv("JAVA_HOME");
    return home ? fs::path(home) : fs::path();
}

// Installations are unpacked into a folder of their own (/usr/lib/jvm).
std::vector<fs::path> registeredJavaHomes()
{
    return {};
}
