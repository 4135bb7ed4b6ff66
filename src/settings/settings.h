// Built-in settings of the bootstrapper. Nothing here is read at run time:
// the update host, the authorities to trust, the release keys and the Java
// download page come from the build (settings.cpp is compiled once per set
// of values).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

inline const std::string LAUNCHER_PREFIX = "kelvralauncher_";
inline const std::string LAUNCHER_SUFFIX = ".jar";
inline const std::string DEFAULT_VERSION = "0.0.0";
inline const std::string USER_AGENT = "Kelvra Launcher/1.0";
// This program's entry in the system's list of installed apps, as its setup
// program registers it.
inline const std::string UNINSTALL_ENTRY = "KelvraLauncher";

// This program's own version, and the platform it is built for ("windows",
// "linux").
extern const std::string BOOTSTRAPPER_VERSION;
extern const std::string PLATFORM_NAME;

// The update server, "https://<host>", and the addresses on it.
extern const std::string UPDATE_SERVER_URL;
extern const std::string MANIFEST_URL;
extern const std::string LAUNCHER_JAR_URL;
// The manifest of the previous launcher release, the newest one that reached
// every install before the current one.
extern const std::string PREVIOUS_MANIFEST_URL;
// This program's own release for its platform: its manifest, and the program
// file (KelvraLauncher.exe, kelvra-launcher).
extern const std::string BOOTSTRAPPER_MANIFEST_URL;
extern const std::string BOOTSTRAPPER_URL;
// The maker's Java runtime for this platform: its manifest, and the folder
// of its archives, each named <platform>-<version>.zip.
extern const std::string RUNTIME_MANIFEST_URL;
extern const std::string RUNTIME_ARCHIVES_URL;
// PEM file of certificate authorities to trust instead of the system's store,
// as the program names it where it runs (on Windows a Windows path); empty
// for the system's store.
extern const std::string CA_FILE;
// The Java release the launcher has always needed, and the least one the
// download page offers.
constexpr int JAVA_RELEASE = 21;

// The address of the page where a Java release can be downloaded, with
// "{release}" where the release's number goes (KELVRA_JAVA_DOWNLOAD_URL).
extern const std::string JAVA_DOWNLOAD_URL;

// The folder where Java installations are unpacked, one folder each
// (/usr/lib/jvm on Linux); empty where the system records them otherwise.
extern const std::string JAVA_FOLDER;

// How long the first start of a launcher jar this run installed is watched
// (KELVRA_FIRST_START_WAIT): a runtime that ends within it with a status
// other than 0 did not start the jar.
extern const std::chrono::seconds FIRST_START_WAIT;
// How long a Java runtime's -version may take (KELVRA_PROBE_WAIT_MS): one
// that has not answered by then counts as no runtime.
extern const std::chrono::milliseconds PROBE_WAIT;
// How long an operation on one file waits while another program holds it
// (KELVRA_HELD_FILE_WAIT_MS), and how long a run waits so in all
// (KELVRA_HELD_RUN_WAIT_MS).
extern const std::chrono::milliseconds HELD_FILE_WAIT;
extern const std::chrono::milliseconds HELD_RUN_WAIT;
// Whether the first start of a jar this run installed is reported to the
// update server (KELVRA_HEALTH_REPORTS), and how long the report may take
// (KELVRA_HEALTH_REPORT_WAIT_MS).
extern const bool HEALTH_REPORTS;
extern const std::chrono::milliseconds HEALTH_REPORT_WAIT;
// How long the new program of this program's own update may take to say its
// version before it takes the program's place.
constexpr std::chrono::seconds PROGRAM_CHECK_LIMIT{10};

// The P-256 public keys that sign releases, each the point X || Y (32 bytes
// each, big-endian); any one of them verifies. Empty when releases are unsigned.
using ReleaseKey = std::array<std::uint8_t, 64>;
extern const std::vector<ReleaseKey> RELEASE_KEYS;

// What the program was built with, a line each, as configure printed it:
// its version, the update host, the authorities, each release key's
// fingerprint and the Java download page.
extern const std::vector<std::string> BUILD_INFO;
