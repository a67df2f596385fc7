// Key texts: input classification, the private and public key decoders, hex,
// bech32 round trips under arbitrary prefixes, and the NIP-19 entity decoders
// on the text and on the input's bytes as a checksummed TLV payload.
#include <quorvel.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "nostr_crypto/bech32.h"

namespace {

using quorvel::fuzz::ByteReader;
using quorvel::fuzz::Key;
using quorvel::fuzz::MarkedBuffer;
using quorvel::fuzz::require;

std::string lower(std::string text) {
    // The unsigned char parameter keeps bytes from 0x80 up in the range std::tolower accepts; a
    // negative char would be undefined behaviour.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool all_hex(std::string_view text) {
    // Empty text passes, so a caller that needs digits must check the length itself.
    return std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

Key key_of(const MarkedBuffer &buffer) {
    Key key{};
    // The cast is there because data() has no const form; the buffer is only read. It must hold at
    // least 32 bytes.
    std::memcpy(key.data(), const_cast<MarkedBuffer &>(buffer).data(), key.size());
    return key;
}

// Words are split at spaces only, in the first 1023 characters.
std::size_t word_count(std::string_view text) {
    text = text.substr(0, 1023);
    std::size_t words = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A word is counted at its first character, so leading, trailing and repeated spaces add
        // nothing: " a  b " gives 2. A tab or newline is part of a word.
        if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ')) {
            ++words;
        }
    }
    return words;
}

// Models the classifier's precedence: the nsec prefix first, then 64 hex digits, then the word
// count. Each require compares both ways, so a missed type fails just like a wrongly reported one.
void check_classification(const std::string &text) {
    const int type = nostr_detect_input_type(text.c_str());
    require(type >= NOSTR_INPUT_UNKNOWN && type <= NOSTR_INPUT_NSEC, "input type in range");
    // At least one character must follow the prefix, and the prefix must be in one case: "nsec1"
    // alone and "Nsec1x" both fall through to the later rules.
    const bool nsec = text.size() > 5 && (text.starts_with("nsec1") || text.starts_with("NSEC1"));
    require((type == NOSTR_INPUT_NSEC) == nsec, "nsec classification");
    const bool hex = !nsec && text.size() == 64 && all_hex(text);
    require((type == NOSTR_INPUT_HEX) == hex, "hex classification");
    const std::size_t words = word_count(text);
    // Only the number of words counts here, not whether they are listed or form a valid mnemonic
    // length: 13 arbitrary words are still classed as a mnemonic.
    require((type == NOSTR_INPUT_MNEMONIC) == (!nsec && !hex && words >= 12 && words <= 24),
            "mnemonic classification");
}

// A decoded private key is valid and survives nsec encoding and decoding.
void check_private_key(const std::string &text) {
    MarkedBuffer key(32);
    const int status = nostr_decode_nsec(text.c_str(), key.data());
    require(status == NOSTR_SUCCESS || status == NOSTR_ERROR_INVALID_INPUT ||
                status == NOSTR_ERROR_CRYPTO_FAILED,
            "decode_nsec status");
    if (status != NOSTR_SUCCESS) {
        return;
    }
    const Key decoded = key_of(key);
    require(nostr_ec_private_key_verify(decoded.data()) == 0, "decoded key is valid");
    const int type = nostr_detect_input_type(text.c_str());
    // The decoder takes plain hex as well as nsec text. For hex the expected bytes are known from
    // the digits, which may be upper case, so the text is lowered before comparing.
    if (type == NOSTR_INPUT_HEX) {
        require(quorvel::fuzz::to_hex(decoded.data(), decoded.size()) == lower(text),
                "hex key decodes to its digits");
    }
    // The text is 63 characters: a prefix of 4 plus the 59 that check_bech32 expects after any
    // prefix. With its terminator it fits in 65.
    char nsec[64 + 1];
    require(nostr_key_to_bech32(decoded.data(), "nsec", nsec) == NOSTR_SUCCESS, "nsec encode");
    Key again{};
    require(nostr_decode_nsec(nsec, again.data()) == NOSTR_SUCCESS && again == decoded,
            "nsec round trip");
}

