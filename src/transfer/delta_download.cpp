#include "transfer/delta_download.h"

#include "platform/held_file.h"
#include "platform/plain_file.h"
#include "transfer/delta_plan.h"
#include "transfer/download_file.h"
#include "transfer/guarded.h"
#include "transfer/kept_part.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Source = DeltaPiece::Source;

constexpr std::size_t WINDOW_SIZE = 64 * 1024;

// The step of every failure of the delta, and the kind of its cause.
const char* const DELTA_FAILED = "The delta download failed";

// The installed archive, read through a window: its entries lie one after
// the other, so their local headers and the data copied come from a few
// large reads, not a seek and a read each.
class InstalledFile {
public:
    // A link at its name is not read (see plain_file.h); a file another
    // program holds is waited for (see held_file.h).
    explicit InstalledFile(const fs::path& path) : in_(openForReadingWaiting(path, problem_)), window_(WINDOW_SIZE)
    {
        if (in_) std::setvbuf(in_.get(), nullptr, _IONBF, 0); // the window is the buffer
    }

    explicit operator bool() const { return static_cast<bool>(in_); }
    // Why it could not be opened.
    const std::string& problem() const { return problem_; }

    // length bytes at offset (at most WINDOW_SIZE); empty when the file has fewer.
    std::string_view at(std::uint64_t offset, std::size_t length)
    {
        if (offset < start_ || offset + length > start_ + filled_) {
            start_ = offset;
            filled_ = seekFile(in_.get(), offset) ? std::fread(window_.data(), 1, window_.size(), in_.get()) : 0;
        }
        if (offset + length > start_ + filled_) return {};
        return std::string_view(window_.data() + (offset - start_), length);
    }

    // length bytes at offset, any number; nothing when the file has fewer.
    std::optional<std::string> read(std::uint64_t offset, std::uint64_t length)
    {
        std::string bytes;
        bytes.reserve(length);
        for (std::uint64_t done = 0; done < length;) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, WINDOW_SIZE));
            const std::string_view got = at(offset + done, piece);
            if (got.size() != piece) return std::nullopt;
            bytes.append(got);
            done += piece;
        }
        return bytes;
    }

private:
    std::string problem_;
    UniqueFile in_;
    std::vector<char> window_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

// The installed archive's entries, with where their data starts; or why
// they cannot serve.
Result<std::vector<InstalledEntry>> readInstalled(const fs::path& path)
{
    InstalledFile in(path);
    if (!in) return Failure{"the installed jar could not be read", path.u8string() + ": " + in.problem()};
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    if (error) return Failure{"the installed jar could not be read", path.u8string() + ": " + error.message()};
    const std::uint64_t tailSize = std::min<std::uint64_t>(size, ZIP_TAIL_SIZE);
    const auto tail = in.read(size - tailSize, tailSize);
    const auto end = tail ? readZipEnd(*tail, size) : std::nullopt;
    if (!end) return Failure{"the installed jar's end record does not read", ""};
    if (end->directorySize > DELTA_MAX_DIRECTORY_SIZE)
        return Failure{"the installed jar's directory has " + std::to_string(end->directorySize) + " bytes", ""};
    const auto directory = in.read(end->directoryOffset, end->directorySize);
    auto entries = directory ? readZipDirectory(*directory, *end) : std::nullopt;
    if (!entries) return Failure{"the installed jar's directory does not read", ""};
    std::vector<InstalledEntry> installed;
    installed.reserve(entries->size());
    for (ZipEntry& entry : *entries) {
        const auto data = dataOffsetOf(in.at(entry.offset, ZIP_LOCAL_HEADER_SIZE), entry);
        if (!data) return Failure{"an entry of the installed jar does not lie where its directory says", ""};
        installed.push_back({std::move(entry), *data});
    }
    return installed;
}

// Takes the answer to one range request: a 206 of exactly the bytes asked,
// of a body of the expected size, into the next sink.
class RangeSink : public BodySink {
public:
    RangeSink(std::uint64_t first, std::uint64_t length, std::uint64_t total, BodySink& next)
        : first_(first), length_(length), total_(total), next_(next)
    {
    }

    bool begin(const HttpResponse& response) override
    {
        const auto range = rangeOf(response);
        if (response.status != 206)
            refuse("the server answered " + std::to_string(response.status) + " to a range request");
        else if (!range || range->first != first_ || range->last + 1 != first_ + length_ || range->total != total_)
            refuse("the server answered the range " + std::to_string(first_) + "-"
                   + std::to_string(first_ + length_ - 1) + "/" + std::to_string(total_) + " with \""
                   + response.contentRange + "\"");
        response_ = response;
        return static_cast<bool>(taken_);
    }

