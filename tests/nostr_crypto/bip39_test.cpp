// BIP-39 over the English list: the table itself, entropy to words, the word
// check with its quirks, and the seed of texts in NFKD.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vectors.h"

namespace {

using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::load_json_vectors;
using quorvel::test::to_hex;

using Bytes = std::vector<unsigned char>;

// Turns entropy into words through mnemonic_of, puts phrases to the two word checks, and turns a
// mnemonic and passphrase into a 64-byte seed, mostly through seed_hex. The two checks differ:
// nostr_bip39_mnemonic_validate looks at the words and their number, while
// nostr_bip39_mnemonic_check also wants the right checksum. Expected values come from the vector
// files, from tables written here, or from a second call to the library whose result must agree.
// Tests of refused input fill the output with a marker first and compare it afterwards. None of
// the tests calls nostr_init or uses a fixture.
constexpr std::size_t kWords = 2048;
constexpr std::size_t kSeed = 64;
const std::string kTwelveZeroWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

// Splits on any whitespace and skips runs of it, so it is looser than the library's check, which
// takes spaces alone.
std::vector<std::string> split_words(const std::string &text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::string repeat_word(const std::string &word, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : " ") + word;
    }
    return text;
}

// A word has at most 8 letters and is followed by a space or the final null, hence 9 bytes each: 9
// * 24 + 16 = 232.
constexpr std::size_t kBuffer = 9 * 24 + 16;  // the most a mnemonic takes, with guard bytes

// The buffer starts out full of '#', so the returned text ends where the library put its null.
// EXPECT is used because ASSERT needs a function that returns void; a failure still counts against
// the calling test.
std::string mnemonic_of(const Bytes &entropy) {
    std::vector<char> buffer(kBuffer, '#');
    EXPECT_EQ(nostr_bip39_mnemonic_from_bytes(entropy.data(), entropy.size(), buffer.data()), 0);
    return buffer.data();
}

TEST(Bip39WordlistTest, IsTheEnglishListInOrder) {
    const std::vector<std::string> file_words =
        split_words(quorvel::test::read_file(quorvel::test::vectors_path("bip39_english.txt")));
    ASSERT_EQ(file_words.size(), kWords);
    ASSERT_EQ(std::size(BIP39_WORDLIST), kWords);
    for (std::size_t i = 0; i < kWords; ++i) {
        ASSERT_NE(BIP39_WORDLIST[i], nullptr) << i;
        EXPECT_EQ(BIP39_WORDLIST[i], file_words[i]) << i;
        const std::string_view word = BIP39_WORDLIST[i];
        // The limit of 8 is what kBuffer and the 9 bytes a word in WordCountFollowsEntropyLength
        // rest on.
        EXPECT_TRUE(word.size() >= 3 && word.size() <= 8) << word;
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) {
            return c >= 'a' && c <= 'z';
        })) << word;
        if (i > 0) {
            EXPECT_LT(std::string_view(BIP39_WORDLIST[i - 1]), word) << "sorted and distinct";
        }
    }
    EXPECT_STREQ(BIP39_WORDLIST[0], "abandon");
    EXPECT_STREQ(BIP39_WORDLIST[kWords - 1], "zoo");
}

TEST(Bip39Test, EnglishVectors) {
    const quorvel::CjsonPtr root = load_json_vectors("bip39_vectors.json");
    const cJSON *english = cJSON_GetObjectItemCaseSensitive(root.get(), "english");
    ASSERT_EQ(cJSON_GetArraySize(english), 24);
    const cJSON *vector = nullptr;
    cJSON_ArrayForEach(vector, english) {
        // Each vector is an array: entropy in hex, then the mnemonic, then the seed in hex.
        const Bytes entropy = from_hex(cJSON_GetStringValue(cJSON_GetArrayItem(vector, 0)));
        const std::string mnemonic = cJSON_GetStringValue(cJSON_GetArrayItem(vector, 1));
        const std::string seed_hex = cJSON_GetStringValue(cJSON_GetArrayItem(vector, 2));
        SCOPED_TRACE(mnemonic);

        EXPECT_EQ(mnemonic_of(entropy), mnemonic);
        EXPECT_EQ(nostr_bip39_mnemonic_validate(mnemonic.c_str()), 0);
        EXPECT_EQ(nostr_bip39_mnemonic_check(mnemonic.c_str()), 0);
        std::array<unsigned char, kSeed> seed{};
        ASSERT_EQ(nostr_bip39_mnemonic_to_seed(mnemonic.c_str(), "TREZOR", seed.data(), kSeed), 0);
        EXPECT_EQ(to_hex(seed), seed_hex);
    }
}

