#include "settings/settings.h"

#include "kelvra_config.h"

const std::string MANIFEST_URL = "https://" KELVRA_UPDATE_HOST "/launcher/latest.json";
const std::string LAUNCHER_JAR_URL = "https://" KELVRA_UPDATE_HOST "/launcher/latest.jar";
const std::string CA_FILE = KELVRA_CA_FILE;
const std::string JAVA_DOWNLOAD_URL = KELVRA_JAVA_DOWNLOAD_URL;
const std::vector<ReleaseKey> RELEASE_KEYS = {KELVRA_RELEASE_KEYS};
