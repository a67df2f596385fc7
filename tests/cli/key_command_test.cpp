// quorvel-key as a shell user runs it: input on stdin or from a file, one
// result on stdout, "Error: " lines on stderr, exit status 0 or 1.
#include <gtest/gtest.h>
#include <quorvel.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nip19.h"
#include "process.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::test::bech32_text;
using quorvel::test::expect_refused;
using quorvel::test::from_hex;
using quorvel::test::joined;
using quorvel::test::json_string;
using quorvel::test::mistyped;
using quorvel::test::ProcessResult;
using quorvel::test::TempDir;
using quorvel::test::tlv;
using quorvel::test::tlv_text;
using quorvel::test::upper;

// Called with an argument list and, where the command reads stdin, the input text. The
// ProcessResult it returns keeps exit status, stdout and stderr apart, so a test can pin each of
// them separately.
constexpr quorvel::test::Command run_key(QUORVEL_KEY_PATH);

// A successful run's one line of JSON, parsed.
CjsonPtr json_result(const ProcessResult &result) {
    // These are EXPECT checks because gtest's ASSERT macros need a function that returns void.
    // After a failed check the function still returns what it parsed, and that is a null pointer
    // if the output was not JSON.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Together with the newline count below, this proves that the output is one line and nothing
    // follows it. cJSON_Parse alone would not notice, since it stops at the end of the object and
    // ignores any text after it.
    EXPECT_TRUE(result.out.ends_with("}\n")) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    CjsonPtr object(cJSON_Parse(result.out.c_str()));
    EXPECT_TRUE(cJSON_IsObject(object.get())) << result.out;
    return object;
}

// Gives the exact bytes of a key pair line, so comparing against it also pins the member order and
// the absence of spaces. The values go in without JSON escaping, which works because hex and
// bech32 text hold no quotes or backslashes.
std::string key_pair_line(const std::string &seckey, const std::string &nsec,
                          const std::string &pubkey, const std::string &npub) {
    // The raw literals carry the quotes around each value: the first one ends in an opening quote,
    // and the next begins with the closing one. A seckey of ab would start the line as
    // {"seckey":"ab","nsec":" and so on.
    return R"({"seckey":")" + seckey + R"(","nsec":")" + nsec + R"(","pubkey":")" + pubkey +
           R"(","npub":")" + npub + "\"}\n";
}

// One key in both spellings. The type serves twice: as the argument of encode and as the "type"
// value that decode has to print.
struct Nip19Case {
    std::string type;
    std::string hex;
    std::string bech32;
};

// Keeps the order of the vector file, which matters because several tests take at(0) and rely on
// it being an npub.
std::vector<Nip19Case> nip19_cases() {
    std::vector<Nip19Case> cases;
    const CjsonPtr root = quorvel::test::load_json_vectors("nip19_keys.json");
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cases")) {
        // The strings are copied into the case here, because item points into the tree that root
        // owns and that tree is gone once the function returns.
        cases.push_back(
            {json_string(item, "type"), json_string(item, "hex"), json_string(item, "bech32")});
    }
    return cases;
}

struct Nip06Case {
    std::string mnemonic;
    std::string seckey;
    std::string nsec;
    std::string pubkey;
    std::string npub;

    // The line that both derive and decrypt must print for this key, newline included.
    std::string pair_line() const { return key_pair_line(seckey, nsec, pubkey, npub); }
};

// The file calls the keys private_key and public_key, while the program prints seckey and pubkey;
// the mapping happens here and nowhere else. The initialiser is positional, so its order has to
// follow the fields of Nip06Case.
std::vector<Nip06Case> nip06_cases() {
    std::vector<Nip06Case> cases;
    const CjsonPtr root = quorvel::test::load_json_vectors("nip06_vectors.json");
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cases")) {
        cases.push_back({json_string(item, "mnemonic"), json_string(item, "private_key"),
                         json_string(item, "nsec"), json_string(item, "public_key"),
                         json_string(item, "npub")});
    }
    return cases;
}

// The line is built from the same members text that encode is later given, so the two directions
// are checked against one source. Without the "type" member the text is still a complete input for
// encode, as the command's argument already names the type.
struct EntityCase {
    std::string type;
    std::string bech32;
    std::string line;        // what decode prints
    std::string members;     // the object's members after "type", as encode reads them
    bool encoded_elsewhere;  // false: written by hand, in another entry order
};

// Adds the quotes and nothing more. Text holding a quote, a backslash or a control character would
// need escaping first, so vector data passed through here has to be free of them.
std::string quoted(const std::string &text) {
    return "\"" + text + "\"";
}

// An entity without relays gives [], not an absent member, because decode prints "relays" even
// when the list is empty. The order of the relays is kept, as the comparison is byte for byte.
std::string relays_json(const cJSON *data) {
    std::string list;
    for (const std::string &relay : quorvel::test::entity_relays(data)) {
        // The list is empty only before the first relay, since quoted adds at least its two quotes
        // even for an empty relay. Two relays a and b therefore give ["a","b"], with no comma at
        // either end.
        list += list.empty() ? "" : ",";
        list += quoted(relay);
    }
    return "[" + list + "]";
}

// An empty string stands for "no kind", which keeps it apart from kind 0, written as "0".
// EntityMembers uses that difference to decide whether a nevent has the member at all.
std::string kind_json(const cJSON *data) {
    const std::optional<std::uint32_t> kind = quorvel::test::entity_kind(data);
    return kind ? std::to_string(*kind) : "";
}

// The members in the order decode prints them, from the vector's data.
std::string EntityMembers(const std::string &type, const cJSON *data) {
    // For a note the vector's data is itself the hex string. For the other types it is an object
    // whose members are looked up by name.
    if (type == "note") {
        return R"("hex":)" + quoted(cJSON_GetStringValue(data));
    }
    if (type == "nprofile") {
        return R"("pubkey":)" + quoted(json_string(data, "pubkey")) + R"(,"relays":)" +
               relays_json(data);
    }
    // Author and kind are optional in a nevent and drop out together with their leading comma when
    // absent. The relays member stays either way, so an event with an id alone ends in
    // "relays":[].
    if (type == "nevent") {
        const std::string author = json_string(data, "author");
        const std::string kind = kind_json(data);
        // Each conditional needs its own parentheses, because + binds tighter than ?: and would
        // otherwise take the whole text so far as part of the condition.
        return R"("id":)" + quoted(json_string(data, "id")) + R"(,"relays":)" + relays_json(data) +
               (author.empty() ? "" : R"(,"author":)" + quoted(author)) +
               (kind.empty() ? "" : R"(,"kind":)" + kind);
    }
    // Whatever type is left is treated as an naddr. Here kind is not optional, and it comes before
    // relays, whereas a nevent has it last; swapping the two would break the byte comparison.
    return R"("identifier":)" + quoted(json_string(data, "identifier")) + R"(,"pubkey":)" +
           quoted(json_string(data, "pubkey")) + R"(,"kind":)" + kind_json(data) + R"(,"relays":)" +
           relays_json(data);
}

// Keeps the order of the vectors. Other tests pick entries by position: 0 is a note, 2 an
// nprofile, 4 a nevent and 6 an naddr, so reordering the vectors would feed those tests the wrong
// type.
std::vector<EntityCase> entity_cases() {
    std::vector<EntityCase> cases;
    // Naming the data member directly in the loop header keeps a returned temporary alive for the
    // whole loop, and with it the JSON that v.data points to. Going through a function that
    // returns a reference would not do so before C++23.
    for (const quorvel::test::EntityVector &v : quorvel::test::load_entity_vectors().all) {
        const std::string members = EntityMembers(v.type, v.data);
        cases.push_back({v.type, v.bech32, R"({"type":)" + quoted(v.type) + "," + members + "}\n",
                         members, v.encoded_elsewhere});
    }
    return cases;
}