// Writes value into bits [first, first + 11) of the bytes, most significant first.
void set_word_bits(Bytes &bytes, std::size_t first, std::size_t value) {
    // Bit 0 of the loop is the top one of the 11. With first = 55 and value = 1, the first ten
    // bits are cleared and bit 65 is set: byte 8, mask 0x40.
    for (std::size_t bit = 0; bit < 11; ++bit) {
        const std::size_t at = first + bit;
        // The last of 12 words starts at bit 121 and 16 bytes end at bit 127, so its 7 high bits
        // are stored and the 4 checksum bits are dropped.
        if (at / 8 >= bytes.size()) {
            return;
        }
        const auto mask = static_cast<unsigned char>(0x80U >> at % 8);
        const bool set = (value >> (10 - bit) & 1U) != 0;
        bytes[at / 8] =
            static_cast<unsigned char>(set ? bytes[at / 8] | mask : bytes[at / 8] & ~mask);
    }
}

std::string joined(const std::vector<std::string> &words) {
    std::string text = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) {
        text += " " + words[i];
    }
    return text;
}

// Every phrase one word away from a vector's, in a middle place and in the
// last (which also holds the checksum): valid exactly when it is the phrase
// its own entropy spells.
TEST(Bip39Test, ChecksumOfEveryOneWordChange) {
    const quorvel::CjsonPtr root = load_json_vectors("bip39_vectors.json");
    // This vector has 12 words: 16 bytes of entropy are 128 bits, and 4 checksum bits make 132 =
    // 12 * 11.
    const cJSON *vector = cJSON_GetArrayItem(cJSON_GetObjectItem(root.get(), "english"), 1);
    const Bytes entropy = from_hex(cJSON_GetStringValue(cJSON_GetArrayItem(vector, 0)));
    std::vector<std::string> words =
        split_words(cJSON_GetStringValue(cJSON_GetArrayItem(vector, 1)));
    ASSERT_EQ(words.size(), 12U);
    int valid_last_words = 0;
    // Word 5 covers bits 55 to 65, all of them entropy, so a change there has to agree with the
    // checksum kept in the last word. Word 11 holds both kinds of bits.
    for (const std::size_t position : {std::size_t{5}, std::size_t{11}}) {
        const std::string kept = words[position];
        for (std::size_t index = 0; index < kWords; ++index) {
            words[position] = BIP39_WORDLIST[index];
            Bytes changed = entropy;
            set_word_bits(changed, 11 * position, index);
            const std::string text = joined(words);
            // mnemonic_of works out the checksum afresh, so the texts match when the words already
            // carry the right one. At position 11 the low 4 bits of index do not reach changed,
            // which leaves one match in each run of 16 indexes.
            const bool valid = mnemonic_of(changed) == text;
            valid_last_words += valid && position == 11 ? 1 : 0;
            ASSERT_EQ(nostr_bip39_mnemonic_check(text.c_str()), valid ? 0 : -1) << text;
        }
        // Put back so that the next position again differs from the vector in one word.
        words[position] = kept;
    }
    // The last word's 7 entropy bits pick it; its 4 checksum bits then follow.
    EXPECT_EQ(valid_last_words, 128);
    EXPECT_EQ(nostr_bip39_mnemonic_check(nullptr), -1);
    // Zero entropy ends in "about" (index 3, checksum bits 0011), so a twelfth "abandon" carries
    // the wrong checksum.
    EXPECT_EQ(nostr_bip39_mnemonic_check(repeat_word("abandon", 12).c_str()), -1);
    EXPECT_EQ(nostr_bip39_mnemonic_check(("  " + kTwelveZeroWords + " ").c_str()), 0);
    EXPECT_EQ(nostr_bip39_mnemonic_check((kTwelveZeroWords + " zoo").c_str()), -1);
}

