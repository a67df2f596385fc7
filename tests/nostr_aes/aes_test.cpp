// AES-256-CBC: FIPS-197 C.3 and A.3, SP 800-38A F.2.5/F.2.6, the chaining value
// between calls, and what a call may touch.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nostr_aes/aes.h"
#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;
using Bytes = std::vector<unsigned char>;

// AES works on 16-byte blocks, and the chaining value has the same size, so this one constant
// measures both.
constexpr std::size_t kBlock = 16;

std::string iv_hex(const AES_context &ctx) {
    return to_hex(ctx.iv);
}

// The blocks of a vector array, one after the other.
Bytes joined_blocks(const cJSON *group, const char *name) {
    // A name that is not in the group makes the loop run zero times and gives an empty result.
    // SetUp's size checks turn that into a failure for the plaintext and the ciphertext.
    Bytes joined;
    const cJSON *block = nullptr;
    cJSON_ArrayForEach(block, cJSON_GetObjectItemCaseSensitive(group, name)) {
        const Bytes bytes = from_hex(cJSON_GetStringValue(block));
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    return joined;
}

// Holds the four-block CBC vectors as flat byte strings, so that a test can pass them to one call,
// cut them at a block boundary or take a single block by its offset.
class Sp80038aVectors : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = load_json_vectors("aes256.json");
        const cJSON *group = cJSON_GetObjectItemCaseSensitive(root_.get(), "sp800_38a_f2_5_f2_6");
        key_ = from_hex(json_string(group, "key"));
        iv_ = from_hex(json_string(group, "iv"));
        plaintext_ = joined_blocks(group, "plaintext_blocks");
        ciphertext_ = joined_blocks(group, "ciphertext_blocks");
        cipher_inputs_ = joined_blocks(group, "encrypt_input_blocks_generated");
        inverse_outputs_ = joined_blocks(group, "decrypt_output_blocks_generated");
        // Four blocks are 64 bytes. A fatal failure here keeps the test body from running, so the
        // tests can take offsets and last blocks without checking sizes again.
        ASSERT_EQ(plaintext_.size(), 4 * kBlock);
        ASSERT_EQ(ciphertext_.size(), plaintext_.size());
    }

    // Each call builds a new context at the vector's IV. The tests need this because encrypting or
    // decrypting moves the chaining value on, so a used context no longer starts at the beginning
    // of the stream.
    AES_context context() const {
        AES_context ctx;
        AES_init_ctx_iv(&ctx, key_.data(), iv_.data());
        return ctx;
    }

    // Needs at least 16 bytes, since span's last() has no defined result on a shorter range.
    std::string last_block_hex(const Bytes &bytes) const {
        return to_hex(std::span(bytes).last(kBlock));
    }

    quorvel::CjsonPtr root_;
    Bytes key_, iv_, plaintext_, ciphertext_, cipher_inputs_, inverse_outputs_;
};

// CBC XORs the chaining value into the block before the cipher. XOR with zeros changes nothing, so
// a single-block cipher vector can be checked through the CBC calls.
TEST(Aes, Fips197C3SingleBlockWithZeroIv) {
    const quorvel::CjsonPtr root = load_json_vectors("aes256.json");
    const cJSON *c3 = cJSON_GetObjectItemCaseSensitive(root.get(), "fips197_c3");
    const Bytes key = from_hex(json_string(c3, "key"));
    const std::string plaintext = json_string(c3, "plaintext");
    const std::string ciphertext = json_string(c3, "ciphertext");
    const std::array<std::uint8_t, kBlock> zero_iv{};

    AES_context ctx;
    AES_init_ctx_iv(&ctx, key.data(), zero_iv.data());
    Bytes block = from_hex(plaintext);
    AES_CBC_encrypt_buffer(&ctx, block.data(), block.size());
    EXPECT_EQ(to_hex(block), ciphertext);

    // Encrypting left the ciphertext block as the chaining value. Without this reset, decryption
    // would XOR its output with that block instead of zeros and not give the plaintext.
    AES_ctx_set_iv(&ctx, zero_iv.data());
    AES_CBC_decrypt_buffer(&ctx, block.data(), block.size());
    EXPECT_EQ(to_hex(block), plaintext);
}

