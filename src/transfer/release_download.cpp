/*
 * Gets the file by the cheapest way that works: a whole kept part, then a delta over base, then
 * the plain remote stream. The second download runs only when the first failed with report.built
 * set.
 */
#include "transfer/release_download.h"

Result<void> downloadRelease(const ByteStream& remote, const std::filesystem::path& path, const CheckMaker& makeCheck,
                             std::optional<std::uint64_t> size, const ResumablePart& resumable,
                             const std::filesystem::path& base, BodySink* progress, DeltaReport& report)
{
    // A part a run kept whole, since it could not move it into place.
    const Result<bool> takenWhole = size ? takeWholePart(path, makeCheck, *size, resumable) : Result<bool>(false);
    if (!takenWhole) return takenWhole.failure();
    if (*takenWhole) return {};
    const bool byDelta = !base.empty() && size;
    Result<void> stored = downloadFile(byDelta ? deltaByteStream(remote, base, *size, report) : remote, path,
                                       *makeCheck(), progress, &resumable);
    if (!stored && report.built) {
        report.fallback = describe(stored.failure());
        // makeCheck() is called again because a check may already have taken in bytes of the
        // failed try.
        stored = downloadFile(remote, path, *makeCheck(), progress, &resumable);
    }
    return stored;
}