// Every length from 16 to 32 bytes makes words; only BIP-39's counts validate.
TEST(Bip39Test, WordCountFollowsEntropyLength) {
    struct Case {
        std::size_t entropy_len;
        std::size_t words;
        bool valid;
    };
    // The counts equal (8 * n + n / 4) / 11 in integer division. For n = 18 that is (144 + 4) / 11
    // = 13, and for n = 20 it is 165 / 11 = 15. The valid flag goes by the word count, so a length
    // such as 17, which also gives 12 words, passes too.
    const Case cases[] = {
        {16, 12, true},  {17, 12, true},  {18, 13, false}, {19, 14, false}, {20, 15, true},
        {21, 15, true},  {22, 16, false}, {23, 17, false}, {24, 18, true},  {25, 18, true},
        {26, 19, false}, {27, 20, false}, {28, 21, true},  {29, 21, true},  {30, 22, false},
        {31, 23, false}, {32, 24, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entropy_len);
        const Bytes entropy(c.entropy_len, 0x5c);
        const std::string mnemonic = mnemonic_of(entropy);
        EXPECT_EQ(split_words(mnemonic).size(), c.words);
        // The + 1 is the final null: 16 bytes of entropy give 12 words and at most 108 bytes.
        EXPECT_LE(mnemonic.size() + 1, 9 * c.words);
        EXPECT_EQ(mnemonic.find("  "), std::string::npos);
        EXPECT_NE(mnemonic.front(), ' ');
        EXPECT_NE(mnemonic.back(), ' ');
        EXPECT_EQ(nostr_bip39_mnemonic_validate(mnemonic.c_str()), c.valid ? 0 : -1);
    }
}

TEST(Bip39Test, EntropyBoundaries) {
    EXPECT_EQ(mnemonic_of(Bytes(16, 0)), kTwelveZeroWords);
    // 17 bytes: the twelve words end inside the entropy, before any checksum bit.
    EXPECT_EQ(mnemonic_of(Bytes(17, 0)), repeat_word("abandon", 12));
    EXPECT_EQ(split_words(mnemonic_of(Bytes(32, 0xff))).size(), 24U);

    const std::vector<char> untouched(kBuffer, '#');
    std::vector<char> buffer = untouched;
    for (const std::size_t bad_length : {std::size_t{15}, std::size_t{33}}) {
        const Bytes entropy(bad_length, 0);
        EXPECT_EQ(nostr_bip39_mnemonic_from_bytes(entropy.data(), bad_length, buffer.data()), -1)
            << bad_length;
    }
    const Bytes entropy(16, 0);
    EXPECT_EQ(nostr_bip39_mnemonic_from_bytes(nullptr, 16, buffer.data()), -1);
    EXPECT_EQ(nostr_bip39_mnemonic_from_bytes(entropy.data(), 16, nullptr), -1);
    // The buffer is not refilled between the calls, so this covers each refused call that was
    // given it.
    EXPECT_EQ(buffer, untouched);
}

