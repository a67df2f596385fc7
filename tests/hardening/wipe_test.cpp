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
#include "vectors.h"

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

struct Region {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::string flags;  // smaps' VmFlags, each with a blank before it
};

// The mappings of a process, with the flags smaps gives each.
std::vector<Region> regions_of(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<Region> regions;
    std::string line;
    while (std::getline(smaps, line)) {
        const std::size_t dash = line.find('-');
        const std::size_t blank = line.find(' ');
        if (dash != std::string::npos && blank != std::string::npos && dash < blank &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            regions.push_back({std::stoull(line.substr(0, dash), nullptr, 16),
                               std::stoull(line.substr(dash + 1, blank - dash - 1), nullptr, 16),
                               ""});
        } else if (line.starts_with("VmFlags:") && !regions.empty()) {
            regions.back().flags = line.substr(8) + " ";
        }
    }
    return regions;
}

bool has_flag(const Region &region, const std::string &flag) {
    return region.flags.find(" " + flag + " ") != std::string::npos;
}

// Every readable, writable mapping of a process: heap, stacks, data.
std::vector<Region> writable_regions(pid_t pid) {
    std::vector<Region> regions = regions_of(pid);
    std::erase_if(regions,
                  [](const Region &r) { return !has_flag(r, "rd") || !has_flag(r, "wr"); });
    return regions;
}

// How many of the needles occur anywhere in the regions of the process's
// memory, read a chunk at a time (overlapping by a needle's length).
int occurrences(pid_t pid, const std::vector<Region> &regions,
                const std::vector<std::string> &needles) {
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) {
        ADD_FAILURE() << "cannot open the memory of " << pid;
        return -1;
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    constexpr std::size_t kOverlap = 128;
    int found = 0;
    std::string bytes(kChunk + kOverlap, '\0');
    for (const Region &region : regions) {
        for (std::uintptr_t at = region.begin; at < region.end; at += kChunk) {
            const std::size_t want = std::min<std::size_t>(kChunk + kOverlap, region.end - at);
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

const std::string kKeyHex = "7f4c11a9b8e3d2c1f0e9d8c7b6a5948372615f4e3d2c1b0a99887766554433e2";

// The miner with the key text, searching at a difficulty no run reaches, so it
// is still mining when looked at; it ends by itself should no test end it.
class MiningCommand {
  public:
    MiningCommand(const quorvel::test::TempDir &dir, const std::string &key_text) {
        quorvel::test::write_file(dir.file("event.json"),
                                  R"({"kind":1,"created_at":1,"tags":[],"content":"core"})");
        std::filesystem::remove(dir.file("debug.log"));
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
                dup2(null, STDERR_FILENO) < 0 || chdir(dir.path().c_str()) != 0) {
                _exit(127);
            }
            execl(QUORVEL_MINE_PATH, "quorvel-mine", "-pow", "250", "-nsec", key_text.c_str(),
                  "-threads", "2", "-e", "event.json", "--timeout_min", "1",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        // The search has begun once it has logged: the key was decoded before that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool exited = pid_ < 0;
        while (!std::filesystem::exists(dir.file("debug.log")) && !exited &&
               std::chrono::steady_clock::now() < deadline) {
            exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mining_ = !exited && std::filesystem::exists(dir.file("debug.log"));
        if (exited) {
            pid_ = -1;
        }
    }
    MiningCommand(const MiningCommand &) = delete;
    MiningCommand &operator=(const MiningCommand &) = delete;
    ~MiningCommand() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool mining() const { return mining_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool mining_ = false;
};

// Why this test cannot read the miner's memory, or null when it can.
const char *memory_unreadable() {
#if defined(QUORVEL_TEST_EMULATED)
    return "execs the arm64 miner directly (no binfmt_misc here), and its memory would be the "
           "emulator's";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "a sanitizer's shadow memory is terabytes of writable mappings";
#else
    return geteuid() != 0 ? "the command forbids core dumps, so only root may read its memory"
                          : nullptr;
#endif
}

// While it mines, the command holds the decoded key, but not the text it was given.
TEST(Wipe, MiningCommandHoldsNoKeyText) {
    if (const char *why = memory_unreadable()) {
        GTEST_SKIP() << why;
    }
    const quorvel::test::TempDir dir;
    std::array<unsigned char, 32> key_bytes{};
    ASSERT_EQ(nostr_hex_to_bytes(kKeyHex.c_str(), key_bytes.data(), key_bytes.size()), 0);
    std::array<char, 64> nsec{};
    ASSERT_EQ(nostr_key_to_bech32(key_bytes.data(), "nsec", nsec.data()), NOSTR_SUCCESS);
    struct KeyText {
        std::string text;
        std::vector<std::string> needles;  // the text, or telling parts of it
    };
    const std::string nsec_text = nsec.data();
    const KeyText keys[] = {
        {kKeyHex, {kKeyHex, kKeyHex.substr(0, 24)}},
        {nsec_text, {nsec_text, nsec_text.substr(5, 24)}},
    };
    for (const KeyText &key : keys) {
        SCOPED_TRACE(key.text);
        const MiningCommand miner(dir, key.text);
        ASSERT_TRUE(miner.mining());
        EXPECT_EQ(occurrences(miner.pid(), writable_regions(miner.pid()), key.needles), 0);
    }
}

// The decoded key's page is locked in memory (kept out of swap) and left out
// of core dumps.
TEST(Wipe, MiningCommandKeepsItsKeyOnALockedUndumpedPage) {
    if (const char *why = memory_unreadable()) {
        GTEST_SKIP() << why;
    }
    const quorvel::test::TempDir dir;
    const std::vector<unsigned char> key = quorvel::test::from_hex(kKeyHex);
    const MiningCommand miner(dir, kKeyHex);
    ASSERT_TRUE(miner.mining());
    std::vector<Region> kept_apart = regions_of(miner.pid());
    std::erase_if(kept_apart,
                  [](const Region &r) { return !has_flag(r, "lo") || !has_flag(r, "dd"); });
    EXPECT_GE(occurrences(miner.pid(), kept_apart, {std::string(key.begin(), key.end())}), 1);
}

}  // namespace