// The schedule is 60 words of 4 bytes, 240 bytes in all. It is compared once as a whole and once
// word by word, so that a mismatch names the first wrong word.
TEST(Aes, KeyExpansionGivesFips197A3Schedule) {
    const quorvel::CjsonPtr root = load_json_vectors("aes256.json");
    const cJSON *a3 = cJSON_GetObjectItemCaseSensitive(root.get(), "fips197_a3_key_expansion");
    const Bytes key = from_hex(json_string(a3, "key"));
    const std::string schedule = json_string(a3, "round_keys_240_bytes");

    std::array<std::uint8_t, 240> round_keys{};
    KeyExpansion(round_keys.data(), key.data());
    EXPECT_EQ(to_hex(round_keys), schedule);
    const cJSON *words = cJSON_GetObjectItemCaseSensitive(a3, "w");
    ASSERT_EQ(cJSON_GetArraySize(words), 60);
    for (int i = 0; i < 60; ++i) {
        // Word i takes bytes 4i to 4i + 3: word 8 starts at byte 32, just after the key's own 32
        // bytes, and word 59 ends at byte 239.
        const auto offset = static_cast<std::size_t>(4 * i);
        EXPECT_EQ(to_hex(std::span(round_keys).subspan(offset, 4)),
                  cJSON_GetStringValue(cJSON_GetArrayItem(words, i)))
            << "w[" << i << "]";
    }

    // The plain init computes the same schedule and leaves the chaining value alone.
    AES_context ctx;
    // The marker has to be written before the init call, as the context starts uninitialised and
    // the later comparison needs a known value.
    std::fill(std::begin(ctx.iv), std::end(ctx.iv), std::uint8_t{0xa5});
    AES_init_ctx(&ctx, key.data());
    EXPECT_EQ(to_hex(ctx.round_keys), schedule);
    EXPECT_EQ(iv_hex(ctx), to_hex(Bytes(kBlock, 0xa5)));
}

TEST_F(Sp80038aVectors, EncryptsAndDecryptsFourBlocks) {
    AES_context ctx = context();
    Bytes buffer = plaintext_;
    AES_CBC_encrypt_buffer(&ctx, buffer.data(), buffer.size());
    EXPECT_EQ(to_hex(buffer), to_hex(ciphertext_));
    // In CBC the last ciphertext block is what the next block would be chained to, so it must be
    // left in the context.
    EXPECT_EQ(iv_hex(ctx), last_block_hex(ciphertext_));

    ctx = context();
    // The buffer now holds the ciphertext and is overwritten in place, so the context must keep
    // each ciphertext block for the next XOR before that block is lost.
    AES_CBC_decrypt_buffer(&ctx, buffer.data(), buffer.size());
    EXPECT_EQ(to_hex(buffer), to_hex(plaintext_));
    EXPECT_EQ(iv_hex(ctx), last_block_hex(ciphertext_)) << "last ciphertext block of the input";
}

// With a zero chaining value one CBC block is the bare cipher, so the
// intermediate blocks check Cipher and InvCipher on their own.
TEST_F(Sp80038aVectors, BareCipherAndInverseCipherBlocks) {
    const std::array<std::uint8_t, kBlock> zero_iv{};
    for (std::size_t offset = 0; offset < ciphertext_.size(); offset += kBlock) {
        SCOPED_TRACE("block " + std::to_string(offset / kBlock));
        AES_context ctx;
        AES_init_ctx_iv(&ctx, key_.data(), zero_iv.data());
        Bytes block(cipher_inputs_.begin() + static_cast<std::ptrdiff_t>(offset),
                    cipher_inputs_.begin() + static_cast<std::ptrdiff_t>(offset + kBlock));
        AES_CBC_encrypt_buffer(&ctx, block.data(), kBlock);
        EXPECT_EQ(to_hex(block), to_hex(std::span(ciphertext_).subspan(offset, kBlock)));

        AES_ctx_set_iv(&ctx, zero_iv.data());
        AES_CBC_decrypt_buffer(&ctx, block.data(), kBlock);
        // This is the inverse cipher's output before any chaining, so it is compared with the
        // intermediate block and not with the plaintext.
        EXPECT_EQ(to_hex(block), to_hex(std::span(inverse_outputs_).subspan(offset, kBlock)));
    }
}

