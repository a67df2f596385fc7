// Compiled with -msha -msse4.1 when the library has its SHA-NI engines.
#include "plain_shani_loop.h"

#include <array>
#include <bit>

#include "core/nonce_template.h"
#include "nostr_crypto/sha2.h"

#if defined(QUORVEL_HAVE_SHANI)

#include <immintrin.h>

namespace quorvel::bench {
namespace {

// A state as sha256rnds2 reads it: {F, E, B, A} and {H, G, D, C}, lowest lane first.
struct Stream {
    __m128i abef;
    __m128i cdgh;
};

// Turns words A to H in memory order into the two registers. The shuffles give {B, A, D, C} and
// {H, G, F, E}, lowest lane first. Aligning by 8 bytes joins the upper half of the second to the
// lower half of the first, {F, E, B, A}, and the blend keeps the other halves, {H, G, D, C}.
Stream stream_of(const std::uint32_t (&words)[8]) noexcept {
    const __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
    const __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 4));
    const __m128i badc = _mm_shuffle_epi32(abcd, 0xb1);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1b);
    return {_mm_alignr_epi8(badc, hgfe, 8), _mm_blend_epi16(hgfe, badc, 0xf0)};
}

// sha256rnds2 does two rounds with the two low lanes of kw and returns the new ABEF, while the old
// ABEF becomes the new CDGH. The registers therefore swap roles twice and end under their own
// names. Shuffle 0x0e brings the upper two words of kw down for the second pair.
[[gnu::always_inline]] inline void four_rounds(Stream &s, __m128i kw) noexcept {
    s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, kw);
    s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, _mm_shuffle_epi32(kw, 0x0e));
}

// SHA-256 ends a block by adding the state that entered it, word by word modulo 2^32.
[[gnu::always_inline]] inline void add_into(Stream &s, const Stream &start) noexcept {
    s.abef = _mm_add_epi32(s.abef, start.abef);
    s.cdgh = _mm_add_epi32(s.cdgh, start.cdgh);
}

// One block of each stream, its words read from blocks[i] and scheduled here.
template <std::size_t N>
[[gnu::always_inline]] inline void message_block(Stream (&s)[N],
                                                 const unsigned char *const (&blocks)[N]) noexcept {
    // Reverses the bytes within each 32-bit word, since SHA-256 reads big-endian words: bytes 61
    // 62 63 80 become 0x61626380.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
    Stream saved[N];
    __m128i w[N][4];
    for (std::size_t i = 0; i < N; ++i) {
        saved[i] = s[i];
        for (std::size_t g = 0; g < 4; ++g) {
            w[i][g] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[i] + 16 * g)), swap);
        }
    }
#pragma GCC unroll 16
    // Sixteen groups of four rounds. Streams are the inner loop, so their independent instructions
    // interleave and one stream's latency is filled with work for the others.
    for (std::size_t g = 0; g < 16; ++g) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(K.data() + 4 * g));
        for (std::size_t i = 0; i < N; ++i) {
            __m128i(&x)[4] = w[i];
            // w[i] is a ring of the last 16 message words. From group 4 on, the oldest vector is
            // replaced by the next four words. For g = 4, W16 to W19 come from W0 to W3 with msg1
            // adding sigma0 of W1 to W4, from W9 to W12 through the alignr, and from sigma1 in
            // msg2, which needs the newest words, W12 to W15.
            if (g >= 4) {
                x[g % 4] = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(x[g % 4], x[(g + 1) % 4]),
                                  _mm_alignr_epi8(x[(g + 3) % 4], x[(g + 2) % 4], 4)),
                    x[(g + 3) % 4]);
            }
            four_rounds(s[i], _mm_add_epi32(x[g % 4], k));
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        add_into(s[i], saved[i]);
    }
}

