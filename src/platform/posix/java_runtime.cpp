/*
 * Names the Java program; both constants are the same here.
 */
#include "platform/java_runtime.h"

const char* const JAVA_PROGRAM = "java";
const char* const JAVA_WINDOWLESS_PROGRAM = "java";