TEST(Bip39Test, ValidationSplitsOnSpacesOnly) {
    const std::string words = kTwelveZeroWords;
    const std::string first_gap = "abandon abandon";
    struct Case {
        const char *what;
        std::string text;
        bool valid;
    };
    // substr(7) starts at the space after the first "abandon", so another first word can be put
    // before it; substr(8) drops that space as well and leaves 11 words. The "wrong checksum" case
    // is accepted because this call does not look at the checksum.
    const Case cases[] = {
        {"single spaces", words, true},
        {"double spaces",
         "abandon  abandon abandon abandon abandon  abandon abandon abandon "
         "abandon abandon abandon  about",
         true},
        {"leading and trailing spaces", "   " + words + "  ", true},
        {"wrong checksum", repeat_word("abandon", 12), true},
        {"24 words", repeat_word("zoo", 24), true},
        {"tab between two words", "abandon\tabandon" + words.substr(first_gap.size()), false},
        {"newline at the end", words + "\n", false},
        {"one upper-case letter", "Abandon" + words.substr(7), false},
        {"13 words", words + " about", false},
        {"11 words", words.substr(8), false},
        {"a word not listed", "abandonn" + words.substr(7), false},
        {"empty", "", false},
        {"spaces only", "     ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nostr_bip39_mnemonic_validate(c.text.c_str()), c.valid ? 0 : -1);
    }
    EXPECT_EQ(nostr_bip39_mnemonic_validate(nullptr), -1);
}

// Only the first 1023 bytes count: a word there may be cut short, one after it is unseen.
TEST(Bip39Test, ValidationReadsTheFirst1023Bytes) {
    // resize fills with spaces, so tail starts exactly at byte offset. The twelve words take 93
    // bytes, which leaves 930 spaces before byte 1023.
    const auto padded_to = [](std::string text, std::size_t offset, const std::string &tail) {
        text.resize(offset, ' ');
        return text + tail;
    };
    // Bytes 0 to 1022 are read: "zoo" at 1023 lies wholly outside, while at 1022 its "z" becomes a
    // thirteenth word.
    EXPECT_EQ(nostr_bip39_mnemonic_validate(padded_to(kTwelveZeroWords, 1023, "zoo").c_str()), 0);
    EXPECT_EQ(nostr_bip39_mnemonic_validate(padded_to(kTwelveZeroWords, 1022, "zoo").c_str()), -1)
        << "\"z\" is seen";

    // One word short, so the tail has to supply the twelfth: from byte 1020 on, three letters are
    // still read.
    const std::string eleven = repeat_word("abandon", 11);
    EXPECT_EQ(nostr_bip39_mnemonic_validate(padded_to(eleven, 1020, "actor").c_str()), 0)
        << "\"actor\" is seen as \"act\"";
    EXPECT_EQ(nostr_bip39_mnemonic_validate(padded_to(eleven, 1020, "abandon").c_str()), -1)
        << "\"abandon\" is seen as \"aba\"";
}

TEST(Bip39Test, SeedArguments) {
    std::array<unsigned char, kSeed> from_null{};
    std::array<unsigned char, kSeed> from_empty{};
    ASSERT_EQ(
        nostr_bip39_mnemonic_to_seed(kTwelveZeroWords.c_str(), nullptr, from_null.data(), kSeed),
        0);
    ASSERT_EQ(nostr_bip39_mnemonic_to_seed(kTwelveZeroWords.c_str(), "", from_empty.data(), kSeed),
              0);
    EXPECT_EQ(from_null, from_empty);

    // The seed does not check the words: any text gives one.
    std::array<unsigned char, kSeed> unchecked{};
    EXPECT_EQ(nostr_bip39_mnemonic_to_seed("not a mnemonic", "", unchecked.data(), kSeed), 0);
    EXPECT_NE(unchecked, from_empty);

    std::array<unsigned char, kSeed> out;
    out.fill(0xee);
    const std::array<unsigned char, kSeed> untouched = out;
    // The length has to be exactly kSeed: a longer one is refused as well, not cut to 64.
    for (const std::size_t bad_length : {std::size_t{32}, std::size_t{63}, std::size_t{65}}) {
        EXPECT_EQ(
            nostr_bip39_mnemonic_to_seed(kTwelveZeroWords.c_str(), "", out.data(), bad_length), -1)
            << bad_length;
    }
    EXPECT_EQ(nostr_bip39_mnemonic_to_seed(nullptr, "", out.data(), kSeed), -1);
    EXPECT_EQ(nostr_bip39_mnemonic_to_seed(kTwelveZeroWords.c_str(), "", nullptr, kSeed), -1);
    EXPECT_EQ(out, untouched);
}

std::string seed_hex(const char *mnemonic, const char *passphrase) {
    std::array<unsigned char, kSeed> seed{};
    EXPECT_EQ(nostr_bip39_mnemonic_to_seed(mnemonic, passphrase, seed.data(), kSeed), 0);
    return to_hex(seed);
}

// Each language's mnemonics under "TREZOR"; the Japanese ones are joined by
// U+3000, which NFKD makes a space.
TEST(Bip39Test, SeedsOfEveryLanguage) {
    const quorvel::CjsonPtr root = load_json_vectors("bip39_vectors.json");
    const cJSON *language = nullptr;
    int checked = 0;
    // The root object holds one array for each language, and cJSON keeps a member's name in its
    // string field.
    cJSON_ArrayForEach(language, root.get()) {
        const cJSON *vector = nullptr;
        cJSON_ArrayForEach(vector, language) {
            const char *mnemonic = cJSON_GetStringValue(cJSON_GetArrayItem(vector, 1));
            SCOPED_TRACE(std::string(language->string) + ": " + mnemonic);
            EXPECT_EQ(seed_hex(mnemonic, "TREZOR"),
                      cJSON_GetStringValue(cJSON_GetArrayItem(vector, 2)));
            ++checked;
        }
    }
    // 288 in all. The count is needed because a loop over an empty or missing array would pass
    // without a single check.
    EXPECT_EQ(checked, 12 * 24);
}

// Japanese mnemonics under a passphrase that NFKD changes throughout: a
// squared word, half-voiced and voiced kana, an iteration mark.
TEST(Bip39Test, SeedsOfTheJapaneseVectors) {
    const quorvel::CjsonPtr root = load_json_vectors("bip39_japanese.json");
    const cJSON *vector = nullptr;
    int checked = 0;
    cJSON_ArrayForEach(vector, root.get()) {
        const std::string phrase = json_string(vector, "phrase");
        SCOPED_TRACE(phrase);
        EXPECT_EQ(seed_hex(phrase.c_str(), json_string(vector, "salt").c_str()),
                  json_string(vector, "seed"));
        ++checked;
    }
    EXPECT_EQ(checked, 24);
}

// Texts that differ only until NFKD give one seed, in the passphrase and in
// the mnemonic alike.
TEST(Bip39Test, SeedOfTheNfkdForm) {
    struct Case {
        const char *what;
        const char *given;
        const char *nfkd;
    };
    // The marks are given as U+0307 then U+0323; canonical order puts the lower combining class
    // first, 220 for the dot below before 230 for the dot above. The ligature, full-width, squared
    // and space cases are compatibility mappings, which NFD would leave as they are.
    const Case cases[] = {
        {"precomposed letters", "p\u00e4ssw\u00f6rd", "pa\u0308sswo\u0308rd"},
        {"precomposed and combining mixed", "pa\u0308ssw\u00f6rd", "pa\u0308sswo\u0308rd"},
        {"marks in canonical order", "a\u0307\u0323", "a\u0323\u0307"},
        {"ligature", "\ufb01sh", "fish"},
        {"full-width letters", "\uff34\uff32\uff25\uff3a\uff2f\uff32", "TREZOR"},
        {"angstrom sign", "\u212b", "A\u030a"},
        {"squared word", "\u334d", "\u30e1\u30fc\u30c8\u30eb"},
        {"ideographic space", "a\u3000b", "a b"},
        {"no-break space", "a\u00a0b", "a b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string nfkd_seed = seed_hex(kTwelveZeroWords.c_str(), c.nfkd);
        EXPECT_EQ(seed_hex(kTwelveZeroWords.c_str(), c.given), nfkd_seed);
        // Without this, a call that ignored the passphrase would pass the comparison above.
        EXPECT_NE(seed_hex(kTwelveZeroWords.c_str(), ""), nfkd_seed);
        EXPECT_EQ(seed_hex(c.given, "TREZOR"), seed_hex(c.nfkd, "TREZOR"));
    }
    // Text that NFKD leaves alone is hashed as it is.
    EXPECT_NE(seed_hex(kTwelveZeroWords.c_str(), "\u00e9"),
              seed_hex(kTwelveZeroWords.c_str(), "e"));
}

// Text that is not UTF-8 has no NFKD form: refused, the seed untouched.
TEST(Bip39Test, SeedRefusesTextThatIsNotUtf8) {
    struct Case {
        const char *what;
        const char *bytes;
    };
    // An overlong form spends more bytes than the value needs: 0xc0 0xaf spells "/" (0x2f) in two.
    // The surrogate bytes stand for U+D800, and the case after it for U+110000, one past the last
    // code point.
    const Case cases[] = {
        {"byte 0xff", "pass\xffword"},         {"stray continuation byte", "\x80"},
        {"overlong slash", "\xc0\xaf"},        {"overlong three-byte form", "\xe0\x80\xaf"},
        {"encoded surrogate", "\xed\xa0\x80"}, {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"sequence cut short", "\xe2\x82"},    {"sequence cut short at the end", "abandon\xc3"},
    };
    std::array<unsigned char, kSeed> seed;
    seed.fill(0xee);
    const std::array<unsigned char, kSeed> untouched = seed;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each text is tried as passphrase and then as mnemonic, with the other argument valid, so
        // the refusal comes from that text alone.
        EXPECT_EQ(
            nostr_bip39_mnemonic_to_seed(kTwelveZeroWords.c_str(), c.bytes, seed.data(), kSeed),
            -1);
        EXPECT_EQ(nostr_bip39_mnemonic_to_seed(c.bytes, "TREZOR", seed.data(), kSeed), -1);
        EXPECT_EQ(seed, untouched);
    }
}

}  // namespace
