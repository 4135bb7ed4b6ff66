// A lock that one process at a time holds on a file of the install folder,
// and that ends with the process however it ends (ended from Task Manager, a
// machine that lost power): on Linux flock on the file, on Windows the file
// opened without sharing. The file's presence proves nothing: a lock that no
// process holds is no lock. The file is a plain file, never opened through a
// link (see plain_file.h), and the programs this one starts never inherit
// the lock.
#pragma once

#include <filesystem>
#include <memory>

class FileLock {
public:
    FileLock(); // holds nothing
    // Lets the lock go, and removes its file.
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;

    // Takes the lock on the file, made when missing; an empty lock when
    // another process holds it, or the file cannot be made. A lock that
    // another process holds for a moment only (one that looks whether it is
    // held) is waited for a moment.
    static FileLock take(const std::filesystem::path& file);

    explicit operator bool() const { return held_ != nullptr; }

    // Lets the lock go now, and removes its file; then it holds nothing.
    void release();

private:
    // What a lock holds: the open file (each platform its own).
    struct Held;
    // Lets the lock go, and removes its file.
    struct Release {
        void operator()(Held* held) const;
    };
    // One try to take the lock: taken into lock, held by another process
    // for now, or failed for good.
    enum class Try { Taken, Busy, Failed };
    static Try tryTaking(const std::filesystem::path& file, FileLock& lock);

    std::unique_ptr<Held, Release> held_;
};

// Whether another process holds the lock on the file now. Looking takes the
// lock for a moment when no process holds it.
bool lockHeld(const std::filesystem::path& file);