    bool write(const char* data, std::size_t size) override
    {
        received_ += size;
        if (received_ > length_) refuse("the server sent more than the range asked");
        return taken_ && next_.write(data, size);
    }

    // The answer so far: taken, or the delta's failure that refused it.
    const Result<void>& taken() const { return taken_; }
    std::uint64_t received() const { return received_; }
    const HttpResponse& response() const { return response_; }

private:
    void refuse(std::string why) { taken_ = Failure{DELTA_FAILED, std::move(why)}; }

    std::uint64_t first_;
    std::uint64_t length_;
    std::uint64_t total_;
    BodySink& next_;
    Result<void> taken_;
    std::uint64_t received_ = 0;
    HttpResponse response_;
};

class Delta {
public:
    Delta(const ByteStream& remote, const fs::path& installed, const std::vector<InstalledEntry>& entries,
          std::uint64_t size, DeltaReport& report)
        : remote_(remote), installed_(installed), entries_(entries), size_(size), report_(report)
    {
    }

    // Makes the plan, or fails with why there is none.
    Result<void> prepare()
    {
        const std::uint64_t tailSize = std::min<std::uint64_t>(size_, ZIP_TAIL_SIZE);
        held_ = fetched(size_ - tailSize, tailSize);
        heldFrom_ = size_ - tailSize;
        const auto end = readZipEnd(held_, size_);
        if (!end) return Failure{"the new jar's end record does not read", ""};
        if (end->directorySize > DELTA_MAX_DIRECTORY_SIZE)
            return Failure{"the new jar's directory has " + std::to_string(end->directorySize) + " bytes", ""};
        if (end->directoryOffset < heldFrom_) {
            held_.insert(0, fetched(end->directoryOffset, heldFrom_ - end->directoryOffset));
            heldFrom_ = end->directoryOffset;
        }
        auto entries = readZipDirectory(
            std::string_view(held_).substr(end->directoryOffset - heldFrom_, end->directorySize), *end);
        if (!entries) return Failure{"the new jar's directory does not read", ""};
        plan_ = planDelta(std::move(*entries), entries_, heldFrom_);
        const std::uint64_t fetched = plan_.fetched + held_.size();
        if (fetched * 100 > size_ * DELTA_MOST_FETCHED_PERCENT) {
            // The rest in one range: the bytes already held are not asked again.
            report_.fallback =
                "the delta would fetch " + std::to_string(fetched) + " of " + std::to_string(size_) + " bytes";
            plan_ = planDelta(std::move(plan_.entries), {}, heldFrom_);
        }
        return {};
    }

    // Plays the body from `asked` on (or whole, when the kept part it
    // continues is of another body) into sink.
    void play(const HttpRequest& asked, BodySink& sink)
    {
        const std::uint64_t start = resumeAt(asked);
        HttpResponse response{start ? 206 : 200, size_ - start, etag_, lastModified_, ""};
        if (start)
            response.contentRange =
                "bytes " + std::to_string(start) + "-" + std::to_string(size_ - 1) + "/" + std::to_string(size_);
        report_.built = true;
        if (!sink.begin(response)) throw HttpError(HttpStep::Aborted, "the answer was refused before its body");
        InstalledFile installed(installed_);
        for (const DeltaPiece& piece : plan_.pieces) {
            if (piece.start + piece.length <= start) continue;
            const std::uint64_t skip = start > piece.start ? start - piece.start : 0;
            const std::uint64_t length = piece.length - skip;
            if (piece.source == Source::Installed) {
                copy(installed, piece.from + skip, length, sink);
                report_.reused += length;
            } else if (piece.source == Source::Fetched) {
                fetch(piece.start + skip, length, sink);
            } else {
                pass(sink, rebuiltBytes(plan_, piece).substr(skip, length));
            }
        }
        pass(sink, std::string_view(held_).substr(std::max(start, heldFrom_) - heldFrom_));
    }

private:
    // Asks for the bytes [first, first + length) into sink, as a suffix
    // range when they end the archive and no validator is known yet.
    void fetch(std::uint64_t first, std::uint64_t length, BodySink& sink)
    {
        RangeRequest asked;
        asked.ifRange = currentValidator();
        if (asked.ifRange.empty() && first + length == size_) {
            asked.suffix = length;
        } else {
            asked.first = first;
            asked.last = first + length - 1;
        }
        RangeSink range(first, length, size_, sink);
        ++report_.requests;
        try {
            remote_(HttpRequest{asked}, range);
        } catch (const HttpError&) {
            report_.fetched += range.received();
            if (!range.taken()) throw UntrustedBody(range.taken().failure());
            throw;
        }
        report_.fetched += range.received();
        if (range.received() != length)
            throw UntrustedBody({DELTA_FAILED, "the range " + std::to_string(first) + "-"
                                                   + std::to_string(first + length - 1) + " ended after "
                                                   + std::to_string(range.received()) + " bytes"});
        if (asked.ifRange.empty()) {
            etag_ = range.response().etag;
            lastModified_ = range.response().lastModified;
        }
    }

