// Downloads the file of a release whose size and digest a manifest named,
// through everything a checked download has (download_file.h): a kept part
// already whole is taken as it is, with no request; with the file of an
// earlier release at hand, the new one is built from its bytes plus ranges
// of the published one (delta_download.h), and should that fail in any way
// the whole file is downloaded at once, the report saying why; else the
// whole file is downloaded, continuing a part a cut download kept.
#pragma once

#include "platform/http.h"
#include "transfer/body_check.h"
#include "transfer/delta_download.h"
#include "transfer/download_file.h"
#include "transfer/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

// A new check of the whole body, for each download tried.
using CheckMaker = std::function<std::unique_ptr<DownloadCheck>()>;

// base: the earlier release's file, or empty for none; a delta is tried
// only with a size. Never throws.
Result<void> downloadRelease(const ByteStream& remote, const std::filesystem::path& path, const CheckMaker& makeCheck,
                             std::optional<std::uint64_t> size, const ResumablePart& resumable,
                             const std::filesystem::path& base, BodySink* progress, DeltaReport& report);
