/*
 * Streams a body through one sink that feeds the check, the temporary file and the progress in
 * turn. The HTTP call drives the sink; once it returns, the check judges the whole body, and only
 * then is the file committed. Every failure leaves through one helper that stores the reason and
 * returns false.
 */
#include "platform/download_file.h"

#include "platform/atomic_file.h"

#include <stdexcept>

namespace {

// Feeds every chunk to the check and to the temporary file.
class FileSink : public BodySink {
public:
    FileSink(AtomicFile& file, DownloadCheck& check, BodySink* progress)
        : file_(file), check_(check), progress_(progress) {}

    void begin(std::uint64_t announcedLength) override
    {
        check_.begin(announcedLength);
        if (progress_) progress_->begin(announcedLength);
    }

    bool write(const char* data, std::size_t size) override
    {
        // The order matters: a chunk the check refuses reaches neither the file nor the progress.
        return check_.write(data, size) && file_.write(data, size) && (!progress_ || progress_->write(data, size));
    }

private:
    AtomicFile& file_;
    DownloadCheck& check_;
    BodySink* progress_;
};

} // namespace

bool downloadFile(const std::string& url, const HttpOptions& options, const std::filesystem::path& path,
                  DownloadCheck& check, BodySink* progress, std::string* failure)
{
    const auto fail = [failure](std::string why) {
        if (failure) *failure = std::move(why);
        return false;
    };
    // Each return before commit() drops this object uncommitted, which leaves the target
    // untouched.
    AtomicFile file(path);
    FileSink sink(file, check, progress);
    try {
        httpStream(url, options, sink);
    } catch (const HttpError& error) {
        // A body the check refused midway ends the transfer: the check knows why.
        const std::string refusal = check.refusal();
        return fail(refusal.empty() ? std::string(error.what()) + ": " + error.cause() : refusal);
    } catch (const std::runtime_error& error) {
        return fail(error.what());
    }
    // Must come before commit(), which replaces the target: a body can arrive in full and still be
    // refused.
    if (!check.accepts()) return fail(check.refusal());
    if (!file.commit()) return fail("the file could not be written in full or moved into place");
    return true;
}
