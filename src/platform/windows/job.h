// A job object that ends every process in it when it is closed: a process
// started suspended into it takes its whole tree along (what it starts joins
// the job too), so the tree can be ended at once.
#pragma once

#include "platform/windows/handle.h"

#include <windows.h>

class ProcessJob {
public:
    // An empty job when the system cannot make one (handle() is null).
    ProcessJob() : job_(CreateJobObjectW(nullptr, nullptr))
    {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job_ && !SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
            job_.reset();
    }

    // Takes the process, started suspended, into the job and lets it run.
    // Where it cannot be taken in (a job that allows no other inside it), it
    // runs outside the job: only the process itself can then be ended.
    void start(const PROCESS_INFORMATION& started) const
    {
        if (job_) AssignProcessToJobObject(job_.get(), started.hProcess);
        ResumeThread(started.hThread);
    }

    // Ends every process in the job.
    void end() const
    {
        if (job_) TerminateJobObject(job_.get(), 1);
    }

private:
    UniqueHandle job_;
};