    std::string fetched(std::uint64_t first, std::uint64_t length)
    {
        TextSink text(length);
        fetch(first, length, text);
        return std::move(text.text);
    }

    // The validator of the first answer, as a kept part's record names it:
    // its strong ETag, else its Last-Modified date.
    std::string currentValidator() const
    {
        if (!etag_.empty() && etag_.rfind("W/", 0) != 0) return etag_;
        return lastModified_;
    }

    // Where the request asks the body to start: where a kept part of this
    // same body ends (the rest of the body, held to its validator), else at
    // its first byte.
    std::uint64_t resumeAt(const HttpRequest& asked) const
    {
        const std::optional<RangeRequest>& range = asked.range;
        if (!range || range->suffix || range->last) return 0;
        if (range->ifRange.empty() || (range->ifRange != etag_ && range->ifRange != lastModified_)) return 0;
        return range->first < size_ ? range->first : 0;
    }

    void copy(InstalledFile& in, std::uint64_t from, std::uint64_t length, BodySink& sink)
    {
        while (length > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, WINDOW_SIZE));
            const std::string_view bytes = in.at(from, piece);
            if (bytes.size() != piece) throw UntrustedBody({DELTA_FAILED, "the installed jar could not be read"});
            pass(sink, bytes);
            from += piece;
            length -= piece;
        }
    }

    void pass(BodySink& sink, std::string_view bytes)
    {
        if (!bytes.empty() && !sink.write(bytes.data(), bytes.size()))
            throw HttpError(HttpStep::Aborted, "the body was refused");
    }

    const ByteStream& remote_;
    const fs::path& installed_;
    const std::vector<InstalledEntry>& entries_;
    std::uint64_t size_;
    DeltaReport& report_;
    std::string held_; // the archive's last bytes, from heldFrom_ on
    std::uint64_t heldFrom_ = 0;
    std::string etag_;
    std::string lastModified_;
    DeltaPlan plan_;
};

// Whether the installed archive can save enough: its data would have to
// make up the share of the new archive a plan must not fetch. Why not, when not.
Result<void> canSaveEnough(const std::vector<InstalledEntry>& entries, std::uint64_t size)
{
    std::uint64_t data = 0;
    for (const InstalledEntry& installed : entries) data += installed.entry.compressedSize;
    if (size > 0 && data * 100 >= size * (100 - DELTA_MOST_FETCHED_PERCENT)) return {};
    return Failure{"the installed jar's entries hold " + std::to_string(data) + " bytes, less than the "
                       + std::to_string(100 - DELTA_MOST_FETCHED_PERCENT) + "% of the new jar's " + std::to_string(size)
                       + " bytes that a delta must save",
                   ""};
}

} // namespace

ByteStream deltaByteStream(ByteStream remote, fs::path installed, std::uint64_t size, DeltaReport& report)
{
    return [remote = std::move(remote), installed = std::move(installed), size, &report](const HttpRequest& request,
                                                                                         BodySink& sink) {
        report = DeltaReport{};
        report.size = size;
        // An installed jar that cannot serve makes no request of its own.
        const auto entries = readInstalled(installed);
        const Result<void> serves = entries ? canSaveEnough(*entries, size) : Result<void>(entries.failure());
        if (!serves) {
            report.notTried = describe(serves.failure());
            return remote(request, sink);
        }
        Delta delta(remote, installed, *entries, size, report);
        const Result<void> prepared = guarded([&] { return delta.prepare(); });
        if (prepared) return delta.play(request, sink);
        report.fallback = describe(prepared.failure());
        remote(request, sink);
    };
}

std::string describe(const DeltaReport& report, const std::string& from, const std::string& file)
{
    if (!report.notTried.empty()) return "not tried: " + report.notTried;
    if (!report.fallback.empty()) return "fell back to the whole " + file + ": " + report.fallback;
    if (!report.built) return {};
    return "reused " + std::to_string(report.reused) + " of " + std::to_string(report.size) + " bytes from v" + from
           + ", fetched " + std::to_string(report.fetched) + " bytes in " + std::to_string(report.requests)
           + " requests";
}
