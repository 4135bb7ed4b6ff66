// Ownership of Windows kernel object handles: closed when the owner goes.
// Windows has two values for "no handle": null (OpenProcess, CreateProcessW)
// and INVALID_HANDLE_VALUE (CreateFileW, CreateToolhelp32Snapshot). Both make
// an empty UniqueHandle, which tests false and closes nothing. And ownership
// of memory that the system allocated for the caller (LocalAlloc: security
// descriptors, SID texts, CommandLineToArgvW's words): freed when the owner
// goes.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using LocalMemory = std::unique_ptr<T, LocalFreer>;

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Closes the handle now; the owner is empty after.
    void reset()
    {
        if (handle_) CloseHandle(handle_);
        handle_ = nullptr;
    }
    // Gives the handle up to a new owner; this one is empty after.
    HANDLE release() { return std::exchange(handle_, nullptr); }

private:
    HANDLE handle_ = nullptr;
};
