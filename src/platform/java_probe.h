// Whether a Java runtime answers on the command line, and what to do when not.
#pragma once

bool isJavaInstalled();

// Tells the user to install Java 21, opens the download page, exits with 1.
[[noreturn]] void handleMissingJava();
