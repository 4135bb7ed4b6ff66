/*
 * Holds the download address of the Linux x64 JDK 21 archive.
 */
#include "bootstrap/settings.h"

const std::string JAVA_DOWNLOAD_URL = "https://download.oracle.com/java/21/latest/jdk-21_linux-x64_bin.tar.gz";
