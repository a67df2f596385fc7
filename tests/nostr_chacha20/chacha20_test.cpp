// ChaCha20: the RFC 8439 vectors, block boundaries, the last counter, in-place use.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;
using Bytes = std::vector<unsigned char>;
using State = std::array<std::uint32_t, 16>;

// Reads the text as base 16, so "11111111" becomes 0x11111111. std::stoul throws on text that does
// not start with a number, which fails the test.
std::uint32_t word_of(const cJSON *hex) {
    return static_cast<std::uint32_t>(std::stoul(cJSON_GetStringValue(hex), nullptr, 16));
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one. A wrong word count is reported, but the function still goes on to
// read 16 words.
State state_of(const cJSON *group, const char *name) {
    const cJSON *words = cJSON_GetObjectItemCaseSensitive(group, name);
    EXPECT_EQ(cJSON_GetArraySize(words), 16) << name;
    State state{};
    for (int i = 0; i < 16; ++i) {
        state[static_cast<std::size_t>(i)] = word_of(cJSON_GetArrayItem(words, i));
    }
    return state;
}

// cJSON keeps numbers as doubles, which hold every 32-bit value exactly, so the cast loses nothing
// for a valid counter.
std::uint32_t counter_of(const cJSON *group) {
    return static_cast<std::uint32_t>(
        cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(group, "counter")));
}

// The result points into the tree that root owns and must not be used after root is gone.
const cJSON *vector_group(const quorvel::CjsonPtr &root, const char *name) {
    return cJSON_GetObjectItemCaseSensitive(root.get(), name);
}

// Gives the 64 keystream bytes for one counter value straight from the block function. The length
// tests use it as their reference for chacha20_encrypt.
Bytes keystream_block(const Bytes &key, std::uint32_t counter, const Bytes &nonce) {
    Bytes block(64);
    EXPECT_EQ(chacha20_block(key.data(), counter, nonce.data(), block.data()), 0);
    return block;
}

// The bytes run 3, 10, 17 and so on, wrapping modulo 256: index 36 gives 255 and index 37 gives 6.
// Since 7 is odd, the pattern repeats only after 256 bytes, so bytes 64 apart differ and a
// mixed-up block shows.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    return bytes;
}

class ChaCha20 : public ::testing::Test {
  protected:
    void SetUp() override { root_ = load_json_vectors("chacha20_rfc8439.json"); }
    quorvel::CjsonPtr root_;
};

TEST_F(ChaCha20, QuarterRoundRfc8439) {
    const cJSON *single = vector_group(root_, "quarter_round_2_1_1");
    const cJSON *in = cJSON_GetObjectItemCaseSensitive(single, "input");
    const cJSON *out = cJSON_GetObjectItemCaseSensitive(single, "output");
    State state{};
    const char *names[] = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < 4; ++i) {
        state[i] = word_of(cJSON_GetObjectItemCaseSensitive(in, names[i]));
    }
    // The four words sit at indices 0 to 3, so this checks the arithmetic alone. The second vector
    // checks the choice of indices within a full state.
    chacha20_quarter_round(state.data(), 0, 1, 2, 3);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state[i], word_of(cJSON_GetObjectItemCaseSensitive(out, names[i]))) << names[i];
    }

    const cJSON *on_state = vector_group(root_, "quarter_round_on_state_2_2_1");
    const cJSON *indices = cJSON_GetObjectItemCaseSensitive(on_state, "indices");
    State full = state_of(on_state, "state_in");
    chacha20_quarter_round(full.data(), cJSON_GetArrayItem(indices, 0)->valueint,
                           cJSON_GetArrayItem(indices, 1)->valueint,
                           cJSON_GetArrayItem(indices, 2)->valueint,
                           cJSON_GetArrayItem(indices, 3)->valueint);
    // All 16 words are compared, so a write to one of the twelve words outside the given indices
    // fails too.
    EXPECT_EQ(full, state_of(on_state, "state_out"));
}

// Checks the setup and the serialisation on their own before the whole block, so a failure shows
// which stage is wrong.
TEST_F(ChaCha20, BlockFunctionRfc8439) {
    const cJSON *group = vector_group(root_, "block_function_2_3_2");
    const Bytes key = from_hex(json_string(group, "key"));
    const Bytes nonce = from_hex(json_string(group, "nonce"));
    const std::string serialized = json_string(group, "serialized_block");

    State state{};
    chacha20_init_state(state.data(), key.data(), counter_of(group), nonce.data());
    EXPECT_EQ(state, state_of(group, "state_setup"));

    Bytes bytes(64);
    // The final state comes from the vector and not from a computation, so an error in the rounds
    // cannot affect the serialisation check.
    const State final_state = state_of(group, "state_final");
    chacha20_serialize_state(final_state.data(), bytes.data());
    EXPECT_EQ(to_hex(bytes), serialized);

    EXPECT_EQ(to_hex(keystream_block(key, counter_of(group), nonce)), serialized);
}