// The x-only public key of a private key, from libsecp256k1 itself.
std::string xonly_of(const std::string &seckey_hex) {
    // Computed without the program under test, so a public key it derives wrongly cannot agree
    // with this one by sharing the same mistake.
    secp256k1_context *ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    const std::vector<unsigned char> seckey = from_hex(seckey_hex);
    secp256k1_keypair keypair;
    secp256k1_xonly_pubkey pubkey;
    std::array<unsigned char, 32> bytes{};
    // The order of the chain matters. The length comes first because libsecp256k1 reads 32 bytes
    // from the pointer whatever the vector holds, and each later call reads what the one before it
    // filled in. A key of zero, or one at or above the group order, fails at keypair creation.
    const bool made = seckey.size() == 32 &&
                      secp256k1_keypair_create(ctx, &keypair, seckey.data()) == 1 &&
                      secp256k1_keypair_xonly_pub(ctx, &pubkey, nullptr, &keypair) == 1 &&
                      secp256k1_xonly_pubkey_serialize(ctx, bytes.data(), &pubkey) == 1;
    // The context is released before the result is chosen, so the failing path frees it as well.
    // Failure gives an empty string, which cannot equal a key of 64 digits, so the caller's
    // comparison reports it.
    secp256k1_context_destroy(ctx);
    return made ? quorvel::test::to_hex(bytes) : "";
}

// Both directions of every published key text, with the input spelled as a
// user may type it.
TEST(KeyCommandTest, EncodesAndDecodesTheNip19Vectors) {
    for (const Nip19Case &c : nip19_cases()) {
        SCOPED_TRACE(c.bech32);
        // The bare digits, the newline a shell adds, upper case, and blanks around the key with a
        // Windows line end. All four have to give the same lower-case bech32 text.
        for (const std::string &hex : {c.hex, c.hex + "\n", upper(c.hex), " \t" + c.hex + "\r\n"}) {
            const ProcessResult encoded = run_key({"encode", c.type}, hex);
            EXPECT_EQ(encoded.exit_status, 0);
            EXPECT_EQ(encoded.err, "");
            EXPECT_EQ(encoded.out, c.bech32 + "\n");
        }
        // Bech32 may be written wholly in upper case but not in mixed case, so both of these are
        // valid. The hex comes back in lower case from either.
        for (const std::string &text : {c.bech32 + "\n", upper(c.bech32)}) {
            const ProcessResult decoded = run_key({"decode"}, text);
            EXPECT_EQ(decoded.exit_status, 0);
            EXPECT_EQ(decoded.err, "");
            EXPECT_EQ(decoded.out, R"({"type":")" + c.type + R"(","hex":")" + c.hex + "\"}\n");
        }
        // A nostr: URI names a public thing only.
        const ProcessResult uri = run_key({"decode"}, "nostr:" + c.bech32);
        // The refusal depends on the type and not on the text, since the same nsec was decoded
        // just above without the prefix.
        if (c.type == "nsec") {
            expect_refused(uri, "A nostr: URI may not hold an nsec");
        } else {
            EXPECT_EQ(uri.out, R"({"type":")" + c.type + R"(","hex":")" + c.hex + "\"}\n");
        }
    }
}

TEST(KeyCommandTest, PublicKeyOfTheNip06VectorsFromStdinOrFile) {
    // The directory lives for the whole test, and its one key file is overwritten for each vector.
    const TempDir dir;
    for (const Nip06Case &c : nip06_cases()) {
        SCOPED_TRACE(c.nsec);
        const std::string expected =
            R"({"pubkey":")" + c.pubkey + R"(","npub":")" + c.npub + "\"}\n";
        // Hex and nsec spellings of one private key, in either case and with or without a newline.
        // The output does not say which form was read, so a single expected line covers all five.
        for (const std::string &key :
             {c.seckey, c.nsec, c.nsec + "\n", upper(c.seckey) + "\n", upper(c.nsec)}) {
            const ProcessResult result = run_key({"public"}, key);
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, expected);
        }
        quorvel::test::write_private_file(dir.file("key"), c.nsec + "\n");
        // No stdin is passed, so a right answer can come only from the file. It ends in a newline,
        // which must be dropped as it is for stdin.
        const ProcessResult from_file = run_key({"public", "--file", dir.file("key")});
        EXPECT_EQ(from_file.out, expected);
        EXPECT_EQ(from_file.exit_status, 0);
    }
}

// Any spacing between the words gives the seed of single spaces, as BIP-39 hashes them.
TEST(KeyCommandTest, DerivesTheNip06Vectors) {
    for (const Nip06Case &c : nip06_cases()) {
        SCOPED_TRACE(c.mnemonic);
        std::string spaced = c.mnemonic;
        // Every single space becomes a newline, and the third input also gets blanks at both ends.
        // BIP-39 hashes the mnemonic as text, so if the program passed on these separators as they
        // are, the seed and every key after it would differ.
        std::replace(spaced.begin(), spaced.end(), ' ', '\n');
        for (const std::string &input : {c.mnemonic, c.mnemonic + "\n", "  " + spaced + " \n"}) {
            const ProcessResult result = run_key({"derive"}, input);
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, c.pair_line());
        }
        // Naming account 0 has to match leaving the option out, which pins 0 as the default.
        const ProcessResult account_zero = run_key({"derive", "--account", "0"}, c.mnemonic);
        EXPECT_EQ(account_zero.out, c.pair_line());
    }
}

TEST(KeyCommandTest, AnotherAccountIsAnotherConsistentKeyPair) {
    // The vectors give no keys for account 1, so the pair is checked against itself: the private
    // key must differ from account 0's, the public key must follow from it, and the nsec must
    // decode back to it.
    const Nip06Case c = nip06_cases().at(0);
    const CjsonPtr pair = json_result(run_key({"derive", "--account", "1"}, c.mnemonic));
    const std::string seckey = json_string(pair.get(), "seckey");
    EXPECT_NE(seckey, c.seckey);
    EXPECT_EQ(json_string(pair.get(), "pubkey"), xonly_of(seckey));
    const CjsonPtr nsec = json_result(run_key({"decode"}, json_string(pair.get(), "nsec")));
    EXPECT_EQ(json_string(nsec.get(), "hex"), seckey);
}

// A mnemonic of listed words whose checksum is wrong still derives (the
// library's own check passes it), but the user is told.
TEST(KeyCommandTest, WarnsOfAWrongChecksum) {
    // The mnemonic is cut just after its last space, so the new word takes the old one's place and
    // the count of words stays valid. Only the checksum is then wrong.
    const Nip06Case c = nip06_cases().at(0);
    // Its last word carries the checksum; "abandon" (index 0) breaks this one's.
    const std::string wrong = c.mnemonic.substr(0, c.mnemonic.rfind(' ') + 1) + "abandon";
    // The library derives the same mnemonic directly, and its keys are the reference for what the
    // command prints. The ASSERT on that call also shows that the library accepts the bad
    // checksum.
    std::array<unsigned char, 32> seckey{};
    std::array<unsigned char, 32> pubkey{};
    ASSERT_EQ(nostr_init(), NOSTR_SUCCESS);
    ASSERT_EQ(nostr_derive_keys_from_mnemonic(wrong.c_str(), 0, seckey.data(), pubkey.data()),
              NOSTR_SUCCESS);
    // The library is needed only for the reference keys; the command runs as a process of its own
    // and does its own setup.
    nostr_cleanup();

    const ProcessResult result = run_key({"derive"}, wrong);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "Warning: Mnemonic checksum does not match; check the words\n");
    // Parsed here rather than by json_result, which would fail this run because it requires an
    // empty stderr and the warning is printed there.
    const CjsonPtr pair(cJSON_Parse(result.out.c_str()));
    EXPECT_EQ(json_string(pair.get(), "seckey"), quorvel::test::to_hex(seckey));
    EXPECT_EQ(json_string(pair.get(), "pubkey"), quorvel::test::to_hex(pubkey));
}

