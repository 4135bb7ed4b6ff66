#include "launcher/program_check.h"

ProgramCheck::ProgramCheck(std::string expectedSha256, std::uint64_t expectedSize)
    : expectedSha256_(std::move(expectedSha256)), expectedSize_(expectedSize)
{
}

bool ProgramCheck::write(const char* data, std::size_t size)
{
    if (size > expectedSize_ - received_) return false;
    received_ += size;
    digest_.update(data, size);
    return true;
}

bool ProgramCheck::accepts()
{
    return received_ == expectedSize_ && digest_.hexDigest() == expectedSha256_;
}
