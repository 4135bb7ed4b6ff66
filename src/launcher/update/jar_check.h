// Judges a downloaded launcher jar as it streams in: it must be a zip archive
// (a local file header at the start, an end-of-central-directory record near
// the end) and, when a digest or size is expected, have exactly that SHA-256
// digest and length (the size and digest check the program file shares). The
// transfer is aborted as soon as the body runs past the expected size, or
// past MAX_JAR_SIZE when none is expected.
#pragma once

#include "transfer/body_check.h"
#include "transfer/zip_directory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// head: the first bytes of a file (at least 4 to pass); tail: its last bytes
// (up to ZIP_TAIL_SIZE of them).
bool isZipArchive(std::string_view head, std::string_view tail);

// The longest jar taken when no size is expected: 2 GiB.
constexpr std::uint64_t MAX_JAR_SIZE = std::uint64_t{1} << 31;

class JarCheck : public SizeAndDigestCheck {
public:
    // expectedSha256: 64 lowercase hexadecimal characters, or empty for none.
    explicit JarCheck(std::string expectedSha256 = {}, std::optional<std::uint64_t> expectedSize = {});

    bool write(const char* data, std::size_t size) override;

protected:
    Result<void> checkContent() override;

private:
    std::string head_;
    std::string tail_;
};
