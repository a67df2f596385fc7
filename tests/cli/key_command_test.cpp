// quorvel-key as a shell user runs it: input on stdin or from a file, one
// result on stdout, "Error: " lines on stderr, exit status 0 or 1.
#include <gtest/gtest.h>
#include <quorvel.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::test::from_hex;
using quorvel::test::json_string;
using quorvel::test::ProcessResult;
using quorvel::test::TempDir;

ProcessResult run_key(std::vector<std::string> args,
                      std::optional<std::string> input = std::nullopt) {
    quorvel::test::ProcessRequest request;
    request.program = QUORVEL_KEY_PATH;
    request.args = std::move(args);
    request.stdin_data = std::move(input);
    return quorvel::test::run_process(request);
}

// A successful run's one line of JSON, parsed.
CjsonPtr json_result(const ProcessResult &result) {
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with("}\n")) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    CjsonPtr object(cJSON_Parse(result.out.c_str()));
    EXPECT_TRUE(cJSON_IsObject(object.get())) << result.out;
    return object;
}

std::string key_pair_line(const std::string &seckey, const std::string &nsec,
                          const std::string &pubkey, const std::string &npub) {
    return R"({"seckey":")" + seckey + R"(","nsec":")" + nsec + R"(","pubkey":")" + pubkey +
           R"(","npub":")" + npub + "\"}\n";
}

struct Nip19Case {
    std::string type;
    std::string hex;
    std::string bech32;
};

std::vector<Nip19Case> nip19_cases() {
    std::vector<Nip19Case> cases;
    const CjsonPtr root = quorvel::test::load_json_vectors("nip19_keys.json");
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cases")) {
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

    std::string pair_line() const { return key_pair_line(seckey, nsec, pubkey, npub); }
};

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

// The x-only public key of a private key, from libsecp256k1 itself.
std::string xonly_of(const std::string &seckey_hex) {
    secp256k1_context *ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    const std::vector<unsigned char> seckey = from_hex(seckey_hex);
    secp256k1_keypair keypair;
    secp256k1_xonly_pubkey pubkey;
    std::array<unsigned char, 32> bytes{};
    const bool made = seckey.size() == 32 &&
                      secp256k1_keypair_create(ctx, &keypair, seckey.data()) == 1 &&
                      secp256k1_keypair_xonly_pub(ctx, &pubkey, nullptr, &keypair) == 1 &&
                      secp256k1_xonly_pubkey_serialize(ctx, bytes.data(), &pubkey) == 1;
    secp256k1_context_destroy(ctx);
    return made ? quorvel::test::to_hex(bytes) : "";
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Both directions of every published key text, with the input spelled as a
// user may type it.
TEST(KeyCommandTest, EncodesAndDecodesTheNip19Vectors) {
    for (const Nip19Case &c : nip19_cases()) {
        SCOPED_TRACE(c.bech32);
        for (const std::string &hex : {c.hex, c.hex + "\n", upper(c.hex), " \t" + c.hex + "\r\n"}) {
            const ProcessResult encoded = run_key({"encode", c.type}, hex);
            EXPECT_EQ(encoded.exit_status, 0);
            EXPECT_EQ(encoded.err, "");
            EXPECT_EQ(encoded.out, c.bech32 + "\n");
        }
        const ProcessResult decoded = run_key({"decode"}, c.bech32 + "\n");
        EXPECT_EQ(decoded.exit_status, 0);
        EXPECT_EQ(decoded.err, "");
        EXPECT_EQ(decoded.out, R"({"type":")" + c.type + R"(","hex":")" + c.hex + "\"}\n");
    }
}

TEST(KeyCommandTest, PublicKeyOfTheNip06VectorsFromStdinOrFile) {
    const TempDir dir;
    for (const Nip06Case &c : nip06_cases()) {
        SCOPED_TRACE(c.nsec);
        const std::string expected =
            R"({"pubkey":")" + c.pubkey + R"(","npub":")" + c.npub + "\"}\n";
        for (const std::string &key : {c.seckey, c.nsec, c.nsec + "\n", upper(c.seckey) + "\n"}) {
            const ProcessResult result = run_key({"public"}, key);
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, expected);
        }
        quorvel::test::write_file(dir.file("key"), c.nsec + "\n");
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
        std::replace(spaced.begin(), spaced.end(), ' ', '\n');
        for (const std::string &input : {c.mnemonic, c.mnemonic + "\n", "  " + spaced + " \n"}) {
            const ProcessResult result = run_key({"derive"}, input);
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, c.pair_line());
        }
        const ProcessResult account_zero = run_key({"derive", "--account", "0"}, c.mnemonic);
        EXPECT_EQ(account_zero.out, c.pair_line());
    }
}