void check_public_key(const std::string &text) {
    MarkedBuffer key(32);
    const int status = nostr_decode_npub(text.c_str(), key.data());
    // Unlike the nsec decoder, this one is held to a plain 0 or -1.
    require(status == 0 || status == -1, "decode_npub status");
    if (status != 0) {
        return;
    }
    const Key decoded = key_of(key);
    char npub[64 + 1];
    require(nostr_key_to_bech32(decoded.data(), "npub", npub) == NOSTR_SUCCESS, "npub encode");
    Key again{};
    require(nostr_decode_npub(npub, again.data()) == 0 && again == decoded, "npub round trip");
}

void check_hex(const std::string &text, std::size_t wanted) {
    MarkedBuffer bytes(wanted);
    const int status = nostr_hex_to_bytes(text.c_str(), bytes.data(), wanted);
    require(status == 0 || status == -1, "hex status");
    if (status == 0) {
        // This also proves the length: to_hex returns exactly 2 * wanted digits, so accepting a
        // longer or shorter text would fail the comparison.
        require(quorvel::fuzz::to_hex(bytes.data(), wanted) == lower(text), "hex round trip");
    } else if (text.size() != 2 * wanted) {
        // Only a wrong length promises an untouched buffer. With the right length and a bad digit,
        // nothing is asserted about bytes written before that digit.
        require(bytes.untouched(), "hex of the wrong length writes nothing");
    }
}

// Any key under any prefix: refused untouched, or written and read back.
void check_bech32(const Key &key, const std::string &prefix) {
    // Beyond the prefix come the separator (1), 32 bytes as 5-bit groups (52), the checksum (6)
    // and the terminator (1), 60 in all. The block has no slack, so one character more is an
    // overrun.
    MarkedBuffer text(prefix.size() + 60);
    const int status = nostr_key_to_bech32(key.data(), prefix.c_str(), text.chars());
    // Printable ASCII without space or upper case. An empty prefix passes too, so it must be
    // accepted and give a text of 59 characters.
    const bool encodable = std::ranges::all_of(
        prefix, [](unsigned char c) { return c >= 33 && c <= 126 && !(c >= 'A' && c <= 'Z'); });
    if (!encodable) {
        require(status == NOSTR_ERROR_CRYPTO_FAILED && text.untouched(), "bad prefix refused");
        return;
    }
    require(status == NOSTR_SUCCESS, "encodable prefix accepted");
    const std::string_view written(text.chars());
    require(written.size() == prefix.size() + 59, "bech32 length");
    Key decoded{};
    std::size_t decoded_len = 0;
    require(quorvel::bech32_decode(written, prefix, decoded, decoded_len) == 1 &&
                decoded_len == decoded.size() && decoded == key,
            "bech32 round trip");
}

constexpr unsigned char kRecordMarker = 0xA5;

template <typename Record>
bool all_marked(const Record &record) {
    // Looks at the raw bytes, padding included, which works because the caller set the whole
    // record with memset.
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    return std::all_of(bytes, bytes + sizeof record,
                       [](unsigned char b) { return b == kRecordMarker; });
}

bool entity_status(int status) {
    return status == NOSTR_SUCCESS || status == NOSTR_ERROR_INVALID_INPUT ||
           status == NOSTR_ERROR_NIP19_CHECKSUM || status == NOSTR_ERROR_NIP19_PREFIX ||
           status == NOSTR_ERROR_NIP19_TLV;
}

// A note holds 32 bytes and nothing else, so it has one text in each case.
void check_note(const std::string &text) {
    MarkedBuffer id(32);
    const int status = nostr_note_decode(text.c_str(), id.data());
    require(entity_status(status), "note decode status");
    if (status != NOSTR_SUCCESS) {
        require(id.untouched(), "failed note decode writes nothing");
        return;
    }
    MarkedBuffer written(NOSTR_NIP19_MAX_TEXT + 1);
    require(nostr_note_encode(id.data(), written.chars(), written.size()) == NOSTR_SUCCESS &&
                written.chars() == lower(text),
            "note re-encodes to its text");
}

