// Runs programs for the end-to-end tests (Linux): with a given environment,
// capturing standard output and error, bounded in time.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramResult {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;  // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// Standard input of a program: /dev/null, or a pipe that the test writes to.
enum class StandardInput { None, Typed };

// A program running in the background, ended with SIGKILL if still running
// when dropped.
class RunningProgram {
public:
    // folder: the current folder to start it in; empty for this one's.
    RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& folder = {}, StandardInput input = StandardInput::None);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // What the program wrote to standard output so far.
    const std::string& outputSoFar();
    // Writes text to the program's standard input (StandardInput::Typed).
    void type(const std::string& text);
    // Waits for the end, killing the program after the timeout.
    ProgramResult wait(std::chrono::seconds timeout = std::chrono::seconds(120));

private:
    void drain(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int in_ = -1;
    bool ended_ = false;
    ProgramResult result_;
};

ProgramResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const std::string& folder = {});
