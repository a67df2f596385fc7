// One message at a time in plain words, with the search plan's shortcuts that the portable
// engine leaves out: for CPUs, and WebAssembly hosts, with no vector engine.
#include "nostr_crypto/sha256/detail.h"
#include "nostr_crypto/sha256/lanes.h"
#include "nostr_crypto/sha256/scalar_lanes.h"

namespace quorvel::sha256::detail {

constinit const Engine scalar_engine = lanes::engine<lanes::ScalarLanes>("scalar", nullptr);

}  // namespace quorvel::sha256::detail