TEST(KeyCommandTest, AnotherAccountIsAnotherConsistentKeyPair) {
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
    const Nip06Case c = nip06_cases().at(0);
    // Its last word carries the checksum; "abandon" (index 0) breaks this one's.
    const std::string wrong = c.mnemonic.substr(0, c.mnemonic.rfind(' ') + 1) + "abandon";
    std::array<unsigned char, 32> seckey{};
    std::array<unsigned char, 32> pubkey{};
    ASSERT_EQ(nostr_init(), NOSTR_SUCCESS);
    ASSERT_EQ(nostr_derive_keys_from_mnemonic(wrong.c_str(), 0, seckey.data(), pubkey.data()),
              NOSTR_SUCCESS);
    nostr_cleanup();

    const ProcessResult result = run_key({"derive"}, wrong);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "Warning: Mnemonic checksum does not match; check the words\n");
    const CjsonPtr pair(cJSON_Parse(result.out.c_str()));
    EXPECT_EQ(json_string(pair.get(), "seckey"), quorvel::test::to_hex(seckey));
    EXPECT_EQ(json_string(pair.get(), "pubkey"), quorvel::test::to_hex(pubkey));
}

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
    EXPECT_EQ(cJSON_GetArraySize(first.get()), 4);
    expect_consistent_pair(first.get());
    EXPECT_NE(json_string(first.get(), "seckey"), json_string(second.get(), "seckey"));
}

TEST(KeyCommandTest, GeneratedMnemonicDerivesItsKeyPair) {
    for (const std::string account : {"0", "7"}) {
        SCOPED_TRACE(account);
        const CjsonPtr pair =
            json_result(run_key({"generate", "--mnemonic", "--account", account}));
        const std::string mnemonic = json_string(pair.get(), "mnemonic");
        EXPECT_EQ(std::count(mnemonic.begin(), mnemonic.end(), ' '), 11) << mnemonic;
        expect_consistent_pair(pair.get());

        const ProcessResult derived = run_key({"derive", "--account", account}, mnemonic);
        EXPECT_EQ(derived.err, "");
        EXPECT_EQ(
            derived.out,
            key_pair_line(json_string(pair.get(), "seckey"), json_string(pair.get(), "nsec"),
                          json_string(pair.get(), "pubkey"), json_string(pair.get(), "npub")));
    }
}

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
        {{}, std::nullopt, "Missing command (generate, public, derive, encode or decode)"},
        {{"sign"}, std::nullopt, "Unknown command 'sign'"},
        {{"encode"}, valid_hex, "encode needs a key type (nsec or npub)"},
        {{"encode", "note"}, valid_hex, "Unknown key type 'note' (nsec or npub)"},
        {{"public", "--bogus"}, valid_hex, "Unknown option '--bogus'"},
        {{"public", "nsec1abc"}, valid_hex, "Unexpected argument 'nsec1abc'"},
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
        {{"public", "--file", "/nonexistent/key"},
         std::nullopt,
         "Cannot open file '/nonexistent/key': No such file or directory"},
        {{"public"}, std::nullopt, "No input received"},
        {{"public"}, " \n\t\n", "No input received"},
        {{"public"}, std::string(4097, 'a'), "Input too large (max 4096 bytes)"},
        {{"public"}, "nsec1", "Invalid private key format"},
        {{"public"}, valid_hex.substr(1), "Invalid private key format"},
        {{"public"}, nip19_cases().at(0).bech32, "Invalid private key format"},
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
        {{"decode"}, valid_hex, "Expected an nsec or npub"},
        {{"decode"}, "npub1" + std::string(58, 'q'), "Invalid public key format"},
        {{"decode"}, "nsec1" + std::string(58, 'q'), "Invalid private key format"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " < " + c.input.value_or("(none)"));
        const ProcessResult result = run_key(c.args, c.input);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: " + c.message + "\n");
    }
}

