/*
 * Forces the search onto each available SHA-256 engine in turn and checks that the public name
 * follows, then puts back the engine that was in use.
 */
#include <gtest/gtest.h>
#include <quorvel.h>

#include <string>

#include "nostr_crypto/sha256_engine.h"

namespace {

using quorvel::sha256::Implementation;

// The name reports the engine the search really runs, forced or chosen.
TEST(SearchEngineName, NamesTheEngineInUse) {
    const Implementation saved = quorvel::sha256::search_engine().implementation;
    // Read before anything is forced here; the loop must find this name among the available
    // engines.
    const std::string chosen = nostr_search_engine_name();
    bool listed = false;
    for (const Implementation implementation : quorvel::sha256::available_implementations()) {
        listed = listed || chosen == quorvel::sha256::implementation_name(implementation);
        ASSERT_TRUE(quorvel::sha256::force_search_engine(implementation));
        EXPECT_STREQ(nostr_search_engine_name(),
                     quorvel::sha256::implementation_name(implementation));
    }
    EXPECT_TRUE(listed) << chosen;
    quorvel::sha256::force_search_engine(saved);
}

}  // namespace
