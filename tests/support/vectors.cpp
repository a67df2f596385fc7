#include "vectors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <stdexcept>

#include "nostr_crypto/sha256/engine.h"

namespace quorvel::test {

std::string vectors_path(std::string_view file_name) {
    return std::string(QUORVEL_VECTORS_DIR) + "/" + std::string(file_name);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

CjsonPtr load_json_vectors(std::string_view file_name) {
    const std::string text = read_file(vectors_path(file_name));
    // The parsed tree has its own copies of the strings, so text may go out of scope.
    CjsonPtr root(cJSON_Parse(text.c_str()));
    if (!root) {
        throw std::runtime_error("cannot parse " + std::string(file_name));
    }
    return root;
}

// Takes either case and throws on other characters: 'b' gives 'b' - 'a' + 10 = 11.
static int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
}

// Two digits make a byte, high half first: "1f" is 1 * 16 + 15 = 31. Empty text gives no bytes,
// which the loaders rely on for absent fields.
std::vector<unsigned char> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("odd hex length");
    }
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] =
            static_cast<unsigned char>(hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1]));
    }
    return bytes;
}

std::array<unsigned char, 32> bytes32_from_hex(std::string_view hex) {
    const std::vector<unsigned char> bytes = from_hex(hex);
    std::array<unsigned char, 32> out{};
    if (bytes.size() != out.size()) {
        throw std::invalid_argument("not 32 bytes");
    }
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

std::string to_hex(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High half first, in lower case: 0xa5 becomes "a5". Text from another source may need
        // lower() before it is compared.
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0f]);
    }
    return hex;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        // The cast matters where char is signed: tolower is undefined for negative values other
        // than EOF. upper() does the same.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string mistyped(std::string_view text) {
    std::string out(text);
    out.back() = out.back() == 'q' ? 'p' : 'q';
    return out;
}

namespace {

bool is_version_number(std::string_view version) {
    int parts = 1;
    bool digit_before = false;
    for (char c : version) {
        if (c == '.') {
            if (!digit_before)
                return false;
            ++parts;
            digit_before = false;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            digit_before = true;
        } else {
            return false;
        }
    }
    return parts == 3 && digit_before;
}

// The command runs on this CPU too, so its engine is one this process has as well; which one the
// timing picks may differ from run to run.
bool is_engine_line(std::string_view line) {
    constexpr std::string_view kLead = "SHA-256 search engine: ";
    if (!line.starts_with(kLead)) {
        return false;
    }
    const std::string_view name = line.substr(kLead.size());
    for (const sha256::Implementation implementation : sha256::available_implementations()) {
        // Compares the whole rest of the line, so extra text after the name, such as a third line,
        // fails.
        if (name == sha256::implementation_name(implementation)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// "<program> <digits>.<digits>.<digits>\n" and then "SHA-256 search engine: <name>\n".
bool is_version_line(std::string_view text, std::string_view program) {
    // The size test comes before the index, and the final newline ensures that find succeeds
    // below. The 2 stands for the space and that newline.
    if (!text.starts_with(program) || !text.ends_with('\n') || text.size() < program.size() + 2 ||
        text[program.size()] != ' ') {
        return false;
    }
    const std::size_t first_end = text.find('\n');
    // For program "tool" and "tool 1.2.3\n...", first_end is 10 and the version is the 10 - 4 - 1
    // = 5 characters from index 5.
    const std::string_view version =
        text.substr(program.size() + 1, first_end - program.size() - 1);
    return is_version_number(version) &&
           is_engine_line(text.substr(first_end + 1, text.size() - first_end - 2));
}

std::string json_string(const cJSON *object, const char *name) {
    // A member that is not a string also gives "", since cJSON returns null for it as for a
    // missing one.
    const char *value = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(object, name));
    return value != nullptr ? value : "";
}

namespace {

// A message is spelled out in hex or given as one repeated byte: repeat_byte "61" with
// repeat_count 3 gives 61 61 61. The presence of a numeric repeat_count decides which.
std::vector<unsigned char> case_message(const cJSON *item) {
    const cJSON *count = cJSON_GetObjectItemCaseSensitive(item, "repeat_count");
    if (!cJSON_IsNumber(count)) {
        return from_hex(json_string(item, "msg"));
    }
    const std::vector<unsigned char> byte = from_hex(json_string(item, "repeat_byte"));
    EXPECT_EQ(byte.size(), 1u);
    // EXPECT_EQ does not stop the function, so at(0) is needed to throw on an empty repeat_byte.
    return std::vector<unsigned char>(static_cast<std::size_t>(count->valuedouble), byte.at(0));
}

// A stated length beside the message guards the loader (hex and repeat forms alike).
void expect_stated_length(const cJSON *item, std::size_t message_size) {
    const cJSON *bits = cJSON_GetObjectItemCaseSensitive(item, "len_bits");
    if (cJSON_IsNumber(bits)) {
        EXPECT_EQ(message_size * 8, static_cast<std::size_t>(bits->valuedouble));
    }
    const cJSON *bytes = cJSON_GetObjectItemCaseSensitive(item, "len_bytes");
    if (cJSON_IsNumber(bytes)) {
        EXPECT_EQ(message_size, static_cast<std::size_t>(bytes->valuedouble));
    }
}

}  // namespace

std::vector<DigestCase> load_digest_cases(std::string_view file_name) {
    constexpr std::array kGroups = {"fips180_examples", "nist_cavp_shortmsg",
                                    "nist_additional_examples", "padding_boundaries"};
    const CjsonPtr root = load_json_vectors(file_name);
    std::vector<DigestCase> cases;
    for (const char *group : kGroups) {
        const cJSON *items = cJSON_GetObjectItemCaseSensitive(root.get(), group);
        // A missing group counts as size 0, fails here and adds no cases; the groups after it are
        // still loaded.
        EXPECT_GT(cJSON_GetArraySize(items), 0) << file_name << ": " << group;
        int index = 0;
        const cJSON *item = nullptr;
        cJSON_ArrayForEach(item, items) {
            DigestCase c{std::string(group) + "[" + std::to_string(index++) + "] " +
                             json_string(item, "name"),
                         case_message(item), json_string(item, "digest")};
            // Must come before the move, which empties c.message.
            expect_stated_length(item, c.message.size());
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

namespace {

// Splits at every comma, with no regard for quotes. Empty fields in the middle are kept, but one
// after a final comma is not: "a,,b," gives three fields.
std::vector<std::string> split_csv_line(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    return fields;
}

}  // namespace

std::vector<Bip340Row> load_bip340_rows() {
    std::istringstream in(read_file(vectors_path("bip340_test_vectors.csv")));
    std::string line;
    std::getline(in, line);  // header
    std::vector<Bip340Row> rows;
    while (std::getline(in, line)) {
        const auto f = split_csv_line(line);
        // Index 6, the verdict, is the last field read, so commas in later text do no harm.
        if (f.size() < 7) {
            ADD_FAILURE() << "short row: " << line;
            continue;
        }
        // An empty secret key field becomes an empty vector, which marks a row for verification
        // only.
        rows.push_back({f[0], from_hex(f[1]), from_hex(f[2]), from_hex(f[3]), from_hex(f[4]),
                        from_hex(f[5]), f[6] == "TRUE"});
    }
    return rows;
}

}  // namespace quorvel::test