struct TextCase {
    std::vector<std::string> args;
    std::string valid_input;
};

// The same text with a NUL byte at each place a C function would cut it.
std::vector<std::string> with_nul_bytes(const std::string &text) {
    using namespace std::string_literals;
    return {"\0"s,
            "\0"s + text,
            text + "\0"s,
            text + "\0\n"s,
            text + "\0garbage"s,
            text + "\0 x"s,
            text.substr(0, text.size() / 2) + "\0"s + text.substr(text.size() / 2),
            " \0 "s + text + "\n"s};
}

void expect_refused(const ProcessResult &result, const std::string &message) {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: " + message + "\n");
}

// Every command that reads a key text or mnemonic refuses a NUL byte anywhere
// in it, from stdin or a file, though the text around it is valid.
TEST(KeyCommandTest, RefusesInputHoldingANulByte) {
    const Nip19Case npub = nip19_cases().at(0);
    const Nip06Case pair = nip06_cases().at(0);
    const std::vector<TextCase> cases = {
        {{"public"}, pair.seckey},         {{"public"}, pair.nsec},
        {{"derive"}, pair.mnemonic},       {{"derive", "--account", "1"}, pair.mnemonic},
        {{"encode", "nsec"}, pair.seckey}, {{"encode", "npub"}, pair.pubkey},
        {{"decode"}, pair.nsec},           {{"decode"}, npub.bech32},
    };
    const TempDir dir;
    const std::string path = dir.file("input");
    for (const TextCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " < " + c.valid_input);
        const ProcessResult valid = run_key(c.args, c.valid_input);
        EXPECT_EQ(valid.exit_status, 0) << valid.err;
        for (const std::string &input : with_nul_bytes(c.valid_input)) {
            SCOPED_TRACE(::testing::PrintToString(input));
            expect_refused(run_key(c.args, input), "Input holds a NUL byte");
            quorvel::test::write_file(path, input);
            std::vector<std::string> from_file = c.args;
            from_file.insert(from_file.end(), {"--file", path});
            expect_refused(run_key(from_file), "File '" + path + "' holds a NUL byte");
        }
    }
}

// A result that cannot be written is a failure, whether it goes through
// write(2) (the keys) or stdio (help and version).
TEST(KeyCommandTest, ReportsAnOutputThatCannotBeWritten) {
    const Nip06Case pair = nip06_cases().at(0);
    const std::vector<TextCase> cases = {
        {{"generate"}, ""},
        {{"generate", "--mnemonic"}, ""},
        {{"public"}, pair.nsec},
        {{"derive"}, pair.mnemonic},
        {{"encode", "npub"}, pair.pubkey},
        {{"decode"}, pair.nsec},
        {{"--help"}, ""},
        {{"--version"}, ""},
    };
    struct Redirect {
        std::string shell;
        std::string reason;
    };
    const std::vector<Redirect> redirects = {{">/dev/full", "No space left on device"},
                                             {">&-", "Bad file descriptor"}};
    for (const Redirect &redirect : redirects) {
        for (const TextCase &c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + " " + redirect.shell);
            quorvel::test::ProcessRequest request;
            request.program = "/bin/sh";
            request.args = {"-c", "exec \"$0\" \"$@\" " + redirect.shell, QUORVEL_KEY_PATH};
            request.args.insert(request.args.end(), c.args.begin(), c.args.end());
            request.stdin_data = c.valid_input;
            expect_refused(quorvel::test::run_process(request),
                           "Cannot write the result: " + redirect.reason);
        }
    }
}

TEST(KeyCommandTest, AnswersHelpAndVersion) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"encode", "--help"}, {"public", "--bogus", "--help"}}) {
        const ProcessResult result = run_key(args);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(result.out.starts_with("Usage: quorvel-key <command> [options]\n"))
            << result.out;
    }
    const ProcessResult version = run_key({"generate", "--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_TRUE(quorvel::test::is_version_line(version.out, "quorvel-key")) << version.out;
}

}  // namespace
