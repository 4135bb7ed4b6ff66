/*
 * Spawns a child process with its output on pipes and collects what it writes and how it ended.
 * Output moves only when drain() runs, called by outputSoFar() or by the loop in wait(), and piles
 * up in result_. Besides the destructor, only running() reaps the child: it records the exit
 * status and sets ended_, after which pid_ is no longer signalled.
 */
#include "e2e/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The pointers borrow the strings' storage, so texts must outlive the result unchanged; the null
// at the end marks the end of argv and of the environment.
std::vector<char*> pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

// True means bytes were appended and more may follow. False means nothing to read for now, or else
// end of output or an error, and then fd is closed and set to -1.
bool readSome(int& fd, std::string& into)
{
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    close(fd);
    fd = -1;
    return false;
}

} // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                               const std::string& folder, StandardInput input)
{
    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of started programs; the copies that dup2 makes as
    // 0, 1 and 2 do not carry the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (input == StandardInput::Typed && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == StandardInput::Typed)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    auto args = pointers(argv);
    auto env = pointers(environment);
    // A name without a slash is looked up in this process's PATH, not in the one given in
    // environment.
    const int error = posix_spawnp(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, reading would never reach end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (inPipe[0] >= 0) close(inPipe[0]);
    in_ = inPipe[1];
    out_ = outPipe[0];
    err_ = errPipe[0];
    // drain() reads until nothing is left, and that last read would hang on a blocking pipe.
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
    if (error != 0) {
        close(out_);
        close(err_);
        if (in_ >= 0) close(in_);
        throw std::runtime_error("cannot start " + argv.at(0));
    }
}

RunningProgram::~RunningProgram()
{
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    if (in_ >= 0) close(in_);
}

void RunningProgram::drain(int timeoutMs)
{
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    if (out_ >= 0 && fds[0].revents)
        while (out_ >= 0 && readSome(out_, result_.out)) {
        }
    if (err_ >= 0 && fds[1].revents)
        while (err_ >= 0 && readSome(err_, result_.err)) {
        }
}

bool RunningProgram::running()
{
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    // Exit code 3 gives status 3 and signal 0; a SIGKILL gives status -1 and signal 9.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return false;
}

const std::string& RunningProgram::outputSoFar()
{
    drain(0);
    return result_.out;
}

void RunningProgram::type(const std::string& text)
{
    // A program that already ended fails the write instead of ending the tests.
    std::signal(SIGPIPE, SIG_IGN);
    if (in_ < 0 || write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot type into the program's standard input");
}

ProgramResult RunningProgram::wait(std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Programs started by this one may keep the pipes open, so the end of the
    // program, not the end of its output, ends the wait.
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
        }
        // Emptying the pipes during the wait keeps a program with much output from blocking on a
        // full one.
        drain(50);
    }
    // Picks up what was written between the last drain and the end.
    drain(0);
    return result_;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const std::string& folder)
{
    RunningProgram program(argv, environment, folder);
    return program.wait();
}