// Ties the four texts of a pair together: the public key is recomputed from the private one, and
// both bech32 forms are made again from the hex. Encoding goes through the program itself, so this
// relies on the NIP-19 vector test to show that encode is right.
void expect_consistent_pair(const cJSON *pair) {
    const std::string seckey = json_string(pair, "seckey");
    const std::string pubkey = json_string(pair, "pubkey");
    EXPECT_EQ(pubkey, xonly_of(seckey));
    EXPECT_EQ(run_key({"encode", "nsec"}, seckey).out, json_string(pair, "nsec") + "\n");
    EXPECT_EQ(run_key({"encode", "npub"}, pubkey).out, json_string(pair, "npub") + "\n");
}

TEST(KeyCommandTest, GeneratesFreshConsistentKeyPairs) {
    const CjsonPtr first = json_result(run_key({"generate"}));
    const CjsonPtr second = json_result(run_key({"generate"}));
    // The count shows that a plain generate prints the key pair and no further member. With
    // --mnemonic the object grows to six.
    EXPECT_EQ(cJSON_GetArraySize(first.get()), 4);
    expect_consistent_pair(first.get());
    // Two runs giving the same key would mean that generation is not drawing fresh randomness. An
    // equal pair by chance is out of the question with keys of 256 bits.
    EXPECT_NE(json_string(first.get(), "seckey"), json_string(second.get(), "seckey"));
}

TEST(KeyCommandTest, GeneratedMnemonicDerivesItsKeyPair) {
    // Account 0 is the default path, and 7 shows that generate derives with the account it was
    // given; if it ignored the option, the derive run below would print another pair.
    for (const std::string account : {"0", "7"}) {
        SCOPED_TRACE(account);
        const CjsonPtr pair =
            json_result(run_key({"generate", "--mnemonic", "--account", account}));
        const std::string mnemonic = json_string(pair.get(), "mnemonic");
        // Eleven single spaces separate twelve words.
        EXPECT_EQ(std::count(mnemonic.begin(), mnemonic.end(), ' '), 11) << mnemonic;
        expect_consistent_pair(pair.get());

        // The printed mnemonic is fed back to derive. An empty stderr matters here, because a
        // mnemonic generated with a wrong checksum would still derive the same keys and would show
        // only as a warning.
        const ProcessResult derived = run_key({"derive", "--account", account}, mnemonic);
        EXPECT_EQ(derived.err, "");
        EXPECT_EQ(
            derived.out,
            key_pair_line(json_string(pair.get(), "seckey"), json_string(pair.get(), "nsec"),
                          json_string(pair.get(), "pubkey"), json_string(pair.get(), "npub")));
    }
}

// Each pattern mine takes, for yourself or for someone else's key; the tweak it prints for the
// owner combines, through tweak, into the very key pair found.
TEST(KeyCommandTest, MinesKeysOfEachPatternForYouOrAnother) {
    const Nip06Case owner = nip06_cases().at(0);
    const struct {
        std::vector<std::string> args;
        int zero_bits;
        std::string npub_start;
    } cases[] = {
        {{"mine", "--pow", "12", "--threads", "2"}, 12, "npub1qq"},
        {{"mine", "--prefix", "MU", "--threads", "1"}, 0, "npub1mu"},
        {{"mine", "--pow", "7", "--prefix", "qr"}, 7, "npub1qr"},
    };
    for (const auto &c : cases) {
        for (const bool for_owner : {false, true}) {
            std::vector<std::string> args = c.args;
            if (for_owner) {
                args.insert(args.end(), {"--for", owner.npub});
            }
            SCOPED_TRACE(::testing::PrintToString(args));
            const CjsonPtr found = json_result(run_key(args));
            const std::string pubkey = json_string(found.get(), "pubkey");
            const auto bytes = from_hex(pubkey);
            EXPECT_GE(nostr_leading_zero_bits(bytes.data()), c.zero_bits);
            EXPECT_TRUE(json_string(found.get(), "npub").starts_with(c.npub_start));
            EXPECT_EQ(run_key({"encode", "npub"}, pubkey).out,
                      json_string(found.get(), "npub") + "\n");
            if (!for_owner) {
                EXPECT_EQ(cJSON_GetArraySize(found.get()), 4);
                expect_consistent_pair(found.get());
                continue;
            }
            EXPECT_EQ(cJSON_GetArraySize(found.get()), 3);
            const CjsonPtr combined = json_result(
                run_key({"tweak", "--tweak", json_string(found.get(), "tweak")}, owner.nsec));
            EXPECT_EQ(json_string(combined.get(), "pubkey"), pubkey);
            expect_consistent_pair(combined.get());
        }
    }
}

// One run that must fail. An input of nullopt means that no text is given at all, which a test can
// thus tell apart from an empty text, and the message is written without the "Error: " that
// precedes it on stderr.
struct ErrorCase {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string message;
};

