// The BIP-39 checksum of a mnemonic, which the library's derivation does not
// check; BIP-39 asks that a mismatch be pointed out.
#pragma once

#include <string_view>

// True when the words (single-spaced, all on the English list, 12 to 24 of
// them in steps of 3) end with the checksum of the entropy they spell.
bool mnemonic_checksum_matches(std::string_view mnemonic) noexcept;
