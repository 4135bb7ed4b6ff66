/*
 * Turns the build's KELVRA_ macros into the constants declared in settings.h. The addresses are
 * joined at compile time from adjacent string literals, so the host, platform and program file
 * macros must each expand to a quoted literal.
 */
#include "settings/settings.h"

#include "kelvra_config.h"

// These strings may be built during start-up, so another file's static initialiser must not read
// them: the order between files is unspecified.
const std::string BOOTSTRAPPER_VERSION = KELVRA_BOOTSTRAPPER_VERSION;
const std::string PLATFORM_NAME = KELVRA_PLATFORM_NAME;
const std::string UPDATE_SERVER_URL = "https://" KELVRA_UPDATE_HOST;
const std::string MANIFEST_URL = "https://" KELVRA_UPDATE_HOST "/launcher/latest.json";
const std::string LAUNCHER_JAR_URL = "https://" KELVRA_UPDATE_HOST "/launcher/latest.jar";
const std::string PREVIOUS_MANIFEST_URL = "https://" KELVRA_UPDATE_HOST "/launcher/previous.json";
// With the platform "linux" this ends in /launcher/bootstrapper-linux.json.
const std::string BOOTSTRAPPER_MANIFEST_URL =
    "https://" KELVRA_UPDATE_HOST "/launcher/bootstrapper-" KELVRA_PLATFORM_NAME ".json";
const std::string BOOTSTRAPPER_URL = "https://" KELVRA_UPDATE_HOST "/launcher/" KELVRA_PROGRAM_FILE;
const std::string RUNTIME_MANIFEST_URL =
    "https://" KELVRA_UPDATE_HOST "/launcher/runtime-" KELVRA_PLATFORM_NAME ".json";
const std::string RUNTIME_ARCHIVES_URL = "https://" KELVRA_UPDATE_HOST "/launcher/runtimes/";
const std::string CA_FILE = KELVRA_CA_FILE;
const std::string JAVA_DOWNLOAD_URL = KELVRA_JAVA_DOWNLOAD_URL;
const std::string JAVA_FOLDER = KELVRA_JAVA_FOLDER;
const std::chrono::seconds FIRST_START_WAIT{KELVRA_FIRST_START_WAIT};
const std::chrono::milliseconds PROBE_WAIT{KELVRA_PROBE_WAIT_MS};
const std::chrono::milliseconds HELD_FILE_WAIT{KELVRA_HELD_FILE_WAIT_MS};
const std::chrono::milliseconds HELD_RUN_WAIT{KELVRA_HELD_RUN_WAIT_MS};
const bool HEALTH_REPORTS = KELVRA_HEALTH_REPORTS;
const std::chrono::milliseconds HEALTH_REPORT_WAIT{KELVRA_HEALTH_REPORT_WAIT_MS};

// If the macro expands to nothing, the vector is empty.
const std::vector<ReleaseKey> RELEASE_KEYS = {KELVRA_RELEASE_KEYS};
const std::vector<std::string> BUILD_INFO = {KELVRA_BUILD_INFO};
