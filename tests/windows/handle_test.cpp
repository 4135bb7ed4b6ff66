/*
 * Checks that UniqueHandle treats both Windows failure values as empty, passes ownership on when
 * moved, and closes the handle when its owner goes out of scope.
 */
#include "platform/windows/handle.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Whether the handle still names an open kernel object.
bool isOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

HANDLE openFile(const std::filesystem::path& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(UniqueHandle, BothNoHandleValuesMakeAnEmptyOne)
{
    test_support::TempDir dir;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, yet get() must give null for it.
    const UniqueHandle failedOpen(openFile(dir.path() / "missing"));
    EXPECT_FALSE(failedOpen);
    EXPECT_EQ(failedOpen.get(), nullptr);
    EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(UniqueHandle(nullptr));
    EXPECT_FALSE(UniqueHandle());
}

TEST(UniqueHandle, ClosesWhatItOwnsOnceWhenItGoes)
{
    test_support::TempDir dir;
    test_support::writeFile(dir.path() / "file", "x");
    HANDLE raw = nullptr;
    {
        UniqueHandle first(openFile(dir.path() / "file"));
        ASSERT_TRUE(first);
        raw = first.get();
        UniqueHandle second(std::move(first));
        // If the moved-from object kept the value, two destructors would close one handle.
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        EXPECT_TRUE(isOpen(raw));
    }
    // Nothing may open a handle between the scope's end and this check, since Windows reuses
    // closed values.
    EXPECT_FALSE(isOpen(raw));
}

} // namespace