// What decodes encodes again, no longer (unknown, repeated and reordered
// entries are dropped or put in order), and decodes to the same record.
template <typename Record>
void check_entity(const std::string &text, int (*decode)(const char *, Record *),
                  int (*encode)(const Record *, char *, std::size_t)) {
    Record record;
    // The marker fills padding and whatever the decoder leaves alone. back gets the same fill, so
    // the memcmp below compares equal bytes there; without either memset it would read
    // indeterminate ones.
    std::memset(&record, kRecordMarker, sizeof record);
    const int status = decode(text.c_str(), &record);
    require(entity_status(status), "entity decode status");
    if (status != NOSTR_SUCCESS) {
        require(all_marked(record), "failed entity decode writes nothing");
        return;
    }
    require(text.size() <= NOSTR_NIP19_MAX_TEXT, "decoded text within the limit");
    MarkedBuffer written(NOSTR_NIP19_MAX_TEXT + 1);
    require(encode(&record, written.chars(), written.size()) == NOSTR_SUCCESS,
            "decoded entity encodes");
    const std::string again(written.chars());
    // Together with the limit above, this keeps the second decode within the accepted text length.
    require(again.size() <= text.size(), "re-encoded entity no longer");
    Record back;
    std::memset(&back, kRecordMarker, sizeof back);
    require(decode(again.c_str(), &back) == NOSTR_SUCCESS &&
                std::memcmp(&back, &record, sizeof record) == 0,
            "entity round trip");
}

void check_entities(const std::string &text) {
    // The text goes to all four decoders whatever its prefix, so one that suits a single decoder
    // also tests the status and output rules of the others.
    check_note(text);
    check_entity(text, nostr_nprofile_decode, nostr_nprofile_encode);
    check_entity(text, nostr_nevent_decode, nostr_nevent_encode);
    check_entity(text, nostr_naddr_decode, nostr_naddr_encode);
}

// Random text rarely has a valid checksum; the input's bytes under one do
// reach the TLV reader.
void check_entity_payload(const std::uint8_t *data, std::size_t size) {
    constexpr std::string_view kPrefixes[] = {"note", "nprofile", "nevent", "naddr"};
    // The first byte picks the prefix and also stays in the payload: 0x05 picks "nprofile" (5 % 4
    // is 1) and is the first payload byte as well. Empty input has no such byte and takes "note".
    const std::string_view prefix = kPrefixes[size == 0 ? 0 : data[0] % 4];
    const std::span<const unsigned char> payload(data, size);
    // One character more than the text length, for the terminator, which pop_back then drops.
    std::string text(quorvel::bech32_text_length(prefix.size(), payload.size()) + 1, '\0');
    quorvel::bech32_encode(prefix, payload, text.data());
    text.pop_back();
    check_entities(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::start_library();
    const std::string whole(reinterpret_cast<const char *>(data), size);
    // Cut at the first NUL so that the models here see the same text as the C functions, which
    // stop there.
    const std::string text = whole.substr(0, whole.find('\0'));
    check_classification(text);
    check_private_key(text);
    check_public_key(text);
    check_entities(text);
    check_entity_payload(data, size);

    ByteReader reader(data, size);
    // Gives 0 to 39, so the usual 32 is among the sizes tried.
    const std::size_t wanted = reader.byte() % 40;
    check_hex(text, wanted);
    // An even number of characters now has the matching size, so only its digits decide. An odd
    // one is refused: 5 characters give 2 bytes, which need 4.
    check_hex(text, text.size() / 2);

    Key key{};
    const std::vector<unsigned char> key_bytes = reader.bytes(key.size());
    // A short input leaves the rest of the key zero. The reader began again at byte 0, so the
    // prefix starts at byte 33, after the size byte and the 32 key bytes.
    std::ranges::copy(key_bytes, key.begin());
    check_bech32(key, reader.rest_as_text());
    return 0;
}
