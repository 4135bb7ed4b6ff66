// A file written under a temporary name beside its target and moved over the
// target only on commit, durably. Dropped uncommitted, the temporary file is
// removed, unless it is to be kept for a later run to continue; the target is
// left as it was either way. The temporary file is a plain file of its
// owner's (see plain_file.h): a link at its name is removed when it starts
// anew, and refused when it is continued.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

class AtomicFile {
public:
    // What becomes of a temporary file that is already there.
    enum class Start {
        Anew,     // removed, and the file created anew
        Continue, // kept: writes go after its content (created when missing)
    };

    // The temporary file is target + ".part", started anew.
    explicit AtomicFile(const std::filesystem::path& target);
    // Throws std::filesystem::filesystem_error when the temporary file cannot
    // be opened.
    AtomicFile(const std::filesystem::path& target, const std::filesystem::path& temporary, Start start);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool write(const char* data, std::size_t size);
    // Empties the temporary file: writes start again at its beginning.
    bool restart();
    // Flushes to disk and replaces the target; false leaves the target as it was.
    bool commit();
    // Dropped uncommitted, the temporary file then stays with all that was written.
    void keep() { kept_ = true; }

    const std::filesystem::path& temporaryPath() const { return temporary_; }

    static constexpr std::size_t BUFFER_SIZE = 256 * 1024;

private:
    // Sets the large stdio buffer of the open file: fewer, bigger writes.
    void buffer();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::unique_ptr<char[]> buffer_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    bool kept_ = false;
};

// Writes the whole text to the target through an AtomicFile. False when it
// could not; the target is then as it was.
bool writeFileAtomically(const std::filesystem::path& target, const std::string& text);
