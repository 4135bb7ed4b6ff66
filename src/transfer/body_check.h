// Judging a downloaded body as it streams in: the check a checked download
// (download_file.h) feeds, and the one size and digest check that the jar
// and the program file share.
#pragma once

#include "platform/http.h"
#include "transfer/overlapped_sha256.h"
#include "transfer/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Sees the body as it streams in and judges it once it is complete. A
// refusal is the failure's step, in the check's words.
class DownloadCheck : public BodySink {
public:
    // The complete body: taken, or why it is refused.
    virtual Result<void> accepts() = 0;
    // The body so far: taken, or why write() refused it once it said no.
    virtual Result<void> soFar() const = 0;
};

// The words of a check's refusals, each with its numbers in place of %1 and
// %2 (the tests and the run's log know them word for word).
struct CheckWords {
    std::string ranPast;     // %1: the bound the body ran past
    std::string otherSize;   // %1: the bytes received; %2: those expected
    std::string otherDigest; // %1: the body's SHA-256; %2: the one expected
};

// Holds a body to a size and a SHA-256 digest: the transfer is aborted as
// soon as the body runs past the expected size (past maxSize when none is
// expected); once it is complete, its size and then its digest must be the
// expected ones, where one is expected. A check built on it adds its own
// test of the content between the two (checkContent). The digest is
// computed on a thread of its own while the body streams in
// (overlapped_sha256.h); that thread ends with the check, or as soon as the
// body runs past its bound.
class SizeAndDigestCheck : public DownloadCheck {
public:
    // expectedSha256: 64 lowercase hexadecimal characters, or empty for none.
    SizeAndDigestCheck(CheckWords words, std::string expectedSha256, std::optional<std::uint64_t> expectedSize,
                       std::uint64_t maxSize);

    bool write(const char* data, std::size_t size) override;
    Result<void> accepts() override;
    Result<void> soFar() const override { return written_; }

protected:
    // The content, judged after its size and before its digest: taken, or
    // why it is refused.
    virtual Result<void> checkContent() { return {}; }

private:
    CheckWords words_;
    std::string expectedSha256_;
    std::optional<std::uint64_t> expectedSize_;
    std::uint64_t maxSize_;
    std::uint64_t received_ = 0;
    Result<void> written_;
    std::unique_ptr<OverlappedSha256> digest_;
};
