// Wiped storage read back through the wiping types themselves, and the memory
// of the running command searched for its key text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <quorvel.h>

#include "internal/secure.h"
#include "nostr_crypto/memory_clear.h"
#include "process.h"

namespace {

using quorvel::SecretArray;
using quorvel::SecretString;

constexpr unsigned char kFill = 0xC3;

// Through a volatile pointer, so the reads cannot be optimised away either.
bool all_zero(const void *data, std::size_t size) {
    const volatile auto *bytes = static_cast<const volatile unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(Wipe, SecretArrayStorageIsZeroAfterDestruction) {
    alignas(SecretArray<64>) unsigned char storage[sizeof(SecretArray<64>)];
    auto *secret = new (storage) SecretArray<64>();
    std::memset(secret->data(), kFill, secret->size());
    secret->~SecretArray();
    // Read through a pointer the compiler cannot trace back to the ended object.
    unsigned char *volatile bytes = storage;
    EXPECT_TRUE(all_zero(bytes, sizeof storage));
}

TEST(Wipe, SecretStringClearZeroesItsText) {
    SecretString text;
    const std::string key(64, 'f');  // past the small-string buffer: on the heap
    text.assign(key.c_str());
    const char *bytes = text.c_str();
    text.clear();
    // clear() keeps the buffer, so the old bytes are still ours to read.
    EXPECT_EQ(text.c_str(), bytes);
    EXPECT_TRUE(all_zero(bytes, key.size()));
}

TEST(Wipe, SecretStringAssignWipesTheOldValue) {
    SecretString text;
    text.assign(std::string(64, 'a').c_str());
    const char *bytes = text.c_str();
    text.assign("short");
    ASSERT_EQ(text.c_str(), bytes);
    EXPECT_STREQ(bytes, "short");
    EXPECT_TRUE(all_zero(bytes + 5, 64 - 5));
}

TEST(Wipe, SecureWipeAndMemoryClearZeroEveryByte) {
    std::array<unsigned char, 33> a{};
    std::array<unsigned char, 33> b{};
    a.fill(kFill);
    b.fill(kFill);
    quorvel::secure_wipe(a.data(), a.size());
    memory_clear(b.data(), b.size());
    EXPECT_TRUE(all_zero(a.data(), a.size()));
    EXPECT_TRUE(all_zero(b.data(), b.size()));
    // Null or nothing is no work, and no crash.
    memory_clear(nullptr, 16);
    b.fill(kFill);
    memory_clear(b.data(), 0);
    EXPECT_EQ(b[0], kFill);
}

// ---- The running command's memory ---------------------------------------

// Every readable, writable mapping of a process: heap, stacks, data.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> writable_regions(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> regions;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string perms;
        fields >> range >> perms;
        if (perms.size() >= 2 && perms[0] == 'r' && perms[1] == 'w') {
            const std::size_t dash = range.find('-');
            regions.emplace_back(std::stoull(range.substr(0, dash), nullptr, 16),
                                 std::stoull(range.substr(dash + 1), nullptr, 16));
        }
    }
    return regions;
}

// How many of the needles occur anywhere in the process's writable memory,
// read a chunk at a time (overlapping by a needle's length).
int occurrences(pid_t pid, const std::vector<std::string> &needles) {
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) {
        ADD_FAILURE() << "cannot open the memory of " << pid;
        return -1;
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    constexpr std::size_t kOverlap = 128;
    int found = 0;
    std::string bytes(kChunk + kOverlap, '\0');
    for (const auto &[begin, end] : writable_regions(pid)) {
        for (std::uintptr_t at = begin; at < end; at += kChunk) {
            const std::size_t want = std::min<std::size_t>(kChunk + kOverlap, end - at);
            const ssize_t got = pread(mem, bytes.data(), want, static_cast<off_t>(at));
            if (got <= 0) {
                break;  // a guard page, say
            }
            const std::string_view chunk(bytes.data(), static_cast<std::size_t>(got));
            for (const std::string &needle : needles) {
                // A match in the overlap is counted by the next chunk.
                for (std::size_t hit = chunk.find(needle);
                     hit != std::string_view::npos && hit < kChunk;
                     hit = chunk.find(needle, hit + 1)) {
                    ++found;
                }
            }
        }
    }
    close(mem);
    return found;
}

// While it mines, the command holds the decoded key, but not the text it was given.
TEST(Wipe, MiningCommandHoldsNoKeyText) {
#if defined(QUORVEL_TEST_EMULATED)
    GTEST_SKIP() << "execs the arm64 miner directly (no binfmt_misc here), and /proc/<pid>/mem "
                    "would be the emulator's";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory is terabytes of writable mappings";
#endif
    if (geteuid() != 0) {
        GTEST_SKIP() << "the command forbids core dumps, so only root may read its memory";
    }
    const quorvel::test::TempDir dir;
    quorvel::test::write_file(dir.file("event.json"),
                              R"({"kind":1,"created_at":1,"tags":[],"content":"core"})");
    const std::string hex = "7f4c11a9b8e3d2c1f0e9d8c7b6a5948372615f4e3d2c1b0a99887766554433e2";
    std::array<unsigned char, 32> key_bytes{};
    ASSERT_EQ(nostr_hex_to_bytes(hex.c_str(), key_bytes.data(), key_bytes.size()), 0);
    std::array<char, 64> nsec{};
    ASSERT_EQ(nostr_key_to_bech32(key_bytes.data(), "nsec", nsec.data()), NOSTR_SUCCESS);
    struct KeyText {
        std::string text;
        std::vector<std::string> needles;  // the text, or telling parts of it
    };
    const std::string nsec_text = nsec.data();
    const KeyText keys[] = {
        {hex, {hex, hex.substr(0, 24)}},
        {nsec_text, {nsec_text, nsec_text.substr(5, 24)}},
    };
    for (const KeyText &key : keys) {
        SCOPED_TRACE(key.text);
        std::filesystem::remove(dir.file("debug.log"));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
                dup2(null, STDERR_FILENO) < 0 || chdir(dir.path().c_str()) != 0) {
                _exit(127);
            }
            // A difficulty no run reaches: the command is still mining when looked at, and
            // ends by itself should this test not get to end it.
            execl(QUORVEL_MINE_PATH, "quorvel-mine", "-pow", "250", "-nsec", key.text.c_str(),
                  "-threads", "2", "-e", "event.json", "--timeout_min", "1",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        // The search has begun once it has logged: the key was decoded before that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool exited = false;
        while (!std::filesystem::exists(dir.file("debug.log")) && !exited &&
               std::chrono::steady_clock::now() < deadline) {
            exited = waitpid(pid, nullptr, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const bool mining = !exited && std::filesystem::exists(dir.file("debug.log"));
        const int found = mining ? occurrences(pid, key.needles) : -1;
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(mining);
        EXPECT_EQ(found, 0);
    }
}

}  // namespace