// A stream cut into pieces, at every block boundary, gives the same bytes and
// chaining value as one call.
TEST_F(Sp80038aVectors, SuccessiveCallsContinueTheStream) {
    // The cuts are 0, 16, 32, 48 and 64. The first and the last make one of the two calls empty,
    // which must not disturb the chain.
    for (std::size_t cut = 0; cut <= plaintext_.size(); cut += kBlock) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        AES_context ctx = context();
        Bytes buffer = plaintext_;
        AES_CBC_encrypt_buffer(&ctx, buffer.data(), cut);
        AES_CBC_encrypt_buffer(&ctx, buffer.data() + cut, buffer.size() - cut);
        EXPECT_EQ(to_hex(buffer), to_hex(ciphertext_));
        EXPECT_EQ(iv_hex(ctx), last_block_hex(ciphertext_));

        ctx = context();
        AES_CBC_decrypt_buffer(&ctx, buffer.data(), cut);
        // The first piece is already plaintext in the buffer, so the ciphertext block this call
        // chains from can come only from the context.
        AES_CBC_decrypt_buffer(&ctx, buffer.data() + cut, buffer.size() - cut);
        EXPECT_EQ(to_hex(buffer), to_hex(plaintext_));
        EXPECT_EQ(iv_hex(ctx), last_block_hex(ciphertext_));
    }
}

// Decrypting with the same context after the IV is set again shows that the key schedule survives
// both the encryption and the change of IV.
TEST_F(Sp80038aVectors, SetIvReplacesTheChainingValue) {
    AES_context ctx = context();
    Bytes buffer = plaintext_;
    AES_CBC_encrypt_buffer(&ctx, buffer.data(), buffer.size());
    AES_ctx_set_iv(&ctx, iv_.data());
    EXPECT_EQ(iv_hex(ctx), to_hex(iv_));
    AES_CBC_decrypt_buffer(&ctx, buffer.data(), buffer.size());
    EXPECT_EQ(to_hex(buffer), to_hex(plaintext_));
}

// Only whole blocks are processed; nothing past the given length is touched.
TEST_F(Sp80038aVectors, PartialTailAndBytesBeyondTheLengthStayAsTheyWere) {
    // 21 bytes are one whole block and 5 bytes of a second, so only bytes 0 to 15 may change.
    const std::size_t length = kBlock + 5;
    // Both functions run on the plaintext. What decrypting it yields does not matter here, only
    // which bytes change.
    for (const auto operation : {AES_CBC_encrypt_buffer, AES_CBC_decrypt_buffer}) {
        AES_context ctx = context();
        Bytes buffer = plaintext_;
        operation(&ctx, buffer.data(), length);
        AES_context reference = context();
        Bytes expected = plaintext_;
        // The reference call gets exactly one block. Comparing all 64 bytes then covers the 5-byte
        // tail as well as the two blocks beyond the length.
        operation(&reference, expected.data(), kBlock);
        EXPECT_EQ(to_hex(buffer), to_hex(expected));
        EXPECT_EQ(iv_hex(ctx), iv_hex(reference));

        AES_context untouched = context();
        Bytes same = plaintext_;
        operation(&untouched, same.data(), 0);
        EXPECT_EQ(same, plaintext_);
        EXPECT_EQ(iv_hex(untouched), to_hex(iv_));
    }
}

}  // namespace