TEST(KeyCommandTest, ReportsEachErrorOnOneLine) {
    const std::string valid_hex = nip19_cases().at(0).hex;
    const std::string group_order =
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";
    const std::vector<ErrorCase> cases = {
        {{},
         std::nullopt,
         "Missing command (generate, public, derive, encode, decode, encrypt, decrypt, mine or "
         "tweak)"},
        {{"sign"}, std::nullopt, "Unknown command 'sign'"},
        {{"encode"},
         valid_hex,
         "encode needs a type (nsec, npub, note, nprofile, nevent or naddr)"},
        {{"encode", "nrelay"},
         valid_hex,
         "Unknown type 'nrelay' (nsec, npub, note, nprofile, nevent or naddr)"},
        {{"encode", "NOTE"},
         valid_hex,
         "Unknown type 'NOTE' (nsec, npub, note, nprofile, nevent or naddr)"},
        {{"public", "nsec1abc"}, valid_hex, "Unexpected argument '…'"},
        {{"public", "--account", "1"}, valid_hex, "Option '--account' does not apply to 'public'"},
        {{"generate", "--file", "x"}, std::nullopt, "Option '--file' does not apply to 'generate'"},
        {{"decode", "--mnemonic"}, "x", "Option '--mnemonic' does not apply to 'decode'"},
        {{"public", "--file"}, std::nullopt, "Option '--file' needs a value"},
        {{"generate", "--account", "1"}, std::nullopt, "Option '--account' needs '--mnemonic'"},
        {{"derive", "--account", "-1"}, "x", "account must be a whole number from 0 to 2147483647"},
        {{"derive", "--account", "2147483648"},
         "x",
         "account must be a whole number from 0 to 2147483647"},
        {{"derive", "--account", "1x"}, "x", "account must be a whole number from 0 to 2147483647"},
        {{"public"}, std::nullopt, "No input received"},
        {{"public"}, " \n\t\n", "No input received"},
        {{"public"}, std::string(4097, 'a'), "Input too large (max 4096 bytes)"},
        {{"public"}, "nsec1", "Invalid private key format"},
        {{"public"}, valid_hex.substr(1), "Invalid private key format"},
        {{"public"}, nip19_cases().at(0).bech32, "Invalid private key format"},
        {{"public"},
         "nsec1" + upper(nip06_cases().at(0).nsec.substr(5)),
         "Invalid private key format"},
        {{"decode"}, "Npub1" + nip06_cases().at(0).npub.substr(5), "Invalid public key format"},
        {{"public"}, std::string(64, '0'), "Private key out of range"},
        {{"public"}, group_order, "Private key out of range"},
        {{"derive"},
         "leader monkey parrot",
         "Invalid mnemonic (12, 15, 18, 21 or 24 words of the BIP-39 English list)"},
        {{"derive"},
         "Leader monkey parrot ring guide accident before fence cannon height naive bean",
         "Invalid mnemonic (12, 15, 18, 21 or 24 words of the BIP-39 English list)"},
        {{"encode", "nsec"}, valid_hex + "0", "Expected 64 hex digits"},
        {{"encode", "npub"}, "g" + valid_hex.substr(1), "Expected 64 hex digits"},
        {{"encode", "nsec"}, group_order, "Private key out of range"},
        {{"encode", "npub"}, std::string(64, '0'), "Public key is not on the curve"},
        {{"decode"}, valid_hex, "Expected an nsec, npub, note, nprofile, nevent or naddr"},
        // A hex key that opens with letters: none of them is shown.
        {{"decode"},
         "fadecab" + valid_hex.substr(7),
         "Expected an nsec, npub, note, nprofile, nevent or naddr"},
        {{"decode"}, "npub1" + std::string(58, 'q'), "Invalid npub: bad checksum"},
        {{"decode"}, "nsec1" + std::string(58, 'q'), "Invalid nsec: bad checksum"},
        {{"mine"}, std::nullopt, "mine needs --pow, --prefix or both"},
        {{"mine", "--threads", "2"}, std::nullopt, "mine needs --pow, --prefix or both"},
        {{"mine", "--prefix", "ab"},
         std::nullopt,
         "The prefix holds 'b', which bech32 has no letter for (it has no b, i, o or 1)"},
        {{"mine", "--prefix", "AcIq"},
         std::nullopt,
         "The prefix holds 'I', which bech32 has no letter for (it has no b, i, o or 1)"},
        {{"mine", "--prefix", "qo"},
         std::nullopt,
         "The prefix holds 'o', which bech32 has no letter for (it has no b, i, o or 1)"},
        {{"mine", "--prefix", "x1"},
         std::nullopt,
         "The prefix holds '1', which bech32 has no letter for (it has no b, i, o or 1)"},
        {{"mine", "--prefix", "q\t"},
         std::nullopt,
         "The prefix holds byte 0x09, which bech32 has no letter for"},
        {{"mine", "--prefix", std::string(53, 'q')},
         std::nullopt,
         "The prefix has 53 letters; an npub has 52 after \"npub1\""},
        {{"mine", "--prefix", std::string(51, 'q') + "p"},
         std::nullopt,
         "No npub begins \"npub1" + std::string(51, 'q') + "p\""},
        {{"mine", "--pow", "6", "--prefix", "QS"},
         std::nullopt,
         "No npub with 6 leading zero bits begins \"npub1qs\""},
        {{"mine", "--pow", "0"}, std::nullopt, "pow must be a whole number from 1 to 256"},
        {{"mine", "--pow", "257"}, std::nullopt, "pow must be a whole number from 1 to 256"},
        {{"mine", "--pow", "+8"}, std::nullopt, "pow must be a whole number from 1 to 256"},
        {{"mine", "--pow", "8.0"}, std::nullopt, "pow must be a whole number from 1 to 256"},
        {{"mine", "--pow", "8", "--threads", "0"},
         std::nullopt,
         "threads must be a whole number from 1 to 1024"},
        {{"mine", "--pow", "8", "--threads", "two"},
         std::nullopt,
         "threads must be a whole number from 1 to 1024"},
        {{"mine", "--pow", "8", "--timeout", "1e3"},
         std::nullopt,
         "timeout must be a whole number from 1 to 2147483647"},
        {{"mine", "--pow", "8", "--timeout", " 5"},
         std::nullopt,
         "timeout must be a whole number from 1 to 2147483647"},
        {{"mine", "--pow", "8", "--for", "npub1abc"},
         std::nullopt,
         "Invalid public key format (expected 64 hex digits or an npub)"},
        {{"mine", "--pow", "8", "--for", std::string(64, '0')},
         std::nullopt,
         "Invalid public key: no point of the curve has that x coordinate"},
        {{"mine", "--pow", "8", "--file", "x"},
         std::nullopt,
         "Option '--file' does not apply to 'mine'"},
        {{"public", "--pow", "8"}, valid_hex, "Option '--pow' does not apply to 'public'"},
        {{"tweak"}, valid_hex, "tweak needs --tweak, as mine printed it"},
        {{"tweak", "--tweak", valid_hex + ":3"},
         valid_hex,
         "Expected a tweak of 64 hex digits, with ':1' or ':2' after them or nothing"},
        {{"tweak", "--tweak", valid_hex.substr(1)},
         valid_hex,
         "Expected a tweak of 64 hex digits, with ':1' or ':2' after them or nothing"},
        {{"tweak", "--tweak", valid_hex}, "nsec1", "Invalid private key format"},
        {{"tweak", "--tweak", group_order}, valid_hex, "The tweak does not combine with this key"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " < " + c.input.value_or("(none)"));
        expect_refused(run_key(c.args, c.input), c.message);
    }
}

// The input has to be one that the command accepts, since the NUL test first runs it unchanged.
struct TextCase {
    std::vector<std::string> args;
    std::string valid_input;
};

// The same text with a NUL byte at each place a C function would cut it.
std::vector<std::string> with_nul_bytes(const std::string &text) {
    using namespace std::string_literals;
    // The s suffix is what keeps the NUL bytes: it takes the length from the literal, while a
    // plain "\0" turned into a std::string would stop at the first NUL and be empty. From the text
    // abcd the variants include a NUL before a, after d, after d with more text behind it, and
    // between b and c.
    return {"\0"s,
            "\0"s + text,
            text + "\0"s,
            text + "\0\n"s,
            text + "\0garbage"s,
            text + "\0 x"s,
            text.substr(0, text.size() / 2) + "\0"s + text.substr(text.size() / 2),
            " \0 "s + text + "\n"s};
}

// Every command that reads a key text or mnemonic refuses a NUL byte anywhere
// in it, from stdin or a file, though the text around it is valid.
TEST(KeyCommandTest, RefusesInputHoldingANulByte) {
    const Nip19Case npub = nip19_cases().at(0);
    const std::vector<EntityCase> entities = entity_cases();
    const Nip06Case pair = nip06_cases().at(0);
    // Covers hex, nsec, mnemonic, bech32 and JSON inputs, because a NUL check in just one of those
    // parsers would leave the rest reading a shortened text. The encode cases must use a line of
    // their own type, hence the fixed positions in entities.
    const std::vector<TextCase> cases = {
        {{"public"}, pair.seckey},
        {{"public"}, pair.nsec},
        {{"derive"}, pair.mnemonic},
        {{"derive", "--account", "1"}, pair.mnemonic},
        {{"encode", "nsec"}, pair.seckey},
        {{"encode", "npub"}, pair.pubkey},
        {{"decode"}, pair.nsec},
        {{"decode"}, npub.bech32},
        {{"decode"}, entities.at(2).bech32},
        {{"encode", "nprofile"}, entities.at(2).line},
        {{"encode", "note"}, entities.at(0).line},
    };
    const TempDir dir;
    const std::string path = dir.file("input");
    for (const TextCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " < " + c.valid_input);
        // The unchanged text is run first. If it were refused too, the refusals below would prove
        // nothing about the NUL byte.
        const ProcessResult valid = run_key(c.args, c.valid_input);
        EXPECT_EQ(valid.exit_status, 0) << valid.err;
        for (const std::string &input : with_nul_bytes(c.valid_input)) {
            SCOPED_TRACE(::testing::PrintToString(input));
            // The message for stdin says "Input", while the one for a file names its path. The
            // same bytes go both ways, so the two readers are held to the same rule.
            expect_refused(run_key(c.args, input), "Input holds a NUL byte");
            quorvel::test::write_private_file(path, input);
            // The options are added to a copy, because c.args is used again for the next variant.
            std::vector<std::string> from_file = c.args;
            from_file.insert(from_file.end(), {"--file", path});
            expect_refused(run_key(from_file), "File '" + path + "' holds a NUL byte");
        }
    }
}

