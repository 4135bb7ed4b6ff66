// A SHA-256 digest computed on a thread of its own, beside the caller's work:
// update() copies the bytes into one of a few buffers and goes on while the
// thread hashes the buffers handed over before, in order. When every buffer
// waits to be hashed, update() waits for one to be free: the memory stays
// BUFFERS * BUFFER_SIZE whatever the length of the data.
//
// The thread lives exactly as long as the object: dropped before the digest,
// it stops at the next buffer, leaving the rest unhashed. A failure of the
// digest on the thread is held there and reported by hexDigest() on the
// caller's.
#pragma once

#include "platform/sha256.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class OverlappedSha256 {
public:
    static constexpr std::size_t BUFFER_SIZE = 256 * 1024;
    static constexpr std::size_t BUFFERS = 4;

    // Throws std::runtime_error when the system cannot compute SHA-256
    // digests, std::system_error when the thread cannot start.
    OverlappedSha256();
    ~OverlappedSha256();
    OverlappedSha256(const OverlappedSha256&) = delete;
    OverlappedSha256& operator=(const OverlappedSha256&) = delete;

    void update(const char* data, std::size_t size);
    // The digest in lowercase hexadecimal, once every byte is hashed; ends
    // the computation. Throws std::runtime_error when the digest failed.
    std::string hexDigest();

private:
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    // Hands the buffer being filled to the thread, and waits for a free one.
    void handOver();
    // The thread: hashes the buffers handed over, in order, until the end
    // of the data or a stop.
    void hash();
    // Ends the thread: after the last buffer (finish) or at the next one.
    void end(bool finish);

    Sha256 sha_; // the thread's until it ends
    std::array<Buffer, BUFFERS> buffers_;
    std::size_t filling_ = 0; // the caller's buffer, free while handed_ < BUFFERS
    std::size_t hashing_ = 0; // the thread's next buffer

    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    std::size_t handed_ = 0; // buffers handed over and not yet hashed
    bool finishing_ = false; // no more buffers come: hash those handed over, then end
    bool stopping_ = false;  // end at the next buffer
    bool failed_ = false;

    std::thread thread_;
};
