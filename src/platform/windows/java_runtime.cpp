#include "platform/java_runtime.h"

const char* const JAVA_PROGRAM = "java.exe";
const char* const JAVA_WINDOWLESS_PROGRAM = "javaw.exe";