// ---- NIP-19 entities ----------------------------------------------------------

// Decode prints each vector's object, from either letter case; encode reads
// it back (with or without its type, members in another order) and prints
// the vector's text.
TEST(KeyCommandTest, DecodesAndEncodesTheEntityVectors) {
    const std::vector<EntityCase> cases = entity_cases();
    // Stops the test if vectors are lost. A loop over an empty or shortened list would otherwise
    // pass without checking what is gone.
    ASSERT_EQ(cases.size(), 10U);
    for (const EntityCase &c : cases) {
        SCOPED_TRACE(c.bech32);
        // The nostr: prefix is accepted in either case as well. Unlike the key vectors, these hold
        // no nsec, so the URI form is good for all of them.
        for (const std::string &text :
             {c.bech32 + "\n", upper(c.bech32), "nostr:" + c.bech32, "NOSTR:" + upper(c.bech32)}) {
            const ProcessResult decoded = run_key({"decode"}, text);
            EXPECT_EQ(decoded.exit_status, 0);
            EXPECT_EQ(decoded.err, "");
            EXPECT_EQ(decoded.out, c.line);
        }
        // A text whose entries stand in another order decodes to the same object, but encode
        // writes its own order and could not reproduce it, so such vectors are checked in one
        // direction only.
        if (!c.encoded_elsewhere) {
            continue;
        }
        // The object as decode prints it, the same without its type, and the type moved to the end
        // with blanks around the object. Encode must find members by name and not by place to give
        // one text for all three.
        std::vector<std::string> inputs = {
            c.line, "{" + c.members + "}",
            " {" + c.members + R"(,"type":)" + quoted(c.type) + "}\n"};
        if (c.type == "note") {
            // A note may also be given as bare hex. In "hex":"ab…" the colon is at index 5, so
            // adding 2 skips it and the opening quote, and taking 64 characters leaves out the
            // closing quote.
            inputs.push_back(c.members.substr(c.members.find(':') + 2, 64) + "\n");
        }
        for (const std::string &input : inputs) {
            SCOPED_TRACE(input);
            const ProcessResult encoded = run_key({"encode", c.type}, input);
            EXPECT_EQ(encoded.exit_status, 0);
            EXPECT_EQ(encoded.err, "");
            EXPECT_EQ(encoded.out, c.bech32 + "\n");
        }
    }
}

using Bytes = std::vector<unsigned char>;

// Each fault of an entity text is named in the one error line.
TEST(KeyCommandTest, NamesWhatIsWrongWithAnEntityText) {
    const std::vector<EntityCase> vectors = entity_cases();
    const Bytes key = from_hex("3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d");
    const Bytes kind = {0, 0, 0, 1};
    const Nip06Case pair = nip06_cases().at(0);
    std::string mixed = vectors.at(4).bech32;
    mixed[7] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[7])));
    const std::string long_identifier(255, 'i');
    Bytes long_payload = joined({tlv(3, kind), tlv(2, key), tlv_text(0, long_identifier)});
    while (long_payload.size() < 3200) {
        long_payload = joined({long_payload, tlv_text(9, long_identifier)});
    }
    const std::vector<ErrorCase> cases = {
        {{"decode"}, mistyped(vectors.at(2).bech32), "Invalid nprofile: bad checksum"},
        {{"decode"}, mistyped(pair.npub), "Invalid npub: bad checksum"},
        {{"decode"}, upper(mistyped(pair.npub)), "Invalid npub: bad checksum"},
        {{"decode"}, mistyped(pair.nsec), "Invalid nsec: bad checksum"},
        {{"public"}, upper(mistyped(pair.nsec)), "Invalid nsec: bad checksum"},
        {{"decode"}, vectors.at(0).bech32.substr(0, 62) + "x", "Invalid note: bad checksum"},
        {{"decode"}, mixed, "Invalid nevent: not bech32 text"},
        {{"decode"}, "naddr1b" + vectors.at(6).bech32.substr(7), "Invalid naddr: not bech32 text"},
        {{"decode"},
         bech32_text("nrelay", tlv_text(0, "wss://r")),
         "Unknown prefix 'nrelay' (nsec, npub, note, nprofile, nevent or naddr)"},
        {{"decode"},
         bech32_text("nprofile", tlv_text(1, "wss://r")),
         "Invalid nprofile: malformed TLV"},
        {{"decode"}, bech32_text("nevent", tlv(0, Bytes(31, 1))), "Invalid nevent: malformed TLV"},
        {{"decode"},
         bech32_text("naddr", joined({tlv(2, key), tlv_text(0, "d")})),
         "Invalid naddr: malformed TLV"},
        {{"decode"},
         bech32_text("nprofile", joined({tlv(0, key), Bytes{1, 9, 'w'}})),
         "Invalid nprofile: malformed TLV"},
        {{"decode"}, bech32_text("note", Bytes(33, 1)), "Invalid note: not a 32-byte event id"},
        {{"decode"},
         bech32_text("naddr", long_payload),
         "Invalid naddr: longer than 5000 characters"},
        {{"decode"},
         bech32_text("nprofile", joined({tlv_text(1, "wss://\xff"), tlv(0, key)})),
         "Invalid nprofile: a relay is not UTF-8 text"},
        {{"decode"},
         bech32_text("naddr", joined({tlv(3, kind), tlv(2, key), tlv_text(0, "\xc3(")})),
         "Invalid naddr: the identifier is not UTF-8 text"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.input.value_or(""));
        expect_refused(run_key(c.args, c.input), c.message);
    }
}

