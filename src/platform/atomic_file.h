// A file written under a temporary name beside its target (target + ".part")
// and moved over the target only on commit, durably. Dropped uncommitted, the
// temporary file is removed and the target is left as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>

class AtomicFile {
public:
    // Removes a leftover temporary file and creates it anew; throws
    // std::filesystem::filesystem_error when it cannot be created.
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool write(const char* data, std::size_t size);
    // Flushes to disk and replaces the target; false leaves the target as it was.
    bool commit();

    const std::filesystem::path& temporaryPath() const { return temporary_; }

    static constexpr std::size_t BUFFER_SIZE = 256 * 1024;

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::unique_ptr<char[]> buffer_; // a large stdio buffer: fewer, bigger writes
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};
