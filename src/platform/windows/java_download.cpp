/*
 * Holds the download address of the Java 21 installer for Windows.
 */
#include "bootstrap/settings.h"

const std::string JAVA_DOWNLOAD_URL = "https://download.oracle.com/java/21/latest/jdk-21_windows-x64_bin.exe";