// What encode refuses in an object, each named in the one error line.
TEST(KeyCommandTest, NamesWhatIsWrongWithAnEntityObject) {
    // The quotes are part of this string, so it can be put straight into an object. Cases that
    // need bare digits cut them out: substr(1, 64) is the whole key, and substr(1, 63) is one
    // digit short.
    const std::string key = R"("3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d")";
    const std::string pubkey = R"("pubkey":)" + key;
    // Builds a relays member of a given count and length: relays(2, 3) gives
    // "relays":["rrr","rrr"]. The limits on count, on length and on the total text can so be
    // exceeded one at a time.
    const auto relays = [](std::size_t count, std::size_t length) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i) {
            list += i == 0 ? "\"" : ",\"";
            list += std::string(length, 'r') + "\"";
        }
        return R"("relays":[)" + list + "]";
    };
    // A fragment without braces that ends in a comma, ready for a kind to follow. The case that
    // leaves the kind out has to cut that comma off again to stay valid JSON.
    const std::string naddr = R"("identifier":"d",)" + pubkey + ",";
    // The kinds are chosen to catch a narrowing before the range check: cut to 16 bits, 65536 and
    // 4294967296 become 0 and 4294967295 becomes 65535, and -0.5 truncates to 0. Twelve relays of
    // 255 bytes each break no limit of their own, but with the pubkey they make 12 × 257 + 34 =
    // 3118 bytes, or 4989 characters, and the prefix "nprofile1" and the six checksum characters
    // bring that to 5004.
    const std::vector<ErrorCase> cases = {
        {{"encode", "nprofile"},
         "{" + pubkey + R"(,"type":"nevent"})",
         R"(Member 'type' is not "nprofile")"},
        {{"encode", "nevent"},
         R"({"type":1,"id":)" + key + "}",
         R"(Member 'type' is not "nevent")"},
        {{"encode", "nprofile"},
         "{" + pubkey + R"(,"relay":[]})",
         "Unknown nprofile member 'relay'"},
        {{"encode", "nprofile"}, "{" + pubkey + R"(,"kind":1})", "Unknown nprofile member 'kind'"},
        {{"encode", "note"}, R"({"id":)" + key + "}", "Unknown note member 'id'"},
        {{"encode", "nprofile"}, "{" + pubkey + "," + pubkey + "}", "Member 'pubkey' given twice"},
        {{"encode", "nprofile"}, R"({"relays":[]})", "Missing member 'pubkey'"},
        {{"encode", "nevent"}, "{" + pubkey + "}", "Unknown nevent member 'pubkey'"},
        {{"encode", "nevent"}, R"({"relays":[]})", "Missing member 'id'"},
        {{"encode", "naddr"}, "{" + pubkey + R"(,"kind":1})", "Missing member 'identifier'"},
        {{"encode", "naddr"}, R"({"identifier":"d","kind":1})", "Missing member 'pubkey'"},
        {{"encode", "naddr"},
         "{" + naddr.substr(0, naddr.size() - 1) + "}",
         "Missing member 'kind'"},
        {{"encode", "nprofile"}, R"({"pubkey":"3bf0"})", "Member 'pubkey' must be 64 hex digits"},
        {{"encode", "nevent"},
         R"({"id":)" + key + R"(,"author":1})",
         "Member 'author' must be 64 hex digits"},
        {{"encode", "note"}, R"({"hex":"00"})", "Member 'hex' must be 64 hex digits"},
        {{"encode", "note"}, key.substr(1, 63), "Expected a JSON object or 64 hex digits"},
        {{"encode", "nprofile"}, key.substr(1, 64), "Expected a JSON object"},
        {{"encode", "nprofile"}, "{" + pubkey + "} x", "Expected a JSON object"},
        {{"encode", "naddr"},
         "{" + naddr + R"("kind":-1})",
         "Member 'kind' must be a whole number from 0 to 65535"},
        {{"encode", "naddr"},
         "{" + naddr + R"("kind":4294967296})",
         "Member 'kind' must be a whole number from 0 to 65535"},
        {{"encode", "naddr"},
         "{" + naddr + R"("kind":65536})",
         "Member 'kind' must be a whole number from 0 to 65535"},
        {{"encode", "naddr"},
         "{" + naddr + R"("kind":4294967295})",
         "Member 'kind' must be a whole number from 0 to 65535"},
        {{"encode", "nevent"},
         R"({"id":)" + key + R"(,"kind":65536})",
         "Member 'kind' must be a whole number from 0 to 65535"},
        {{"encode", "nevent"},
         R"({"id":)" + key + R"(,"kind":-0.5})",
         "Member 'kind' must be a whole number from 0 to 65535"},
        {{"encode", "nevent"},
         R"({"id":)" + key + R"(,"kind":1.5})",
         "Member 'kind' must be a whole number from 0 to 65535"},
        {{"encode", "nevent"},
         R"({"id":)" + key + R"(,"kind":"1"})",
         "Member 'kind' must be a whole number from 0 to 65535"},
        {{"encode", "nprofile"},
         "{" + pubkey + R"(,"relays":"wss://r"})",
         "Member 'relays' must be an array"},
        {{"encode", "nprofile"},
         "{" + pubkey + "," + relays(17, 5) + "}",
         "Member 'relays' holds more than 16 relays"},
        {{"encode", "nprofile"},
         "{" + pubkey + "," + relays(1, 256) + "}",
         "Each relay must be UTF-8 text of at most 255 bytes"},
        {{"encode", "nprofile"},
         "{" + pubkey + R"(,"relays":[1]})",
         "Each relay must be UTF-8 text of at most 255 bytes"},
        {{"encode", "nprofile"},
         "{" + pubkey + ",\"relays\":[\"\xff\"]}",
         "Each relay must be UTF-8 text of at most 255 bytes"},
        {{"encode", "naddr"},
         "{" + pubkey + R"(,"kind":1,"identifier":")" + std::string(256, 'd') + "\"}",
         "Member 'identifier' must be UTF-8 text of at most 255 bytes"},
        {{"encode", "nprofile"},
         "{" + pubkey + R"(,"relays":["wss://a\u0000b"]})",
         "Input holds a \\u0000 (NUL) character"},
        {{"encode", "nprofile"},
         "{" + pubkey + "," + relays(12, 255) + "}",
         "The nprofile text would be longer than 5000 characters"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " < " + c.input.value_or(""));
        expect_refused(run_key(c.args, c.input), c.message);
    }
    // A backslash before the escape makes it text, not a NUL: the relay is
    // the seven characters \u0000.
    const ProcessResult escaped =
        run_key({"encode", "nprofile"}, "{" + pubkey + R"(,"relays":["\\u0000"]})");
    EXPECT_EQ(escaped.exit_status, 0) << escaped.err;
    // The round trip shows that the backslash survived as text, since decode must escape it again
    // to print the same JSON. The output of encode is passed on with its newline, as a shell pipe
    // would do.
    EXPECT_EQ(run_key({"decode"}, escaped.out).out, R"({"type":"nprofile",)" + pubkey +
                                                        R"(,"relays":["\\u0000"]})"
                                                        "\n");
    // The largest kind is still taken.
    const std::string last_kind = R"({"type":"naddr",)" + naddr + R"("kind":65535,"relays":[]})";
    // This line is spelled exactly as decode prints it, with the type first and an empty relays
    // list, so the round trip can be compared as a whole string.
    const ProcessResult largest = run_key({"encode", "naddr"}, last_kind);
    EXPECT_EQ(largest.exit_status, 0) << largest.err;
    EXPECT_EQ(run_key({"decode"}, largest.out).out, last_kind + "\n");
}

// ---- BIP-39 passphrases ----------------------------------------------------

constexpr std::uint32_t kHardened = 0x80000000;

// The NIP-06 private key of a seed through the library's public BIP-32 functions.
std::string nip06_key_of_seed(const std::vector<unsigned char> &seed, std::uint32_t account) {
    // Starts from the seed, so the program's own handling of mnemonic and passphrase plays no part
    // in the result. The caller must have called nostr_init before. The path is
    // m/44'/1237'/account'/0/0, where an apostrophe means that the top bit is set: account 7
    // becomes 0x80000007, and the last two steps are not hardened.
    nostr_bip32_key master{};
    nostr_bip32_key key{};
    const std::array<std::uint32_t, 5> path = {kHardened | 44, kHardened | 1237,
                                               kHardened | account, 0, 0};
    // These two library calls return 0 on success. A failure is recorded, but the function goes
    // on, and the zeroed structs keep what it returns defined.
    EXPECT_EQ(nostr_bip32_key_from_seed(seed.data(), seed.size(), &master), 0);
    EXPECT_EQ(nostr_bip32_derive_path(&master, path.data(), path.size(), &key), 0);
    return quorvel::test::to_hex(key.private_key);
}

ProcessResult derive_with(const TempDir &dir, const std::string &passphrase,
                          const std::string &mnemonic, const std::string &account = "0") {
    // The passphrase has a file of its own because stdin already carries the mnemonic. Each call
    // overwrites the same file, so calls that share a directory have to run one after the other.
    quorvel::test::write_private_file(dir.file("passphrase"), passphrase);
    return run_key({"derive", "--account", account, "--passphrase-file", dir.file("passphrase")},
                   mnemonic);
}

