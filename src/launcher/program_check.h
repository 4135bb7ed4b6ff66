// Judges a downloaded program file, this program's own new release, as it
// streams in: it must have exactly the signed size and SHA-256 digest. The
// transfer is aborted as soon as the body runs past that size.
#pragma once

#include "platform/download_file.h"
#include "platform/sha256.h"

#include <cstdint>
#include <string>

class ProgramCheck : public DownloadCheck {
public:
    // expectedSha256: 64 lowercase hexadecimal characters.
    ProgramCheck(std::string expectedSha256, std::uint64_t expectedSize);

    bool write(const char* data, std::size_t size) override;
    bool accepts() override;
    std::string refusal() const override { return refusal_; }

private:
    std::string expectedSha256_;
    std::uint64_t expectedSize_;
    std::uint64_t received_ = 0;
    std::string refusal_;
    Sha256 digest_;
};
