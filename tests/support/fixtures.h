// Fixtures shared by the library's tests.
#pragma once

#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <string>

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

}  // namespace quorvel::test
