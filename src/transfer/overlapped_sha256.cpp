/*
 * Passes data from a calling thread to a hashing thread through a ring of buffers. The caller
 * fills the one at filling_ and handOver() counts it into handed_; hash() works through those at
 * hashing_ and counts them out again. The bytes themselves are touched without the lock, since
 * handed_, changed only under mutex_, decides whose a buffer is. hexDigest() joins the thread, so
 * neither update() nor a second hexDigest() may follow it.
 */
#include "transfer/overlapped_sha256.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

OverlappedSha256::OverlappedSha256()
{
    // Left uninitialised: a page is touched only once bytes are copied in.
    for (Buffer& buffer : buffers_) buffer.bytes.reset(new char[BUFFER_SIZE]);
    thread_ = std::thread([this] { hash(); });
}

OverlappedSha256::~OverlappedSha256()
{
    // After hexDigest() the thread is already joined; otherwise it must be joined here, as
    // destroying a joinable std::thread terminates the program.
    if (thread_.joinable()) end(false);
}

void OverlappedSha256::update(const char* data, std::size_t size)
{
    while (size > 0) {
        Buffer& buffer = buffers_[filling_];
        const std::size_t piece = std::min(size, BUFFER_SIZE - buffer.size);
        std::memcpy(buffer.bytes.get() + buffer.size, data, piece);
        buffer.size += piece;
        data += piece;
        size -= piece;
        if (buffer.size == BUFFER_SIZE) handOver();
    }
}

std::string OverlappedSha256::hexDigest()
{
    if (buffers_[filling_].size > 0) handOver();
    end(true);
    if (failed_) throw std::runtime_error("Cannot compute SHA-256 digests");
    return sha_.hexDigest();
}

void OverlappedSha256::handOver()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++handed_;
    filling_ = (filling_ + 1) % BUFFERS;
    // Only one side waits at a time: the caller when all buffers are
    // handed over, the thread when none is.
    changed_.notify_one();
    // With 4 of 4 handed over, filling_ has come round to the buffer at hashing_, which the thread
    // may still be reading.
    changed_.wait(lock, [this] { return handed_ < BUFFERS; });
}

void OverlappedSha256::hash()
{
    bool failed = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return handed_ > 0 || finishing_ || stopping_; });
        if (stopping_ || handed_ == 0) {
            failed_ = failed;
            return;
        }
        lock.unlock();
        Buffer& buffer = buffers_[hashing_];
        // After a failure the buffers are still taken and counted out, or a caller waiting in
        // handOver() would never wake.
        if (!failed) {
            try {
                sha_.update(buffer.bytes.get(), buffer.size);
            } catch (...) {
                failed = true; // told on the caller's thread, by hexDigest()
            }
        }
        // Emptied before handed_ drops: from then on the caller may fill this buffer.
        buffer.size = 0;
        hashing_ = (hashing_ + 1) % BUFFERS;
        lock.lock();
        --handed_;
        changed_.notify_one();
    }
}

void OverlappedSha256::end(bool finish)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        (finish ? finishing_ : stopping_) = true;
    }
    changed_.notify_one();
    thread_.join();
}
