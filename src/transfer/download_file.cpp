#include "transfer/download_file.h"

#include "platform/atomic_file.h"
#include "platform/plain_file.h"
#include "transfer/kept_part.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int RANGE_NOT_SATISFIABLE = 416;

void removeFile(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

// The record of a part kept for this owner, and the part's length; nothing
// (and no record left) when there is no such part.
// Hands the first length bytes of the file to the check: false when they
// cannot be read, or the check refused them.
bool feedFile(const fs::path& file, std::uint64_t length, DownloadCheck& check)
{
    const UniqueFile in = openPlainFile(file, FileAccess::Read);
    std::vector<char> buffer(AtomicFile::BUFFER_SIZE);
    std::uint64_t left = length;
    while (in && left > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (std::fread(buffer.data(), 1, piece, in.get()) != piece || !check.write(buffer.data(), piece)) return false;
        left -= piece;
    }
    return in && left == 0;
}

std::optional<PartRecord> keptRecord(const ResumablePart& resumable, std::uint64_t& length)
{
    const fs::path record = partRecordPath(resumable.part);
    std::optional<PartRecord> kept = readPartRecord(record);
    std::error_code error;
    length = fs::is_regular_file(fs::symlink_status(resumable.part, error)) ? fs::file_size(resumable.part, error) : 0;
    if (kept && kept->owner == resumable.owner && !error && length > 0) return kept;
    length = 0;
    removeFile(record);
    return std::nullopt;
}

// Takes the answer as the kept part allows: appended to it (the check sees
// the kept bytes first) or from its first byte (the part emptied, and the
// record of this answer written beside it when it has a validator). Then
// feeds every chunk to the check, the temporary file and the progress.
class FileSink : public BodySink {
public:
    FileSink(AtomicFile& file, DownloadCheck& check, BodySink* progress, const std::string& owner,
             const std::optional<PartRecord>& kept, std::uint64_t keptLength)
        : file_(file), check_(check), progress_(progress), owner_(owner), kept_(kept), keptLength_(keptLength),
          record_(partRecordPath(file.temporaryPath()))
    {
    }

    bool begin(const HttpResponse& response) override
    {
        const AnswerUse use = useOfAnswer(keptLength_, kept_ ? *kept_ : PartRecord{}, response);
        refusedAnswer_ = use == AnswerUse::Refuse;
        if (refusedAnswer_ || (use == AnswerUse::StartOver && !startOver(response))) return false;
        if (!check_.begin(response) || (use == AnswerUse::Append && !checkKeptPart())) return false;
        return !progress_ || progress_->begin(response);
    }

    bool write(const char* data, std::size_t size) override
    {
        if (!check_.write(data, size)) return false;
        writeFailed_ = !file_.write(data, size);
        return !writeFailed_ && (!progress_ || progress_->write(data, size));
    }

    // The answer did not continue the kept part.
    bool refusedAnswer() const { return refusedAnswer_; }
    // The part holds a prefix of the body its record names: the kept part
    // until an answer came, then what the answer added to it.
    bool resumable() const { return kept_.has_value() && !writeFailed_; }

private:
    bool startOver(const HttpResponse& response)
    {
        // The part is emptied before a new record can name it.
        if (keptLength_ > 0 && !file_.restart()) return false;
        keptLength_ = 0;
        if (owner_.empty()) return true;
        kept_ = recordOfAnswer(owner_, response);
        if (kept_ && !writePartRecord(record_, *kept_)) kept_.reset();
        if (!kept_) removeFile(record_);
        return true;
    }

    // Hands the kept part, as it is on disk, to the check. A part that
    // cannot be read back whole is not kept.
    bool checkKeptPart()
    {
        const bool read = feedFile(file_.temporaryPath(), keptLength_, check_);
        if (!read) kept_.reset();
        return read;
    }

    AtomicFile& file_;
    DownloadCheck& check_;
    BodySink* progress_;
    const std::string& owner_;
    std::optional<PartRecord> kept_;
    std::uint64_t keptLength_;
    fs::path record_;
    bool refusedAnswer_ = false;
    bool writeFailed_ = false;
};

} // namespace

Result<void> downloadFile(const ByteStream& stream, const fs::path& path, DownloadCheck& check, BodySink* progress,
                          const ResumablePart* resumable)
{
    const std::string owner = resumable ? resumable->owner : std::string();
    std::uint64_t keptLength = 0;
    std::optional<PartRecord> kept = resumable ? keptRecord(*resumable, keptLength) : std::nullopt;
    const auto start = kept ? AtomicFile::Start::Continue : AtomicFile::Start::Anew;
    std::optional<AtomicFile> opened;
    const Result<void> open = guarded([&] {
        if (resumable)
            opened.emplace(path, resumable->part, start);
        else
            opened.emplace(path);
    });
    if (!open) return open;
    AtomicFile& file = *opened;
    const fs::path record = partRecordPath(file.temporaryPath());
    // Keeps the part for a later run, or removes its record (the part goes with the file).
    const auto fail = [&](Failure why, bool keep) {
        if (keep)
            file.keep();
        else if (resumable)
            removeFile(record);
        return Result<void>(std::move(why));
    };
    for (;;) {
        FileSink sink(file, check, progress, owner, kept, keptLength);
        try {
            stream(kept ? HttpRequest{resumeRange(*kept, keptLength)} : HttpRequest{}, sink);
            break;
        } catch (const UntrustedBody& error) {
            return fail(error.failure(), false);
        } catch (const HttpError& error) {
            // A kept part the answer does not continue: the whole body, once more.
            if (kept && (sink.refusedAnswer() || error.status() == RANGE_NOT_SATISFIABLE)) {
                kept.reset();
                keptLength = 0;
                removeFile(record);
                if (!file.restart()) return fail({"the file could not be emptied to start over", ""}, false);
                continue;
            }
            // A body the check refused midway ends the transfer: the check knows why.
            if (const Result<void> soFar = check.soFar(); !soFar) return fail(soFar.failure(), false);
            return fail(failureOf(error), sink.resumable());
        } catch (const std::runtime_error& error) {
            return fail({error.what(), ""}, false);
        }
    }
    if (const Result<void> accepted = check.accepts(); !accepted) return fail(accepted.failure(), false);
    // Whole, it is kept when it cannot be moved into place (held by another
    // program past the wait): a later run takes it as it is.
    if (!file.commit())
        return fail({"the file could not be written in full or moved into place", ""}, resumable != nullptr);
    if (resumable) removeFile(record);
    return {};
}

Result<bool> takeWholePart(const fs::path& path, const std::function<std::unique_ptr<DownloadCheck>()>& makeCheck,
                           std::uint64_t size, const ResumablePart& resumable)
{
    std::uint64_t length = 0;
    if (!keptRecord(resumable, length) || length != size) return false;
    const fs::path record = partRecordPath(resumable.part);
    const std::unique_ptr<DownloadCheck> check = makeCheck();
    if (!feedFile(resumable.part, length, *check) || !check->accepts()) {
        removeFile(resumable.part);
        removeFile(record);
        return false;
    }
    std::optional<AtomicFile> file;
    if (const Result<void> open = guarded([&] { file.emplace(path, resumable.part, AtomicFile::Start::Continue); });
        !open)
        return open.failure();
    if (!file->commit()) {
        file->keep();
        return Failure{"the file could not be moved into place", ""};
    }
    removeFile(record);
    return true;
}