TEST_F(ChaCha20, EncryptionRfc8439SeparateAndInPlace) {
    const cJSON *group = vector_group(root_, "encryption_2_4_2");
    const Bytes key = from_hex(json_string(group, "key"));
    const Bytes nonce = from_hex(json_string(group, "nonce"));
    const Bytes plaintext = from_hex(json_string(group, "plaintext"));
    const std::string ciphertext = json_string(group, "ciphertext");
    const std::uint32_t counter = counter_of(group);

    Bytes out(plaintext.size());
    ASSERT_EQ(chacha20_encrypt(key.data(), counter, nonce.data(), plaintext.data(), out.data(),
                               out.size()),
              0);
    EXPECT_EQ(to_hex(out), ciphertext);

    // XOR with zeros leaves the keystream itself, which can then be compared with the vector
    // directly.
    const Bytes zeros(plaintext.size());
    Bytes keystream(plaintext.size());
    ASSERT_EQ(chacha20_encrypt(key.data(), counter, nonce.data(), zeros.data(), keystream.data(),
                               keystream.size()),
              0);
    EXPECT_EQ(to_hex(keystream), json_string(group, "keystream"));

    // Decryption is the same call; in place it gives the plaintext back.
    ASSERT_EQ(
        chacha20_encrypt(key.data(), counter, nonce.data(), out.data(), out.data(), out.size()), 0);
    EXPECT_EQ(out, plaintext);
}

// Every length around the block size: each 64-byte piece uses the next counter,
// and a final partial block uses only the head of its keystream.
TEST_F(ChaCha20, LengthsAroundBlockBoundaries) {
    const Bytes key = patterned(32);
    const Bytes nonce = patterned(12);
    // A start other than 0 shows that the caller's counter is used: bytes 0 to 63 take counter 7,
    // bytes 64 to 127 counter 8 and byte 128 counter 9.
    const std::uint32_t counter = 7;
    for (const std::size_t length : {1U, 63U, 64U, 65U, 127U, 128U, 129U}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes input = patterned(length);
        // The extra byte is a guard: it must still be 0xee after the call, or the function wrote
        // past the length.
        Bytes output(length + 1, 0xee);
        ASSERT_EQ(chacha20_encrypt(key.data(), counter, nonce.data(), input.data(), output.data(),
                                   length),
                  0);
        EXPECT_EQ(output[length], 0xee) << "byte past the length";
        for (std::size_t i = 0; i < length; ++i) {
            // The expected keystream is rebuilt for each byte: byte 64 is the first byte of the
            // block for counter 8, since 64 / 64 is 1 and 64 % 64 is 0.
            const Bytes block =
                keystream_block(key, counter + static_cast<std::uint32_t>(i / 64), nonce);
            ASSERT_EQ(output[i], input[i] ^ block[i % 64]) << "byte " << i;
        }
    }
}

// An empty text counts as success, with result 0, and leaves the whole output as it was.
TEST_F(ChaCha20, ZeroLengthWritesNothing) {
    const Bytes key = patterned(32);
    const Bytes nonce = patterned(12);
    const Bytes input = patterned(8);
    Bytes output(8, 0xee);
    EXPECT_EQ(chacha20_encrypt(key.data(), 0, nonce.data(), input.data(), output.data(), 0), 0);
    EXPECT_EQ(output, Bytes(8, 0xee));
}

// Counter 0xffffffff is the last block: a text that fits up to it is
// encrypted, one byte more is refused (the byte past the length must stay).
TEST_F(ChaCha20, LastCounterBlockAndOneByteMore) {
    const Bytes key = patterned(32);
    const Bytes nonce = patterned(12);
    struct EdgeCase {
        std::uint32_t counter;
        std::size_t length;
        int result;
    };
    // From 0xffffffff one block of 64 bytes is left, and from 0xfffffffe two blocks of 128. The
    // refused lengths, 65 and 129, would each need one more block, whose counter would wrap to 0
    // and repeat keystream.
    const EdgeCase cases[] = {
        {0xffffffff, 1, 0},  {0xffffffff, 63, 0},  {0xffffffff, 64, 0},   {0xffffffff, 65, -1},
        {0xfffffffe, 65, 0}, {0xfffffffe, 128, 0}, {0xfffffffe, 129, -1},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE("counter " + std::to_string(c.counter) + ", length " +
                     std::to_string(c.length));
        const Bytes input = patterned(c.length);
        Bytes output(c.length + 1, 0xee);
        ASSERT_EQ(chacha20_encrypt(key.data(), c.counter, nonce.data(), input.data(), output.data(),
                                   c.length),
                  c.result);
        EXPECT_EQ(output[c.length], 0xee) << "byte past the length";
        // A refused call has no ciphertext to compare, so its checks end with the result and the
        // guard byte.
        if (c.result != 0) {
            continue;
        }
        for (std::size_t i = 0; i < c.length; ++i) {
            // In the accepted cases the sum stays within 32 bits: for 128 bytes from 0xfffffffe,
            // the last byte has i / 64 = 1 and uses counter 0xffffffff.
            const auto block_counter = static_cast<std::uint32_t>(c.counter + i / 64);
            ASSERT_EQ(output[i], input[i] ^ keystream_block(key, block_counter, nonce)[i % 64])
                << "byte " << i;
        }
    }
}

}  // namespace
