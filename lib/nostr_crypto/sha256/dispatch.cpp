// Picks the SHA-256 paths once per process: what the CPU and the OS support,
// then a self-test of each candidate against the portable path before use; the
// search engine is then timed among those at the first search.
#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/engine.h"

namespace quorvel::sha256 {
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kMaxWidth = 16;

// What the fast paths need; all false on a CPU family without detection here.
struct CpuFeatures {
    bool shani = false;
    bool avx2 = false;
    bool avx512 = false;
    bool sha2 = false;  // aarch64's SHA-256 instructions
};

#if defined(__x86_64__)

constexpr bool has_bit(unsigned reg, unsigned bit) noexcept {
    return ((reg >> bit) & 1u) != 0;
}

std::uint64_t read_xcr0() noexcept {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

CpuFeatures detect_cpu() noexcept {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7 || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return {};
    }
    const bool ssse3 = has_bit(ecx, 9);
    const bool sse41 = has_bit(ecx, 19);
    const bool osxsave = has_bit(ecx, 27);
    const bool avx = has_bit(ecx, 28);
    __cpuid_count(7, 0, eax, ebx, ecx, edx);

    // The vector registers are usable only where the OS saves them (XCR0): SSE and
    // AVX state for ymm; opmask, the upper halves of zmm0-15 and zmm16-31 for AVX-512.
    const std::uint64_t xcr0 = osxsave ? read_xcr0() : 0;
    constexpr std::uint64_t kYmmState = 0x6;
    constexpr std::uint64_t kZmmState = 0xe0;
    const bool os_ymm = (xcr0 & kYmmState) == kYmmState;
    const bool os_zmm = os_ymm && (xcr0 & kZmmState) == kZmmState;

    CpuFeatures features;
    features.shani = has_bit(ebx, 29) && ssse3 && sse41;
    features.avx2 = os_ymm && avx && has_bit(ebx, 5);
    features.avx512 = os_zmm && has_bit(ebx, 16) && has_bit(ebx, 31);
    return features;
}

#elif defined(__aarch64__)

// The kernel tells which instructions user space may run; the ID registers need its help anyway.
CpuFeatures detect_cpu() noexcept {
    CpuFeatures features;
    features.sha2 = (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0;
    return features;
}

#else

// Only the portable path is built for other CPU families.
CpuFeatures detect_cpu() noexcept {
    return {};
}

#endif

// A batch of width 1: the single-stream path from the midstate.
template <CompressFn single>
void compress_one(const std::uint32_t midstate[8], const unsigned char *const *tails,
                  std::size_t nblocks, std::uint32_t (*out)[8]) {
    std::copy_n(midstate, 8, out[0]);
    single(out[0], tails[0], nblocks);
}

// A search without a plan of its own: the whole tail from the original midstate.
template <CompressBatchFn compress>
void search_whole_tail(const SearchPlan &plan, const unsigned char *const *tails,
                       std::uint32_t (*out)[8]) {
    compress(plan.midstate, tails, plan.nblocks, out);
}

// Word 0 of each state of a full search, for engines without a search of their own for it.
template <SearchFn full>
void first_words_of(const SearchPlan &plan, const unsigned char *const *tails,
                    std::uint32_t *first) {
    std::uint32_t out[1][8];
    full(plan, tails, out);
    first[0] = out[0][0];
}

struct Candidate {
    Implementation implementation;
    const char *name;
    bool (*runs_on)(const CpuFeatures &);
    CompressFn single;  // nullptr when the path only comes in batches
    BatchEngine batch;
};

constexpr bool any_cpu(const CpuFeatures &) {
    return true;
}

// A path whose compile probe failed: it runs nowhere.
[[maybe_unused]] constexpr Candidate not_built(Implementation implementation, const char *name) {
    return {implementation, name, nullptr, nullptr, {implementation, 0, nullptr, nullptr, nullptr}};
}

// In enum order, so that an Implementation indexes this table. The x86 paths are built only
// for x86-64 and armv8 only for aarch64 (lib/CMakeLists.txt); elsewhere they are not_built.
constexpr auto kPortableSearch = search_whole_tail<compress_one<detail::compress_portable>>;
constexpr std::array<Candidate, 7> kCandidates = {{
    {Implementation::portable,
     "portable",
     any_cpu,
     detail::compress_portable,
     {Implementation::portable, 1, compress_one<detail::compress_portable>, kPortableSearch,
      first_words_of<kPortableSearch>}},
#if defined(QUORVEL_HAVE_SHANI)
    {Implementation::shani,
     "shani",
     [](const CpuFeatures &f) { return f.shani; },
     detail::compress_shani,
     {Implementation::shani, 1, compress_one<detail::compress_shani>, detail::search_shani,
      detail::search_first_shani}},
    {Implementation::shani_multi,
     "shani_multi",
     [](const CpuFeatures &f) { return f.shani; },
     nullptr,
     {Implementation::shani_multi, detail::kShaniStreams, detail::compress_batch_shani_multi,
      detail::search_shani_multi, detail::search_first_shani_multi}},
#else
    not_built(Implementation::shani, "shani"),
    not_built(Implementation::shani_multi, "shani_multi"),
#endif
#if defined(QUORVEL_HAVE_AVX512)
    {Implementation::avx512,
     "avx512",
     [](const CpuFeatures &f) { return f.avx512; },
     nullptr,
     {Implementation::avx512, detail::kAvx512Lanes, detail::compress_batch_avx512,
      detail::search_avx512, detail::search_first_avx512}},
#else
    not_built(Implementation::avx512, "avx512"),
#endif
#if defined(QUORVEL_HAVE_AVX2)
    {Implementation::avx2,
     "avx2",
     [](const CpuFeatures &f) { return f.avx2; },
     nullptr,
     {Implementation::avx2, detail::kAvx2Lanes, detail::compress_batch_avx2, detail::search_avx2,
      detail::search_first_avx2}},
#else
    not_built(Implementation::avx2, "avx2"),
#endif
#if defined(QUORVEL_HAVE_SHANI)
    {Implementation::shani_x4,
     "shani_x4",
     [](const CpuFeatures &f) { return f.shani; },
     nullptr,
     {Implementation::shani_x4, detail::kShaniX4Streams, detail::compress_batch_shani_x4,
      detail::search_shani_x4, detail::search_first_shani_x4}},
#else
    not_built(Implementation::shani_x4, "shani_x4"),
#endif
#if defined(QUORVEL_HAVE_ARMV8)
    {Implementation::armv8,
     "armv8",
     [](const CpuFeatures &f) { return f.sha2; },
     detail::compress_armv8,
     {Implementation::armv8, detail::kArmv8Streams, detail::compress_batch_armv8,
      detail::search_armv8, detail::search_first_armv8}},
#else
    not_built(Implementation::armv8, "armv8"),
#endif
}};

constexpr bool table_in_enum_order() {
    for (std::size_t i = 0; i < kCandidates.size(); ++i) {
        if (static_cast<std::size_t>(kCandidates[i].implementation) != i) {
            return false;
        }
    }
    return true;
}
static_assert(table_in_enum_order());
static_assert(std::all_of(kCandidates.begin(), kCandidates.end(),
                          [](const Candidate &c) { return c.batch.width <= kMaxWidth; }));

// The order to fall back on and to break ties with, from these measurements (Release, GCC 12, a
// 15-core Xeon VM with sha_ni and avx512; batch compressions/s on one core for 2- and 3-block
// tails, medians of 5): avx512 (16 lanes) 32.6M and 32.9M; shani_multi (2 streams) 16.7M and 16.7M;
// shani 14.3M and 14.9M; avx2 (8 lanes) 10.4M and 10.3M; portable 1.8M. Wider SHA-NI interleaving
// gave nothing more (4 streams 16.1M and 16.4M, 3 streams 16.1M and 15.6M): the SHA unit's
// throughput, not the latency of one stream, is the limit here. One engine on each of the 15 cores:
// avx512 384M and 358M, shani_multi 181M and 198M. One dependent SHA-NI stream of 16-block
// calls: 16.4M. On AMD EPYC (sha_ni, avx2, no avx512; search attempts/s on one core for a short
// note's plan, medians of 3): shani_x4 21.1M, shani_multi 14.5M, shani 12.6M, avx2 8.8M; 8 streams
// spill and fell to about 27M compressions/s against 4 streams' 41M, 3 streams were no better
// than 4. So the search engine is timed at its first use; this order only breaks ties and stands in
// when timing fails or there is nothing to choose between. Four streams come before two, which they
// match on the Xeon and beat on AMD. On aarch64 only armv8 competes with the portable path.
constexpr std::array kSearchPreference = {Implementation::avx512,      Implementation::shani_x4,
                                          Implementation::shani_multi, Implementation::shani,
                                          Implementation::avx2,        Implementation::armv8,
                                          Implementation::portable};
constexpr std::array kSinglePreference = {Implementation::shani, Implementation::armv8,
                                          Implementation::portable};

// Deterministic filler for the self-test messages (xorshift32).
class TestPattern {
  public:
    explicit TestPattern(std::uint32_t seed) noexcept : x_(seed) {}
    std::uint32_t next() noexcept {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    void fill(unsigned char *bytes, std::size_t size) noexcept {
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<unsigned char>(next() >> 24);
        }
    }

  private:
    std::uint32_t x_;
};

using StateWords = std::array<std::uint32_t, 8>;

// FIPS 180-4 examples, padded by hand: "abc" in one block, the 448-bit message in two.
bool passes_known_digests(CompressFn compress_blocks) noexcept {
    std::array<unsigned char, kBlock> abc{};
    std::memcpy(abc.data(), "abc", 3);
    abc[3] = 0x80;
    abc[kBlock - 1] = 24;
    constexpr StateWords abc_digest = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                       0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};

    constexpr char long_text[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    constexpr std::size_t long_size = sizeof(long_text) - 1;
    std::array<unsigned char, 2 * kBlock> two_blocks{};
    std::memcpy(two_blocks.data(), long_text, long_size);
    two_blocks[long_size] = 0x80;
    two_blocks[2 * kBlock - 2] = (long_size * 8) >> 8;
    two_blocks[2 * kBlock - 1] = (long_size * 8) & 0xff;
    constexpr StateWords two_block_digest = {0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039,
                                             0xa33ce459, 0x64ff2167, 0xf6ecedd4, 0x19db06c1};

    StateWords state = SHA256_INITIAL_STATE;
    compress_blocks(state.data(), abc.data(), 1);
    if (state != abc_digest) {
        return false;
    }
    state = SHA256_INITIAL_STATE;
    compress_blocks(state.data(), two_blocks.data(), 2);
    return state == two_block_digest;
}

bool passes_self_test(CompressFn compress_blocks) noexcept {
    if (!passes_known_digests(compress_blocks)) {
        return false;
    }
    TestPattern pattern(0x9e3779b9);
    std::array<unsigned char, 5 * kBlock> blocks;
    pattern.fill(blocks.data(), blocks.size());
    StateWords expected;
    for (std::uint32_t &word : expected) {
        word = pattern.next();
    }
    StateWords state = expected;
    detail::compress_portable(expected.data(), blocks.data(), 5);
    compress_blocks(state.data(), blocks.data(), 5);
    return state == expected;
}

// Every lane against the portable path.
bool lanes_match(const BatchEngine &engine, const StateWords &midstate,
                 const unsigned char *const *tails, std::size_t nblocks,
                 const std::uint32_t (*out)[8]) noexcept {
    for (std::size_t lane = 0; lane < engine.width; ++lane) {
        StateWords expected = midstate;
        detail::compress_portable(expected.data(), tails[lane], nblocks);
        if (!std::equal(expected.begin(), expected.end(), out[lane])) {
            return false;
        }
    }
    return true;
}

// Every lane has its own message, so a lane mix-up or a transposition slip shows.
bool passes_compress_self_test(const BatchEngine &engine) noexcept {
    TestPattern pattern(0x2545f491);
    for (std::size_t nblocks = 1; nblocks <= 3; ++nblocks) {
        std::array<unsigned char, kMaxWidth * 3 * kBlock> bytes;
        pattern.fill(bytes.data(), bytes.size());
        StateWords midstate;
        for (std::uint32_t &word : midstate) {
            word = pattern.next();
        }
        std::array<const unsigned char *, kMaxWidth> tails;
        for (std::size_t lane = 0; lane < engine.width; ++lane) {
            tails[lane] = bytes.data() + lane * 3 * kBlock;
        }
        std::uint32_t out[kMaxWidth][8];
        engine.compress(midstate.data(), tails.data(), nblocks, out);
        if (!lanes_match(engine, midstate, tails.data(), nblocks, out)) {
            return false;
        }
    }
    return true;
}

// Tails alike but for their own bytes in a varying region: one across a block boundary, and
// one after shared rounds with a shared block behind it.
bool passes_search_self_test(const BatchEngine &engine) noexcept {
    constexpr std::size_t kBlocks = 3;
    constexpr std::size_t kTail = kBlocks * kBlock;
    constexpr struct {
        std::size_t offset;
        std::size_t len;
    } kRegions[] = {{60, 9}, {75, 6}};
    TestPattern pattern(0x6d2b79f5);
    for (const auto &region : kRegions) {
        std::array<unsigned char, kMaxWidth * kTail> bytes;
        pattern.fill(bytes.data(), kTail);
        std::array<const unsigned char *, kMaxWidth> tails;
        for (std::size_t lane = 0; lane < engine.width; ++lane) {
            unsigned char *tail = bytes.data() + lane * kTail;
            if (lane > 0) {
                std::copy_n(bytes.data(), kTail, tail);
            }
            pattern.fill(tail + region.offset, region.len);
            tails[lane] = tail;
        }
        StateWords midstate;
        for (std::uint32_t &word : midstate) {
            word = pattern.next();
        }
        SearchPlan plan;
        prepare_search(midstate.data(), bytes.data(), kBlocks, region.offset, region.len, plan);
        std::uint32_t out[kMaxWidth][8];
        engine.search(plan, tails.data(), out);
        if (!lanes_match(engine, midstate, tails.data(), kBlocks, out)) {
            return false;
        }
        std::uint32_t first[kMaxWidth];
        engine.search_first(plan, tails.data(), first);
        for (std::size_t lane = 0; lane < engine.width; ++lane) {
            if (first[lane] != out[lane][0]) {
                return false;
            }
        }
    }
    return true;
}

bool passes_self_test(const BatchEngine &engine) noexcept {
    return passes_compress_self_test(engine) && passes_search_self_test(engine);
}

const Candidate &candidate(Implementation implementation) noexcept {
    return kCandidates[static_cast<std::size_t>(implementation)];
}

// What the timing searches: a plan of `nblocks` blocks with seven nonce digits at bytes 44-50 of
// the first, where a short note has them, and every later block shared, as in a note of that
// size.
class TimingBench {
  public:
    static constexpr std::size_t kMaxBlocks = 16;

    explicit TimingBench(std::size_t nblocks) noexcept {
        TestPattern pattern(0x1b873593);
        pattern.fill(bytes_.data(), bytes_.size());
        const std::size_t tail_size = nblocks * kBlock;
        for (std::size_t lane = 0; lane < kMaxWidth; ++lane) {
            tails_[lane] = bytes_.data() + lane * tail_size;
        }
        const StateWords midstate = SHA256_INITIAL_STATE;
        prepare_search(midstate.data(), bytes_.data(), nblocks, 44, 7, plan_);
    }

    // Attempts per second over about `budget`, or 0 when the clock gives nothing to go by.
    double attempts_per_second(const BatchEngine &engine,
                               std::chrono::steady_clock::duration budget) noexcept {
        using Clock = std::chrono::steady_clock;
        constexpr std::size_t kCallsPerCheck = 16;
        constexpr std::size_t kMaxChecks = 1 << 16;
        std::uint32_t first[kMaxWidth];
        engine.search_first(plan_, tails_.data(), first);  // warm the code and the data
        const Clock::time_point start = Clock::now();
        Clock::duration elapsed{};
        std::size_t calls = 0;
        for (std::size_t check = 0; check < kMaxChecks && elapsed < budget; ++check) {
            for (std::size_t i = 0; i < kCallsPerCheck; ++i) {
                engine.search_first(plan_, tails_.data(), first);
            }
            calls += kCallsPerCheck;
            elapsed = Clock::now() - start;
        }
        const double seconds = std::chrono::duration<double>(elapsed).count();
        return seconds > 0 && elapsed >= budget
                   ? static_cast<double>(calls * engine.width) / seconds
                   : 0;
    }

  private:
    SearchPlan plan_;
    std::array<unsigned char, kMaxWidth * kMaxBlocks * kBlock> bytes_;
    std::array<const unsigned char *, kMaxWidth> tails_;
};

class Selection {
  public:
    Selection() noexcept {
        const CpuFeatures cpu = detect_cpu();
        for (const Candidate &c : kCandidates) {
            available_[static_cast<std::size_t>(c.implementation)] = usable(c, cpu);
        }
        single_ = &candidate(first_available(kSinglePreference));
    }

    bool available(Implementation implementation) const noexcept {
        const auto index = static_cast<std::size_t>(implementation);
        return index < available_.size() && available_[index];
    }
    const Candidate &single() const noexcept { return *single_; }
    // Timed at the first use rather than at start-up, so that a program that never searches
    // never pays for it.
    const BatchEngine &search() noexcept {
        const BatchEngine *engine = search_.load(std::memory_order_acquire);
        return engine != nullptr ? *engine : timed_search();
    }
    void force_search(Implementation implementation) noexcept {
        search_.store(&candidate(implementation).batch, std::memory_order_release);
    }

  private:
    // Once, however many threads ask at the same time (the others wait, so they do not disturb
    // the timing); an engine forced meanwhile stands.
    const BatchEngine &timed_search() noexcept {
        static const bool timed = [this] {
            const BatchEngine *none = nullptr;
            search_.compare_exchange_strong(none, &candidate(fastest_search()).batch,
                                            std::memory_order_acq_rel);
            return true;
        }();
        static_cast<void>(timed);
        return *search_.load(std::memory_order_acquire);
    }

    static bool usable(const Candidate &c, const CpuFeatures &cpu) noexcept {
        if (c.runs_on == nullptr || !c.runs_on(cpu)) {
            return false;
        }
        if (c.implementation == Implementation::portable) {
            return true;  // the reference the others are tested against
        }
        return (c.single == nullptr || passes_self_test(c.single)) && passes_self_test(c.batch);
    }

    template <std::size_t N>
    Implementation first_available(const std::array<Implementation, N> &preference) const noexcept {
        for (Implementation implementation : preference) {
            if (available(implementation)) {
                return implementation;
            }
        }
        return Implementation::portable;
    }

    // The best of a few short rounds per engine and plan, taken in turns so that a burst of load
    // elsewhere on the machine spoils one round of each rather than all of one. Two plans, a short
    // note's and a long one's, because engines that tie on the first can differ by half on the
    // second; an engine's score is the geometric mean of its two rates. Another engine must beat
    // the preferred one clearly to be taken.
    Implementation fastest_search() const noexcept {
        constexpr int kRounds = 6;
        constexpr auto kBudget = std::chrono::microseconds(300);
        constexpr double kClearMargin = 1.03;
        constexpr std::array<std::size_t, 2> kPlanBlocks = {2, TimingBench::kMaxBlocks};
        const Implementation preferred = first_available(kSearchPreference);
        if (std::count(available_.begin(), available_.end(), true) < 2) {
            return preferred;
        }
        std::array<std::array<double, kCandidates.size()>, kPlanBlocks.size()> rate{};
        for (std::size_t p = 0; p < kPlanBlocks.size(); ++p) {
            const std::unique_ptr<TimingBench> bench(new (std::nothrow)
                                                         TimingBench(kPlanBlocks[p]));
            if (!bench) {
                return preferred;
            }
            for (int round = 0; round < kRounds; ++round) {
                for (Implementation implementation : kSearchPreference) {
                    if (available(implementation)) {
                        double &best = rate[p][static_cast<std::size_t>(implementation)];
                        best = std::max(best, bench->attempts_per_second(
                                                  candidate(implementation).batch, kBudget));
                    }
                }
            }
        }
        const auto score = [&rate](Implementation implementation) {
            const auto index = static_cast<std::size_t>(implementation);
            return std::sqrt(rate[0][index] * rate[1][index]);
        };
        Implementation chosen = preferred;
        double chosen_score = score(preferred);
        for (Implementation implementation : kSearchPreference) {
            if (const double s = score(implementation); s > chosen_score * kClearMargin) {
                chosen = implementation;
                chosen_score = s;
            }
        }
        // Nothing timed, or the preferred engine not at all: no measurement to trust.
        return chosen_score > 0 && score(preferred) > 0 ? chosen : preferred;
    }

    std::array<bool, kCandidates.size()> available_{};
    const Candidate *single_ = nullptr;
    std::atomic<const BatchEngine *> search_{nullptr};
};

Selection &selection() noexcept {
    static Selection instance;
    return instance;
}

}  // namespace

bool built(Implementation implementation) noexcept {
    const auto index = static_cast<std::size_t>(implementation);
    return index < kCandidates.size() && kCandidates[index].runs_on != nullptr;
}

const char *implementation_name(Implementation implementation) noexcept {
    const auto index = static_cast<std::size_t>(implementation);
    return index < kCandidates.size() ? kCandidates[index].name : "unknown";
}

std::vector<Implementation> available_implementations() {
    std::vector<Implementation> result;
    for (const Candidate &c : kCandidates) {
        if (selection().available(c.implementation)) {
            result.push_back(c.implementation);
        }
    }
    return result;
}

CompressFn single_stream(Implementation implementation) noexcept {
    return selection().available(implementation) ? candidate(implementation).single : nullptr;
}

std::optional<BatchEngine> batch(Implementation implementation) noexcept {
    if (!selection().available(implementation)) {
        return std::nullopt;
    }
    return candidate(implementation).batch;
}

Implementation single_stream_implementation() noexcept {
    return selection().single().implementation;
}

void compress(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks) noexcept {
    selection().single().single(state, blocks, nblocks);
}

const BatchEngine &search_engine() noexcept {
    return selection().search();
}

void select_implementations() noexcept {
    selection();
}

bool force_search_engine(Implementation implementation) noexcept {
    if (!selection().available(implementation)) {
        return false;
    }
    selection().force_search(implementation);
    return true;
}

}  // namespace quorvel::sha256
