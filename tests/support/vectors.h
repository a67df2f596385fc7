// Test helpers: published vector files, hex, and small fixtures.
#pragma once

#include <cjson/cJSON.h>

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
std::string to_hex(std::span<const unsigned char> bytes);
std::string lower(std::string_view text);

// True for "<program> <digits>.<digits>.<digits>\n", a --version line.
bool is_version_line(std::string_view text, std::string_view program);

// The string member `name` of `object`, or "" when absent.
std::string json_string(const cJSON *object, const char *name);

}  // namespace quorvel::test
