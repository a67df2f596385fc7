// The command's failure lines that no input can reach: allocations, thread
// set-up, library start and the result's copy and print, each made to fail
// by a preloaded test library. Under the address sanitizer the same runs show
// that these early exits leak nothing (a leak report would break stderr).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace {

using quorvel::test::ProcessRequest;
using quorvel::test::ProcessResult;
using quorvel::test::TempDir;
using quorvel::test::write_file;

const std::string kKey = "0000000000000000000000000000000000000000000000000000000000000001";
const std::string kEvent = R"({"kind":1,"created_at":1,"tags":[],"content":"fault"})";
// Text lengths no other allocation of the command is likely to share.
constexpr std::size_t kLongArgument = 4000;
// An event file of the largest size: the reader's last buffer holds it and two spare bytes.
constexpr std::size_t kEventFileSize = 1048576;
constexpr std::size_t kLastFileBuffer = kEventFileSize + 2;
// More than half a MiB of standard input takes the reader's buffer of a whole MiB.
constexpr std::size_t kStdinSize = 600000;
constexpr std::size_t kLastStdinBuffer = 1048576;
constexpr int kManyThreads = 3000;

struct FaultCase {
    std::string name;
    std::string fault;
    std::vector<std::string> args;
    std::optional<std::string> stdin_data;
    std::string message;
    bool usage;
};

void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<std::string> mining_args(int threads, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-pow", "1",        "-nsec",
                                     kKey,   "-threads", std::to_string(threads)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::string padded(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

std::string alloc(std::size_t size) {
    return "alloc:" + std::to_string(size);
}

std::vector<FaultCase> fault_cases() {
    const std::string long_text(kLongArgument, 'k');
    return {
        {"KeyCopy",
         alloc(kLongArgument + 1),
         {"-pow", "1", "-nsec", long_text, "-threads", "1"},
         std::nullopt,
         "Error: memory allocation failed\n",
         true},
        {"EventPathCopy", alloc(kLongArgument + 1), mining_args(1, {"-e", long_text}), std::nullopt,
         "Error: memory allocation failed\n", true},
        // A key page that a core dump could take is not used.
        {"KeyPageDumpable", "madvise", mining_args(1), kEvent,
         "Error: Cannot set aside memory for the key: Invalid argument\n", false},
        {"LibraryStart", "secp256k1_context_create", mining_args(1), kEvent,
         "Error: Failed to initialize quorvel library\n", false},
        {"EventFileBuffer", alloc(kLastFileBuffer), mining_args(1, {"-e", "event.json"}),
         std::nullopt, "Error: Memory allocation failed\n", false},
        {"StdinBuffer", alloc(kLastStdinBuffer), mining_args(1), padded(kEvent, kStdinSize),
         "Error: Memory allocation failed\n", false},
        {"Mutex", "mutex_init", mining_args(2), kEvent,
         "Error: Failed to initialize mutex\nError: Mining failed\n", false},
        {"ConditionVariable", "cond_init", mining_args(2), kEvent,
         "Error: Failed to initialize condition variable\nError: Mining failed\n", false},
        {"ThreadTable", alloc(kManyThreads * sizeof(pthread_t)), mining_args(kManyThreads), kEvent,
         "Error: Memory allocation failed\nError: Mining failed\n", false},
        {"ThirdThread", "thread:2", mining_args(4), kEvent,
         "Error: Failed to create thread 2\nError: Mining failed\n", false},
        {"ResultPrint", "print_result", mining_args(2), kEvent,
         "Error: Failed to serialize result event\n", false},
        // No worker can copy the tags its winner is finished with.
        {"EveryWorkerCopy", "worker_copy", mining_args(3), kEvent,
         "Error: Mining failed: out of memory\n", false},
        // Retrying cannot mend it, so the run ends at once, time limit or not.
        {"SearchMemory", "worker_new", mining_args(2), kEvent,
         "Error: Mining failed: out of memory\n", false},
        {"SearchMemoryWithTimeLimit", "worker_new", mining_args(2, {"--timeout_min", "60"}), kEvent,
         "Error: Mining failed: out of memory\n", false},
    };
}

// The command through env(1), with the fault library preloaded.
ProcessResult run_with_fault(const TempDir &dir, const std::string &fault,
                             const std::vector<std::string> &args,
                             const std::optional<std::string> &stdin_data) {
    ProcessRequest request;
    request.program = "/usr/bin/env";
    request.args = {"LD_PRELOAD=" QUORVEL_FAULT_INJECTION_PATH, "QUORVEL_FAULT=" + fault};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime is loaded after the preloaded library; that is intended here.
    const char *options = std::getenv("ASAN_OPTIONS");
    request.args.push_back("ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") +
                           ":verify_asan_link_order=0");
#endif
    request.args.push_back(QUORVEL_MINE_PATH);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.stdin_data = stdin_data;
    request.working_dir = dir.path();
    return quorvel::test::run_process(request);
}

class CommandFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(CommandFaultTest, ReportsTheFailureAndExits) {
#if defined(QUORVEL_TEST_EMULATED)
    GTEST_SKIP() << "under qemu-user LD_PRELOAD reaches the emulator's host loader too, which "
                    "reports the arm64 library on stderr";
#endif
    const FaultCase &c = GetParam();
    const TempDir dir;
    write_file(dir.file("event.json"), padded(kEvent, kEventFileSize));

    const ProcessResult result = run_with_fault(dir, c.fault, c.args, c.stdin_data);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    std::string expected = c.message;
    if (c.usage) {
        // The usage text as the same command prints it for -h, without a fault.
        expected += run_with_fault(dir, "none", {"-h"}, std::nullopt).err;
    }
    EXPECT_EQ(result.err, expected);
}

// A key page that cannot be locked is still used, and nothing is said.
TEST(CommandFault, UnlockedKeyPageIsPassedOver) {
#if defined(QUORVEL_TEST_EMULATED)
    GTEST_SKIP() << "under qemu-user LD_PRELOAD reaches the emulator's host loader too";
#endif
    const TempDir dir;
    const ProcessResult result = run_with_fault(dir, "mlock", mining_args(1), kEvent);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("{")) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandFaultTest, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase> &entry) {
                             return entry.param.name;
                         });

}  // namespace