// An empty passphrase file, or one holding only a newline, derives what
// the library's own NIP-06 derivation does: the published vectors, and any
// other account.
TEST(KeyCommandTest, EmptyPassphraseDerivesAsWithout) {
    const TempDir dir;
    for (const Nip06Case &c : nip06_cases()) {
        SCOPED_TRACE(c.mnemonic);
        // BIP-39 salts its hash with the word "mnemonic" followed by the passphrase, so an empty
        // passphrase gives the same seed as none. The published keys therefore still apply.
        for (const std::string &passphrase : {std::string(), std::string("\n")}) {
            const ProcessResult result = derive_with(dir, passphrase, c.mnemonic);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, c.pair_line());
        }
        std::array<unsigned char, 32> seckey{};
        std::array<unsigned char, 32> pubkey{};
        // The published vectors cover account 0 only, so the library's own derivation gives the
        // reference for account 5.
        ASSERT_EQ(nostr_init(), NOSTR_SUCCESS);
        ASSERT_EQ(
            nostr_derive_keys_from_mnemonic(c.mnemonic.c_str(), 5, seckey.data(), pubkey.data()),
            NOSTR_SUCCESS);
        nostr_cleanup();
        const CjsonPtr pair = json_result(derive_with(dir, "", c.mnemonic, "5"));
        EXPECT_EQ(json_string(pair.get(), "seckey"), quorvel::test::to_hex(seckey));
        EXPECT_EQ(json_string(pair.get(), "pubkey"), quorvel::test::to_hex(pubkey));
    }
}

// Every English BIP-39 vector gives its seed under "TREZOR"; the key of that
// seed's NIP-06 path is what derive prints with that passphrase.
TEST(KeyCommandTest, DerivesUnderThePassphraseOfTheBip39Vectors) {
    // BIP-32 needs the curve.
    ASSERT_EQ(nostr_init(), NOSTR_SUCCESS);
    const CjsonPtr root = quorvel::test::load_json_vectors("bip39_vectors.json");
    const TempDir dir;
    int checked = 0;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "english")) {
        // Each vector is an array and not an object: the mnemonic is at index 1 and the seed in
        // hex at index 2.
        const std::string mnemonic = cJSON_GetStringValue(cJSON_GetArrayItem(item, 1));
        const std::vector<unsigned char> seed =
            from_hex(cJSON_GetStringValue(cJSON_GetArrayItem(item, 2)));
        SCOPED_TRACE(mnemonic);
        // The expected key comes from the published seed, so a wrong salt or a wrong mnemonic text
        // in the program shows up as another key.
        const std::string seckey = nip06_key_of_seed(seed, 0);
        // The second form is what an editor or echo leaves in a file. Its one trailing newline is
        // not part of the passphrase.
        for (const std::string passphrase : {"TREZOR", "TREZOR\n"}) {
            const CjsonPtr pair = json_result(derive_with(dir, passphrase, mnemonic));
            EXPECT_EQ(json_string(pair.get(), "seckey"), seckey);
            EXPECT_EQ(json_string(pair.get(), "pubkey"), xonly_of(seckey));
        }
        ++checked;
    }
    // Makes sure that the loop really ran over the full list and not over an absent or shortened
    // one.
    EXPECT_EQ(checked, 24);

    const cJSON *first =
        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(root.get(), "english"), 0);
    const std::string mnemonic = cJSON_GetStringValue(cJSON_GetArrayItem(first, 1));
    const std::vector<unsigned char> seed =
        from_hex(cJSON_GetStringValue(cJSON_GetArrayItem(first, 2)));
    // Shows that the account and the passphrase work together, which the loop above, with account
    // 0 only, does not.
    const CjsonPtr account = json_result(derive_with(dir, "TREZOR", mnemonic, "7"));
    EXPECT_EQ(json_string(account.get(), "seckey"), nip06_key_of_seed(seed, 7));
    // Only one newline is dropped: "TREZOR\n" is another passphrase.
    const CjsonPtr other = json_result(derive_with(dir, "TREZOR\n\n", mnemonic));
    EXPECT_NE(json_string(other.get(), "seckey"), nip06_key_of_seed(seed, 0));
    // Called at the very end because nip06_key_of_seed is still used in the checks just above.
    nostr_cleanup();
}

TEST(KeyCommandTest, GeneratedMnemonicWithAPassphraseDerivesItsKeyPair) {
    const TempDir dir;
    quorvel::test::write_private_file(dir.file("passphrase"), "correct horse\n");
    for (const std::string account : {"0", "3"}) {
        SCOPED_TRACE(account);
        const CjsonPtr pair = json_result(run_key({"generate", "--mnemonic", "--account", account,
                                                   "--passphrase-file", dir.file("passphrase")}));
        // The account is printed as a JSON number, not as a string, so the argument is converted
        // to a double to compare them.
        EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(pair.get(), "account")),
                  std::stod(account));
        expect_consistent_pair(pair.get());
        const std::string mnemonic = json_string(pair.get(), "mnemonic");
        const ProcessResult with =
            run_key({"derive", "--account", account, "--passphrase-file", dir.file("passphrase")},
                    mnemonic);
        EXPECT_EQ(json_string(json_result(with).get(), "seckey"),
                  json_string(pair.get(), "seckey"));
        // A BIP-39 passphrase cannot be checked, so leaving it out is no error: derive succeeds
        // and prints another key pair. The inequality also shows that generate really used the
        // file and did not ignore it.
        const ProcessResult without = run_key({"derive", "--account", account}, mnemonic);
        EXPECT_NE(json_string(json_result(without).get(), "seckey"),
                  json_string(pair.get(), "seckey"));
    }
    const CjsonPtr plain = json_result(run_key({"generate", "--mnemonic", "--account", "9"}));
    EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(plain.get(), "account")), 9);
    // The four members of the key pair, the mnemonic and the account, and nothing about a
    // passphrase when none was given.
    EXPECT_EQ(cJSON_GetArraySize(plain.get()), 6);
}

TEST(KeyCommandTest, RefusesAPassphraseFileItCannotUse) {
    const TempDir dir;
    const std::string mnemonic = nip06_cases().at(0).mnemonic;
    const std::string path = dir.file("passphrase");
    using namespace std::string_literals;
    // The s suffix keeps the bytes after each \0. The word with \xe4 and \xf6 is Latin-1 text, and
    // \xed\xa0\x80 would be the surrogate U+D800, which UTF-8 does not allow even though the bytes
    // follow its pattern. In the third entry the NUL comes after the newline, so the check has to
    // see the whole file.
    const std::pair<std::string, std::string> contents[] = {
        {"TRE\0ZOR"s, "holds a NUL byte"},        {"\0"s, "holds a NUL byte"},
        {"TREZOR\n\0"s, "holds a NUL byte"},      {"p\xe4ssw\xf6rd"s, "is not UTF-8 text"},
        {"\xed\xa0\x80\n"s, "is not UTF-8 text"},
    };
    for (const auto &[content, fault] : contents) {
        quorvel::test::write_private_file(path, content);
        // Both commands that take a passphrase here must refuse the file, so generate cannot hand
        // out a mnemonic tied to a passphrase that derive would later reject.
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"derive", "--passphrase-file", path},
                 {"generate", "--mnemonic", "--passphrase-file", path}}) {
            SCOPED_TRACE(::testing::PrintToString(args) + " " + ::testing::PrintToString(content));
            expect_refused(run_key(args, mnemonic), "File '" + path + "' " + fault);
        }
    }
    // One byte over the limit, and all of it valid text, so the size is the only possible
    // complaint.
    quorvel::test::write_private_file(path, std::string(4097, 'p'));
    expect_refused(run_key({"derive", "--passphrase-file", path}, mnemonic),
                   "File '" + path + "' too large (max 4096 bytes)");
    // The file at path still holds the oversized passphrase from above. The option errors expected
    // here are reported all the same, which shows that the options are checked before the file is
    // read.
    const std::vector<ErrorCase> cases = {
        {{"derive", "--passphrase-file", "/nonexistent/pass"},
         mnemonic,
         "Cannot open file '/nonexistent/pass': No such file or directory"},
        {{"derive", "--passphrase-file"}, mnemonic, "Option '--passphrase-file' needs a value"},
        {{"generate", "--passphrase-file", path},
         std::nullopt,
         "Option '--passphrase-file' needs '--mnemonic'"},
        {{"decode", "--passphrase-file", path},
         mnemonic,
         "Option '--passphrase-file' does not apply to 'decode'"},
        {{"encode", "naddr", "--passphrase-file", path},
         mnemonic,
         "Option '--passphrase-file' does not apply to 'encode'"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        expect_refused(run_key(c.args, c.input), c.message);
    }
}

