// Installs the maker's Java runtime that a signed manifest names (kind
// runtimeManifest(PLATFORM_NAME)): its archive, RUNTIME_ARCHIVES_URL
// <platform>-<version>.zip, is downloaded to runtimes/<version>.zip through
// runtimes/<version>.zip.part with everything a jar's download has (held to
// the signed size and digest, resumed when cut, built from the archive of
// the runtime in use where it can be), then unpacked (zip_unpack.h, within
// runtimeUnpackBounds()) and taken only when its java answers -version and
// its release file names the manifest's version. A runtime refused leaves
// nothing: neither its folder nor its archive. Once one is installed, the
// old ones go (maker_runtimes.h). Nothing here prints or logs.
#pragma once

#include "launcher/java/java_runtimes.h"
#include "launcher/release/manifest.h"
#include "platform/http.h"
#include "transfer/delta_download.h"
#include "transfer/result.h"
#include "transfer/zip_unpack.h"

#include <filesystem>
#include <string>

// What a runtime may unpack to: 20,000 entries, 1 GiB, and names told apart
// as the platform's file names are.
UnpackBounds runtimeUnpackBounds();

// The Java release of a published runtime, when the manifest is one this
// program takes: a version of three numbers, a digest and a size, and its
// "java". The failure says why not.
Result<int> publishedRuntimeJava(const Manifest& published);

// Whether a runtime unpacked into this folder is the one of this version:
// its programs are there, its release file's JAVA_VERSION reads as the
// version (three numbers, a field missing read as 0), and its java answers
// -version.
Result<void> checkRuntimeFolder(const std::filesystem::path& home, const std::string& version);

// Installs the published runtime into folder (makerRuntimesFolder), unless
// it is there already; the runtime as the Java search finds it. progress,
// when given, sees the download; delta is told what a delta moved, or why
// the whole archive was fetched instead. Never throws.
Result<JavaRuntime> installMakerRuntime(const std::filesystem::path& folder, const Manifest& published,
                                        BodySink* progress, DeltaReport& delta);
