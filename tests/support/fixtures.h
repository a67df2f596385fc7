// Fixtures shared by the library's tests.
#pragma once

#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace quorvel::test {

// The library started for the test's duration.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(nostr_init(), NOSTR_SUCCESS); }
    void TearDown() override { nostr_cleanup(); }
};

// Started library, run inside a fresh working directory (the search writes
// "debug.log" into the current one).
class WorkingDirTest : public LibraryTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string debug_log() const;
    bool debug_log_exists() const;

  private:
    TempDir dir_;
    std::string previous_dir_;
};

// A valid private key with the given last byte.
std::array<unsigned char, 32> small_key(unsigned char value);

// True when sig is a valid BIP-340 signature of id by the event's key.
bool event_verifies(const cJSON *event, const unsigned char *private_key);

// The id the event's own members hash to, as hex.
std::string recomputed_id(const cJSON *event);

// The x-only public key of a private key (fails the test when there is none).
std::array<unsigned char, 32> public_key_of(const std::array<unsigned char, 32> &private_key);

// base64 text of bytes, and the bytes of base64 text, through the library's codec.
std::string base64_of(const std::vector<unsigned char> &bytes);
std::vector<unsigned char> base64_bytes(const std::string &text);

using DecryptFunction = int (*)(const unsigned char *, const unsigned char *, const char *, char *,
                                std::size_t);

// Decrypts payload into a buffer of output_size bytes: the text on success;
// on failure the buffer must be untouched, which this checks.
int decrypt_leaving_untouched(DecryptFunction decrypt, const unsigned char *own_key,
                              const unsigned char *peer_key, const std::string &payload,
                              std::string &plaintext, std::size_t output_size);

// A parametrized case's name that says what it tests: its index, "_", then the text's letters
// and digits, each run of anything else one "_", at most 40 characters of it. GoogleTest's own
// would print a struct's bytes.
std::string param_name(std::size_t index, std::string_view text);

// The name generator for cases whose `member` (a pointer to a text member) says what each is.
template <auto member>
struct NamedBy {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const {
        return param_name(info.index, info.param.*member);
    }
};

}  // namespace quorvel::test