// ---- Encrypted keys

const char *const kNip49Text =
    "ncryptsec1qgg9947rlpvqu76pj5ecreduf9jxhselq2nae2kghhvd5g7dgjtcxfqtd67p9m0w57lspw8gsq6yphnm8623"
    "nsl8xn9j4jdzz84zm3frztj3z7s35vpzmqf6ksu8r89qk5z2zxfmu5gv8th8wclt0h4p";
// The private key that the text above holds under the passphrase "nostr". The pair is fixed, so it
// checks decryption against known values and not just against the program's own encryption.
const char *const kNip49Key = "3501454135014541350145413501453fefb02227e449e57cf4d3a3ce05378683";

// Run in a session of its own, so no terminal can be asked for a passphrase.
constexpr quorvel::test::Command run_detached("/usr/bin/setsid");

ProcessResult run_key_detached(std::vector<std::string> args, std::optional<std::string> input) {
    // With -w setsid waits for the command and passes on its exit status; if it had to fork
    // without that option, it would return at once and the status would be lost. The arguments are
    // taken by value, so the two extra ones can be put in front without touching the caller's
    // list.
    args.insert(args.begin(), {"-w", QUORVEL_KEY_PATH});
    return run_detached(std::move(args), std::move(input));
}

// Encrypted under one form of a passphrase (the file's bytes, less one newline), decrypted under
// another that has the same NFKC form; decrypt prints the key pair, public the public key.
TEST(KeyCommandTest, EncryptsAndDecryptsUnderPassphraseFiles) {
    const TempDir dir;
    struct Case {
        // Holds the whole option with its value, or nothing to leave the default in place, so it
        // can be appended to the arguments as it is.
        std::vector<std::string> log_n;
        std::string encrypt_passphrase;
        std::string decrypt_passphrase;
    };
    // The first two cases differ only in a trailing newline, the second with an otherwise empty
    // passphrase. In the third, NFKC turns the angstrom sign U+212B into U+00C5, the ohm sign
    // U+2126 into U+03A9, and U+1E9B with U+0323 into U+1E69. Without that step the two spellings
    // would be different passphrases.
    const Case cases[] = {
        {{}, "correct horse\n", "correct horse"},
        {{"--log-n", "17"}, "", "\n"},
        {{}, "\u212b\u2126\u1e9b\u0323", "\u00c5\u03a9\u1e69\n"},
    };
    const Nip06Case key = nip06_cases().at(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encrypt_passphrase);
        quorvel::test::write_private_file(dir.file("in"), c.encrypt_passphrase);
        quorvel::test::write_private_file(dir.file("out"), c.decrypt_passphrase);
        std::vector<std::string> args = {"encrypt", "--passphrase-file", dir.file("in")};
        args.insert(args.end(), c.log_n.begin(), c.log_n.end());
        // NIP-49 draws a fresh salt and nonce for each encryption, so the text cannot be compared
        // with a fixed one. Its length and prefix are checked, and the rest is proved by
        // decrypting it.
        const ProcessResult encrypted = run_key(args, key.nsec);
        ASSERT_EQ(encrypted.exit_status, 0) << encrypted.err;
        // An ncryptsec is 162 characters long. The constant has room for a closing NUL, and in the
        // output the newline takes that place, so the two sizes are equal.
        ASSERT_EQ(encrypted.out.size(), NOSTR_NCRYPTSEC_SIZE) << encrypted.out;
        EXPECT_TRUE(encrypted.out.starts_with("ncryptsec1"));
        const ProcessResult decrypted =
            run_key({"decrypt", "--passphrase-file", dir.file("out")}, encrypted.out);
        EXPECT_EQ(decrypted.out, key.pair_line()) << decrypted.err;
        const CjsonPtr pub =
            json_result(run_key({"public", "--passphrase-file", dir.file("out")}, encrypted.out));
        EXPECT_EQ(json_string(pub.get(), "npub"), key.npub);
    }
    quorvel::test::write_private_file(dir.file("nostr"), "nostr");
    const CjsonPtr pair =
        json_result(run_key({"decrypt", "--passphrase-file", dir.file("nostr")}, kNip49Text));
    EXPECT_EQ(json_string(pair.get(), "seckey"), kNip49Key);
}

TEST(KeyCommandTest, RefusesWhatItCannotEncryptOrDecrypt) {
    const TempDir dir;
    const std::string pass = dir.file("pass");
    quorvel::test::write_private_file(pass, "nostr");
    quorvel::test::write_private_file(dir.file("wrong"), "Nostr");
    std::string altered = kNip49Text;
    // Changes one character inside the data part but keeps it in the bech32 alphabet, so the
    // checksum fails. This is found before any passphrase is tried, which is why the expected
    // message is the one for an invalid text and not the one for a wrong passphrase.
    altered[20] = altered[20] == 'q' ? 'p' : 'q';
    const std::string invalid =
        "Invalid encrypted key in the input (an ncryptsec of 162 "
        "characters, log_n 16 to 22, and a passphrase of UTF-8 text)";
    // "Nostr" differs from the right passphrase in one letter's case, and the message admits that
    // an altered text looks the same to the decryption. The values 15 and 23 lie just outside the
    // range of log-n. The case with "x" names no passphrase file, so the option must be refused
    // before the terminal is asked.
    const std::vector<ErrorCase> cases = {
        {{"decrypt", "--passphrase-file", dir.file("wrong")},
         kNip49Text,
         "Wrong passphrase for the encrypted key in the input (or the key text was altered)"},
        {{"public", "--passphrase-file", dir.file("wrong")},
         kNip49Text,
         "Wrong passphrase for the encrypted key in the input (or the key text was altered)"},
        {{"decrypt", "--passphrase-file", pass}, altered, invalid},
        {{"decrypt", "--passphrase-file", pass}, upper(kNip49Text) + "Q", invalid},
        {{"decrypt", "--passphrase-file", pass}, kNip49Key, "Expected an ncryptsec"},
        {{"encrypt", "--passphrase-file", pass}, kNip49Text, "The key is encrypted already"},
        {{"encrypt", "--passphrase-file", pass}, "nsec1", "Invalid private key format"},
        {{"encrypt", "--passphrase-file", pass, "--log-n", "15"},
         kNip49Key,
         "log-n must be a whole number from 16 to 22"},
        {{"encrypt", "--passphrase-file", pass, "--log-n", "23"},
         kNip49Key,
         "log-n must be a whole number from 16 to 22"},
        {{"encrypt", "--log-n", "x"}, kNip49Key, "log-n must be a whole number from 16 to 22"},
        {{"decrypt", "--log-n", "16"}, kNip49Text, "Option '--log-n' does not apply to 'decrypt'"},
        {{"decrypt", "--passphrase-file", "/nonexistent/pass"},
         kNip49Text,
         "Cannot open file '/nonexistent/pass': No such file or directory"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " < " + c.input.value_or("(none)"));
        expect_refused(run_key(c.args, c.input), c.message);
    }
    // Without a passphrase file the terminal is asked, and without a terminal that is an error.
    for (const std::string command : {"decrypt", "public", "encrypt"}) {
        SCOPED_TRACE(command);
        // The input is valid for each command, encrypt taking a plain key and the other two the
        // encrypted one, so that the passphrase is the only thing still needed. For public this
        // also shows that an encrypted key makes it ask, although no option mentions a passphrase.
        expect_refused(run_key_detached({command}, command == "encrypt" ? kNip49Key : kNip49Text),
                       "No terminal to ask the passphrase on");
    }
}

}  // namespace
