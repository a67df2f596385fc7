// Test helpers: published vector files, hex, and small fixtures.
#pragma once

#include <cjson/cJSON.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cjson_owner.h"

namespace quorvel::test {

std::string vectors_path(std::string_view file_name);
std::string read_file(const std::string &path);
// Parses a JSON vector file; fails the calling test when it cannot be read.
CjsonPtr load_json_vectors(std::string_view file_name);

std::vector<unsigned char> from_hex(std::string_view hex);
// 64 hex digits as the 32 bytes of a key; throws for any other length.
std::array<unsigned char, 32> bytes32_from_hex(std::string_view hex);
std::string to_hex(std::span<const unsigned char> bytes);
std::string lower(std::string_view text);
std::string upper(std::string_view text);
// The text with its last character replaced: a bech32 text whose checksum no longer holds.
std::string mistyped(std::string_view text);

// A case of a SHA-2 vector file (sha256.json, sha512.json).
struct DigestCase {
    std::string label;  // group[index] and the case's name
    std::vector<unsigned char> message;
    std::string digest;
};

// Every case of the file's four groups, the message from its hex or its repeated byte. A missing
// or empty group, or a message without its stated length, fails the calling test.
std::vector<DigestCase> load_digest_cases(std::string_view file_name);

// True for a --version output: "<program> <digits>.<digits>.<digits>\n", then
// "SHA-256 search engine: <name>\n" naming an engine this process has too.
bool is_version_line(std::string_view text, std::string_view program);

// The string member `name` of `object`, or "" when absent.
std::string json_string(const cJSON *object, const char *name);

// A row of bip340_test_vectors.csv.
struct Bip340Row {
    std::string index;
    std::vector<unsigned char> secret_key;  // empty in verification-only rows
    std::vector<unsigned char> public_key;
    std::vector<unsigned char> aux_rand;
    std::vector<unsigned char> message;
    std::vector<unsigned char> signature;
    bool valid;
};

// Every row after the header; a short row fails the calling test.
std::vector<Bip340Row> load_bip340_rows();

// Payloads of "" that nostr-tools 2.26.1 made with nip04.encrypt from the sec1 key of a NIP-44
// vector to the public key of BIP-340 vector 1's secret key: one block of sixteen 16s.
struct NostrToolsNip04 {
    std::string_view sender_seckey;
    std::string_view recipient_seckey;
    std::array<std::string_view, 2> payloads;
};
inline constexpr NostrToolsNip04 kNostrToolsNip04 = {
    "5c0c523f52a5b6fad39ed2403092df8cebc36318b39383bca6c00808626fab3a",
    "b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef",
    {"JHvaWP86qGpI5HJfJAIr4g==?iv=8PAuONMPJj0K4H54FzB3Cw==",
     "5/dSYVrjJhtsYpj96lXqJA==?iv=Rr2XbRD51r4GPOS/kZuhzQ=="}};

}  // namespace quorvel::test
