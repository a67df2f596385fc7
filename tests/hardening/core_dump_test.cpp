// A miner killed by a signal that dumps core leaves no core file, and nothing
// in its working folder holds the key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "vectors.h"

namespace {

const std::string kKeyHex = "3c9a51f0e2d4b6a8c0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7";

// Runs argv in dir with core dumps allowed (standard input from input_fd, or
// empty), waits until ready(its pid) or the child ends, then aborts it. The wait status.
int abort_when_ready(const std::string &dir, std::vector<std::string> argv,
                     const std::function<bool(pid_t)> &ready, int input_fd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        std::vector<char *> args;
        for (std::string &arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        const bool input_ok = input_fd >= 0 ? dup2(input_fd, STDIN_FILENO) == STDIN_FILENO
                                            : freopen("/dev/null", "r", stdin) != nullptr;
        if (setrlimit(RLIMIT_CORE, &unlimited) != 0 || chdir(dir.c_str()) != 0 || !input_ok) {
            _exit(127);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready(pid) && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGABRT);
    waitpid(pid, &status, 0);
    return status;
}

bool folder_holds(const std::string &dir, const std::string &needle) {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() &&
            quorvel::test::read_file(entry.path().string()).find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool after_a_while(pid_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

// Blocked in read() on its standard input: well past its start, which a loaded sanitizer build
// can make longer than any fixed wait.
bool reading_standard_input(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    return static_cast<bool>(syscall >> number >> fd) && number == SYS_read && fd == "0x0";
}

// Without a core from a plain process there is nothing to show here.
bool system_writes_cores() {
    const quorvel::test::TempDir control;
    const int status = abort_when_ready(control.path(), {"/bin/sleep", "30"}, after_a_while);
    return WIFSIGNALED(status) && WCOREDUMP(status);
}

void expect_no_trace_of_key(const std::string &dir) {
    const std::vector<unsigned char> key = quorvel::test::from_hex(kKeyHex);
    EXPECT_FALSE(folder_holds(dir, std::string(key.begin(), key.end())));
    EXPECT_FALSE(folder_holds(dir, kKeyHex));
}

// Where no core would be written, or not by the command, there is nothing to show.
class CoreDump : public testing::Test {
  protected:
    void SetUp() override {
#if defined(QUORVEL_TEST_EMULATED)
        GTEST_SKIP() << "execs the arm64 command directly (no binfmt_misc here), and the kernel's "
                        "core would be the emulator's";
#endif
        if (!system_writes_cores()) {
            GTEST_SKIP() << "this system writes no core dumps";
        }
    }
};

TEST_F(CoreDump, AbortedMinerLeavesNoCore) {
    const quorvel::test::TempDir dir;
    quorvel::test::write_file(dir.file("event.json"),
                              R"({"kind":1,"created_at":1,"tags":[],"content":"core"})");
    const std::string log = dir.file("debug.log");
    // A difficulty no run reaches, so the miner is searching when it is aborted.
    const int status = abort_when_ready(dir.path(),
                                        {QUORVEL_MINE_PATH, "-pow", "250", "-nsec", kKeyHex,
                                         "-threads", "2", "-e", "event.json", "--timeout_min", "1"},
                                        [&log](pid_t) { return std::filesystem::exists(log); });
    ASSERT_TRUE(WIFSIGNALED(status)) << "the miner ended before it was aborted";
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(WCOREDUMP(status));
    expect_no_trace_of_key(dir.path());
}

// Aborted while it reads a key whose text has not yet ended.
TEST_F(CoreDump, AbortedKeyCommandLeavesNoCore) {
    const quorvel::test::TempDir dir;
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], kKeyHex.data(), kKeyHex.size()),
              static_cast<ssize_t>(kKeyHex.size()));
    const int status = abort_when_ready(dir.path(), {QUORVEL_KEY_PATH, "public"},
                                        reading_standard_input, input[0]);
    close(input[0]);
    close(input[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the command ended before it was aborted";
    EXPECT_FALSE(WCOREDUMP(status));
    expect_no_trace_of_key(dir.path());
}

}  // namespace
