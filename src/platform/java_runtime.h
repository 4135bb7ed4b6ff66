// The programs of a Java runtime on this platform, in its bin folder: the
// console runtime that answers -version, and the one that starts the launcher
// without a window (javaw.exe on Windows; java elsewhere).
#pragma once

#include <filesystem>

extern const char* const JAVA_PROGRAM;
extern const char* const JAVA_WINDOWLESS_PROGRAM;
