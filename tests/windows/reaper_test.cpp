/*
 * Checks that terminateOtherInstances ends another process of this program's file name and spares
 * the caller and a copy run under another name. The test starts its own executable twice, in place
 * and as a renamed copy, each child filtered down to one sleeping test. WaitingProcess owns the
 * child's handle, through which the test sees whether and how the child ended.
 */
#include "platform/reaper.h"

#include "platform/windows/command_line.h"
#include "platform/windows/handle.h"
#include "platform/windows/own_executable.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Must match the suite and test name below: with a filter that matches nothing, the child would
// exit at once with 0, just what is expected of an ended one.
const wchar_t* const waitingTest = L"ReaperTarget.DISABLED_WaitsToBeEnded";

// Not a test of its own: the tests below start copies of this program that
// run only this, as processes to be ended or spared.
TEST(ReaperTarget, DISABLED_WaitsToBeEnded)
{
    // Outlasts the 30-second wait below; a child left alone then fails and exits with 1, not 0.
    Sleep(60000);
    ADD_FAILURE() << "nobody ended this process";
}

// A copy of the test program waiting to be ended; ended at the latest when
// this object goes.
class WaitingProcess {
public:
    explicit WaitingProcess(const fs::path& program)
    {
        // Not const, because CreateProcessW may write into the command line it is given.
        std::wstring commandLine =
            quoteArgument(program.native()) + L" --gtest_also_run_disabled_tests --gtest_filter=" + waitingTest;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                           nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = UniqueHandle(process.hProcess);
        }
    }
    ~WaitingProcess()
    {
        if (process_ && TerminateProcess(process_.get(), 1)) WaitForSingleObject(process_.get(), INFINITE);
    }
    WaitingProcess(const WaitingProcess&) = delete;
    WaitingProcess& operator=(const WaitingProcess&) = delete;

    bool started() const { return static_cast<bool>(process_); }
    bool endsWithin(DWORD milliseconds) const
    {
        return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const
    {
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    UniqueHandle process_;
};

TEST(TerminateOtherInstances, EndsProcessesOfTheSameNameAndNoOthers)
{
    // Declared before the processes and so destroyed after them, since Windows does not delete the
    // executable of a running process.
    test_support::TempDir dir;
    const fs::path self = ownExecutablePath();
    const fs::path renamed = dir.path() / L"other_program.exe";
    fs::copy_file(self, renamed);
    const WaitingProcess sameName(self);
    const WaitingProcess otherName(renamed);
    ASSERT_TRUE(sameName.started());
    ASSERT_TRUE(otherName.started());

    EXPECT_TRUE(terminateOtherInstances());

    ASSERT_TRUE(sameName.endsWithin(30000));
    EXPECT_EQ(sameName.exitCode(), 0u);
    EXPECT_FALSE(otherName.endsWithin(0));
}

} // namespace
