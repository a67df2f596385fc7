// Runs a program as a child process and captures what it says.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test {

struct ProcessResult {
    int exit_status = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct ProcessRequest {
    std::string program;
    std::vector<std::string> args;          // without the program name
    std::optional<std::string> stdin_data;  // nullopt: stdin is /dev/null
    std::string working_dir;                // empty: inherit
    std::optional<std::string> argv0;       // the name the program is invoked by
    bool stdout_reader_gone = false;        // stdout a pipe whose reader has closed it
};

ProcessResult run_process(const ProcessRequest &request);

// The path by which a program on this machine (a shell, script(1)) can start the program: in a
// cross build's tests, a script that runs it through the emulator.
std::string started_by_host(const std::string &program);

// One of the commands, started with arguments and what its standard input holds (nullopt:
// /dev/null).
class Command {
  public:
    constexpr explicit Command(const char *program) : program_(program) {}
    ProcessRequest request(std::vector<std::string> args,
                           std::optional<std::string> input = std::nullopt) const;
    ProcessResult operator()(std::vector<std::string> args,
                             std::optional<std::string> input = std::nullopt) const;

  private:
    const char *program_;
};

// A child whose standard input stays open, so that a test can see what it has written before its
// input ends. Killed and reaped on destruction if it is still running.
class LiveProcess {
  public:
    // The request's stdin_data is not used: the test writes the input with send().
    explicit LiveProcess(const ProcessRequest &request);
    LiveProcess(const LiveProcess &) = delete;
    LiveProcess &operator=(const LiveProcess &) = delete;
    ~LiveProcess();

    void send(std::string_view input);
    // What the child writes on standard output from now until the output holds `lines` more
    // newlines, it ends, or `bound` has passed (so a test fails rather than hangs).
    std::string read_lines(std::size_t lines, std::chrono::milliseconds bound);
    // Ends the input and waits for the child; out holds what read_lines has not returned.
    ProcessResult finish();

  private:
    struct Child;
    std::unique_ptr<Child> child_;
};

// The request run by /bin/sh with the program's standard output sent elsewhere (">/dev/full",
// ">&-") in place of run_process's pipe. The shell cannot set argv[0], so the request has none.
ProcessRequest with_stdout_redirected(ProcessRequest request, const std::string &redirection);

// A refusal: status 1, nothing on standard output and the one line "Error: <message>".
void expect_refused(const ProcessResult &result, const std::string &message);

// A fresh directory under the system's temporary folder, removed on destruction.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &content);

// As write_file, with the mode a file holding a secret must have: 0600.
void write_private_file(const std::string &path, const std::string &content);

}  // namespace quorvel::test