// One block that every stream shares, from its W + K.
template <std::size_t N>
[[gnu::always_inline]] inline void scheduled_block(Stream (&s)[N],
                                                   const std::uint32_t *kw) noexcept {
    // Kept for the final addition, because the rounds overwrite the state in place.
    Stream saved[N];
    for (std::size_t i = 0; i < N; ++i) {
        saved[i] = s[i];
    }
#pragma GCC unroll 16
    for (std::size_t g = 0; g < 16; ++g) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kw + 4 * g));
        for (std::size_t i = 0; i < N; ++i) {
            four_rounds(s[i], words);
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        add_into(s[i], saved[i]);
    }
}

// The next decimal number in place, as an odometer turns: mostly one byte. Past all nines it
// wraps to zeros, which a yardstick may do.
[[gnu::always_inline]] inline void count_up(unsigned char *digits, unsigned length) noexcept {
    // A carry goes on leftwards only while it meets nines: 1299 turns two of them to 0, makes the
    // 2 a 3 and stops at 1300.
    for (unsigned i = length; i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
}

// Hashes `batches` rounds of N attempts side by side. An attempt starts from the entry state,
// compresses its own digit blocks, then the shared scheduled ones, and only the first word of the
// result is examined.
template <std::size_t N>
int run(const PlainLoopWork &work, std::uint64_t first_nonce, std::uint64_t batches) {
    const sha256::SearchPlan &plan = *work.plan;
    const std::size_t digit_block_count = work.digit_blocks.size() / 64;
    std::array<std::vector<unsigned char>, N> bytes;
    const unsigned char *digit_blocks[N];
    unsigned char *digits[N];
    for (std::size_t i = 0; i < N; ++i) {
        // Streams write different digits, so each gets its own copy. The pointers taken below stay
        // valid because the vectors are not resized afterwards.
        bytes[i] = work.digit_blocks;
        digit_blocks[i] = bytes[i].data();
        digits[i] = bytes[i].data() + work.digit_offset;
        // Starting points lie `batches` apart, so the streams' ranges do not overlap: with 4
        // streams and 64 batches they begin at first_nonce plus 0, 64, 128 and 192.
        write_decimal(digits[i], first_nonce + i * batches, work.digits);
    }
    const Stream entry = stream_of(plan.entry_state);
    int best = 0;
    for (std::uint64_t batch = 0; batch < batches; ++batch) {
        Stream s[N];
        for (std::size_t i = 0; i < N; ++i) {
            s[i] = entry;
        }
        for (std::size_t b = 0; b < digit_block_count; ++b) {
            const unsigned char *blocks[N];
            for (std::size_t i = 0; i < N; ++i) {
                blocks[i] = digit_blocks[i] + 64 * b;
            }
            message_block<N>(s, blocks);
        }
        // These blocks hold no digits, so their W + K is the same for all attempts and is read
        // from the plan instead of being computed again.
        for (std::size_t b = 0; b < plan.scheduled_count; ++b) {
            scheduled_block<N>(s, plan.schedule[b]);
        }
        for (std::size_t i = 0; i < N; ++i) {
            // Lane 3 of abef is A, the first word of the digest. Only that word is counted, so the
            // result cannot exceed 32.
            best = std::max(best, std::countl_zero(
                                      static_cast<std::uint32_t>(_mm_extract_epi32(s[i].abef, 3))));
            // Counting up after the hash makes the first batch use the starting numbers
            // themselves.
            count_up(digits[i], work.digits);
        }
    }
    return best;
}

}  // namespace

// N is a template parameter, so each supported width is its own compiled loop. Any other width
// gives nullptr, which callers must test before calling.
PlainLoopFn plain_shani_loop(std::size_t streams) noexcept {
    switch (streams) {
        case 1:
            return run<1>;
        case 4:
            return run<4>;
        case 8:
            return run<8>;
        default:
            return nullptr;
    }
}

}  // namespace quorvel::bench

#else

namespace quorvel::bench {
// Without the SHA-NI build the function still links, and nullptr for any width tells the caller
// there is no loop to run.
PlainLoopFn plain_shani_loop(std::size_t) noexcept {
    return nullptr;
}
}  // namespace quorvel::bench

#endif
