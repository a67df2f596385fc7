// quorvel-msg as a shell user runs it: messages between key files, payloads
// made by independent implementations, and one "Error: " line for each refusal.
#include <gtest/gtest.h>
#include <quorvel.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "vectors.h"

namespace {

using quorvel::test::expect_refused;
using quorvel::test::ProcessResult;
using quorvel::test::to_hex;

// One of the two encryption schemes under test: flags go right after the command word, and
// takes_empty_text decides whether the round trip also tries a message of no bytes.
struct Scheme {
    const char *name;
    std::vector<std::string> flags;
    bool takes_empty_text;
};

// NIP-44 needs no flag because it is what the command uses by default. It refuses an empty
// message, which the refusal table below checks.
const Scheme kNip44 = {"NIP-44", {}, false};
const Scheme kNip04 = {"NIP-04", {"--nip04"}, true};

// One key pair in both spellings the command accepts, hex and bech32, so that a test can pick
// either without converting.
struct Party {
    std::string seckey;
    std::string nsec;
    std::string pubkey;
    std::string npub;
};

// An nsec or npub has 63 characters: 4 of prefix, the separator, 52 for the 32 bytes and 6 of
// checksum. With the final NUL that fills the 64 byte buffer exactly, so a longer prefix would not
// fit.
std::string bech32_of(const std::array<unsigned char, 32> &key, const char *prefix) {
    std::array<char, 64> text{};
    EXPECT_EQ(nostr_key_to_bech32(key.data(), prefix, text.data()), NOSTR_SUCCESS);
    return text.data();
}

// Needs the library started.
Party party_of(const std::array<unsigned char, 32> &seckey) {
    // The braces below fill Party by position, so their order has to follow the order of its
    // fields.
    const std::array<unsigned char, 32> pubkey = quorvel::test::public_key_of(seckey);
    return {to_hex(seckey), bech32_of(seckey, "nsec"), to_hex(pubkey), bech32_of(pubkey, "npub")};
}

// Like party_of, this needs the library started. A key of the wrong length is a test failure but
// does not stop the test.
Party party_of_hex(const std::string &seckey_hex) {
    const std::vector<unsigned char> bytes = quorvel::test::from_hex(seckey_hex);
    std::array<unsigned char, 32> seckey{};
    EXPECT_EQ(bytes.size(), seckey.size());
    // The smaller of the two lengths bounds the copy, so hex of the wrong size can neither overrun
    // the array nor be read past its end; bytes not supplied stay zero.
    std::copy_n(bytes.begin(), std::min(bytes.size(), seckey.size()), seckey.begin());
    return party_of(seckey);
}

// The secret key of a row of the BIP-340 vectors, in capitals as the file spells it.
std::string bip340_secret_key(const std::string &index) {
    // The index is compared as text, as the row holds it. A missing row records a failure and the
    // function still returns, so the caller goes on with an unusable key.
    for (const quorvel::test::Bip340Row &row : quorvel::test::load_bip340_rows()) {
        if (row.index == index) {
            return quorvel::test::upper(to_hex(row.secret_key));
        }
    }
    ADD_FAILURE() << "no BIP-340 vector " << index;
    return "";
}

// The payload with one base64 character changed.
std::string tampered(std::string payload, std::size_t at) {
    // An 'A' becomes 'B' and any other character becomes 'A', so the result differs from the input
    // at every position and stays within the base64 alphabet. at() throws if the position is past
    // the end.
    payload.at(at) = payload[at] == 'A' ? 'B' : 'A';
    return payload;
}

// Builds the whole command line. Encrypting with kNip04 gives: encrypt --nip04 --key-file FILE
// --to PEER. Callers may append further options to the result.
std::vector<std::string> msg_args(const char *command, const Scheme &scheme,
                                  const std::string &key_file, const std::string &peer) {
    std::vector<std::string> args = {command};
    args.insert(args.end(), scheme.flags.begin(), scheme.flags.end());
    // The string_view makes this compare characters; comparing two const char pointers would
    // compare addresses. Any command other than encrypt gets --from.
    const char *peer_option = std::string_view(command) == "encrypt" ? "--to" : "--from";
    args.insert(args.end(), {"--key-file", key_file, peer_option, peer});
    return args;
}

constexpr quorvel::test::Command run_msg(QUORVEL_MSG_PATH);

class MsgCommandTest : public quorvel::test::LibraryTest {
  protected:
    void SetUp() override {
        // This must come first: the base class starts the library that party_of needs to derive
        // public keys.
        LibraryTest::SetUp();
        alice_ = party_of(quorvel::test::small_key(7));
        bob_ = party_of(quorvel::test::small_key(9));
        carol_ = party_of(quorvel::test::small_key(11));
    }

    // A new file holding text and a newline, with the mode given; its path.
    std::string key_file(const std::string &text, mode_t mode = 0600) {
        // The counter gives key0, key1 and so on, so one test can keep several key files at once
        // without one overwriting another.
        const std::string path = dir_.file("key" + std::to_string(files_++));
        quorvel::test::write_file(path, text + "\n");
        // The mode is set after writing, so the umask has no say in it.
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    // The command with the private key in a file, or on standard input's first line.
    ProcessResult run(const char *command, const Scheme &scheme, const std::string &seckey,
                      const std::string &peer, const std::string &input, bool key_on_stdin) {
        // The key file name "-" stands for standard input: the first line is the key, and
        // everything after its newline is the message or payload, byte for byte.
        if (key_on_stdin) {
            return run_msg(msg_args(command, scheme, "-", peer), seckey + "\n" + input);
        }
        // Each call writes another key file, even for a key used before.
        return run_msg(msg_args(command, scheme, key_file(seckey), peer), input);
    }

    ProcessResult open_wraps(const std::string &seckey, const std::string &wraps) {
        return run_msg({"open", "--key-file", key_file(seckey)}, wraps);
    }

    // A payload of the text from alice to bob.
    std::string sealed(const Scheme &scheme, const std::string &text) {
        // The returned payload still ends with the newline the command printed; decrypt has to
        // accept it that way.
        const ProcessResult result = run("encrypt", scheme, alice_.nsec, bob_.npub, text, false);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        return result.out;
    }

    Party alice_, bob_, carol_;

  private:
    quorvel::test::TempDir dir_;
    int files_ = 0;
};

// Every byte but NUL comes back exactly, white space and invalid UTF-8 included.
TEST_F(MsgCommandTest, RoundTripsExactBytes) {
    std::string every_byte(65535, '\0');
    for (std::size_t i = 0; i < every_byte.size(); ++i) {
        every_byte[i] = static_cast<char>(1 + i % 255);
    }
    for (const Scheme &scheme : {kNip44, kNip04}) {
        std::vector<std::string> texts = {"x", " Grüße, 你好, 🍕\r\n\n", every_byte,
                                          every_byte + every_byte};
        if (scheme.takes_empty_text) {
            texts.emplace_back("");
        }
        for (const std::string &text : texts) {
            for (const bool key_on_stdin : {false, true}) {
                SCOPED_TRACE(std::string(scheme.name) + ", " + std::to_string(text.size()) +
                             " bytes" + (key_on_stdin ? ", key on stdin" : ""));
                // Keys as nsec and npub, or as hex.
                const ProcessResult payload =
                    run("encrypt", scheme, key_on_stdin ? alice_.seckey : alice_.nsec,
                        key_on_stdin ? bob_.pubkey : bob_.npub, text, key_on_stdin);
                EXPECT_EQ(payload.exit_status, 0);
                EXPECT_EQ(payload.err, "");
                EXPECT_TRUE(payload.out.ends_with('\n'));
                EXPECT_EQ(std::count(payload.out.begin(), payload.out.end(), '\n'), 1);
                const ProcessResult opened =
                    run("decrypt", scheme, key_on_stdin ? bob_.seckey : bob_.nsec,
                        key_on_stdin ? alice_.pubkey : alice_.npub, payload.out, key_on_stdin);
                EXPECT_EQ(opened.exit_status, 0);
                EXPECT_EQ(opened.err, "");
                EXPECT_TRUE(opened.out == text) << opened.out.size() << " bytes came back";
            }
        }
    }
}

// A payload the command did not make, with all that is needed to open it. The scheme pointer
// refers to one of the constants above, which outlive every copy.
struct Independent {
    const Scheme *scheme;
    std::string seckey;
    std::string peer_pubkey;
    std::string payload;
    std::string plaintext;
};

// The NIP-44 vectors, decrypted by sec2 from sec1, and nostr-tools' NIP-04
// payload, decrypted by its recipient.
std::vector<Independent> independent_payloads() {
    // Deriving the public keys needs the library started, so this may be called only from within a
    // test of the fixture.
    std::vector<Independent> cases;
    std::string nip04_sender;
    const quorvel::CjsonPtr root = quorvel::test::load_json_vectors("nip44.vectors.json");
    // v2 and item point into the tree that root owns. The cases hold strings of their own and stay
    // valid after root is freed on return.
    const cJSON *v2 = cJSON_GetObjectItemCaseSensitive(root.get(), "v2");
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(
        item, cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(v2, "valid"),
                                               "encrypt_decrypt")) {
        using quorvel::test::json_string;
        const std::string sec1 = json_string(item, "sec1");
        cases.push_back({&kNip44, json_string(item, "sec2"), party_of_hex(sec1).pubkey,
                         json_string(item, "payload"), json_string(item, "plaintext")});
        // The sender of the NIP-04 payload is also the sec1 of a NIP-44 row, so its public key is
        // picked up while passing that row.
        if (sec1 == quorvel::test::kNostrToolsNip04.sender_seckey) {
            nip04_sender = party_of_hex(sec1).pubkey;
        }
    }
    // Fails if no row had that key, and also if the vectors were not found, since the loop then
    // runs zero times.
    EXPECT_NE(nip04_sender, "");
    // This case must stay last, because the refusal test takes it with back() and a NIP-44 case
    // with front(). Its secret key is in capitals, so upper case hex is tried as well.
    cases.push_back({&kNip04, bip340_secret_key("1"), nip04_sender,
                     std::string(quorvel::test::kNostrToolsNip04.payloads[0]), ""});
    return cases;
}

TEST_F(MsgCommandTest, DecryptsPayloadsOfIndependentImplementations) {
    for (const Independent &c : independent_payloads()) {
        SCOPED_TRACE(c.payload);
        // The space before the payload and the CRLF after it must be ignored, as happens with
        // pasted text.
        const ProcessResult result =
            run("decrypt", *c.scheme, c.seckey, c.peer_pubkey, " " + c.payload + "\r\n", false);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.plaintext);
    }
}

// A full command line, what it gets on standard input, and the error text expected for it.
struct Refusal {
    std::vector<std::string> args;
    std::string input;
    std::string message;
};

TEST_F(MsgCommandTest, ReportsEachRefusalOnOneLine) {
    const Independent vector = independent_payloads().front();
    const Independent nostr_tools = independent_payloads().back();
    const std::string own = key_file(bob_.nsec);
    const std::string vector_key = key_file(vector.seckey);
    const std::string nostr_tools_key = key_file(nostr_tools.seckey);
    const std::string not_a_key = key_file("nsec1abc");
    const std::string mistyped_key = key_file(quorvel::test::mistyped(bob_.nsec));
    const std::string zero_key = key_file(std::string(64, '0'));
    const std::string off_curve(64, 'f');
    const std::string too_long((std::size_t{1} << 24) + 1, 'x');
    const std::string payload = sealed(kNip44, "hello");
    const std::string invalid_key = "(expected 64 hex digits or an nsec)";
    const std::string mac_error =
        "Decryption failed (MAC mismatch or bad padding: wrong key, or altered payload)";
    const std::string padding_error =
        "Decryption failed (bad padding: wrong key, or altered payload)";
    using namespace std::string_literals;
    const std::vector<Refusal> cases = {
        {msg_args("encrypt", kNip44, own, alice_.npub), "",
         "Empty message: NIP-44 takes 1 to 16777216 bytes"},
        {msg_args("encrypt", kNip44, own, alice_.npub), too_long,
         "Input too large (max 16777216 bytes)"},
        {msg_args("encrypt", kNip44, "-", alice_.npub), bob_.nsec + "\n" + too_long,
         "Message too long: 16777217 bytes, NIP-44 takes at most 16777216"},
        {msg_args("encrypt", kNip44, own, alice_.npub), "a\0b"s,
         "The message holds a NUL byte, which the library cannot encrypt"},
        {msg_args("encrypt", kNip04, "-", alice_.npub), bob_.nsec + "\n\0"s,
         "The message holds a NUL byte, which the library cannot encrypt"},
        {msg_args("decrypt", kNip44, vector_key, vector.peer_pubkey),
         tampered(vector.payload, vector.payload.size() / 2), mac_error},
        {msg_args("decrypt", kNip04, nostr_tools_key, nostr_tools.peer_pubkey),
         tampered(nostr_tools.payload, 5), padding_error},
        {msg_args("decrypt", kNip44, own, carol_.npub), payload, mac_error},
        {msg_args("decrypt", kNip04, nostr_tools_key, carol_.pubkey), nostr_tools.payload,
         padding_error},
        {msg_args("encrypt", kNip44, not_a_key, alice_.npub), "x",
         "Invalid private key in '" + not_a_key + "' " + invalid_key},
        {msg_args("encrypt", kNip44, mistyped_key, alice_.npub), "x",
         "Invalid private key in '" + mistyped_key + "' (an nsec with a bad checksum)"},
        {msg_args("encrypt", kNip44, zero_key, alice_.npub), "x",
         "Private key in '" + zero_key + "' is out of range"},
        {msg_args("decrypt", kNip44, "-", alice_.npub), alice_.npub + "\n" + payload,
         "Invalid private key in the first line of standard input " + invalid_key},
        // Neither key text is shown: a private key given by mistake would be.
        {msg_args("encrypt", kNip44, own, alice_.nsec), "x",
         "Invalid recipient key given with --to (expected an npub or 64 hex digits)"},
        {msg_args("encrypt", kNip44, own, quorvel::test::mistyped(alice_.npub)), "x",
         "Invalid recipient key given with --to (an npub with a bad checksum)"},
        {msg_args("decrypt", kNip44, own, "nostr:" + quorvel::test::mistyped(alice_.npub)), payload,
         "Invalid sender key given with --from (an npub with a bad checksum)"},
        {msg_args("decrypt", kNip04, own, off_curve), payload,
         "The sender key given with --from is not a point on the curve"},
        {msg_args("decrypt", kNip44, own, alice_.npub), "garbage",
         "Invalid NIP-44 payload (not the base64 of a version 2 message)"},
        {msg_args("decrypt", kNip04, own, alice_.npub), payload,
         "Invalid NIP-04 payload (expected <base64>?iv=<base64>)"},
        {msg_args("decrypt", kNip04, own, alice_.npub), nostr_tools.payload + "\0"s,
         "Invalid NIP-04 payload (it holds a NUL byte)"},
        {msg_args("decrypt", kNip44, own, alice_.npub), " \n", "No payload received"},
        {{}, "", "Missing command (encrypt, decrypt, dm or open)"},
        {{"sign"}, "", "Unknown command 'sign' (encrypt, decrypt, dm or open)"},
        {{"encrypt", "--to", alice_.npub}, "x", "Missing option '--key-file' (your private key)"},
        {{"decrypt", "--key-file", own}, "x", "Missing option '--from' (the sender's public key)"},
        {{"encrypt", "--key-file", own, "--from", alice_.npub},
         "x",
         "Option '--from' does not apply to 'encrypt'"},
        {{"encrypt", alice_.npub}, "x", "Unexpected argument '" + alice_.npub + "'"},
        {{"encrypt", "--to", alice_.npub, "--key-file"}, "x", "Option '--key-file' needs a value"},
        {{"encrypt", "--to", alice_.npub, "--to", bob_.npub}, "x", "Option '--to' is given twice"},
        {{"dm", "--key-file", own, "--to", alice_.npub},
         "",
         "Empty message: a private message takes 1 to 1048576 bytes"},
        {{"dm", "--key-file", "-", "--to", alice_.npub},
         bob_.nsec + "\n" + std::string((1 << 20) + 1, 'x'),
         "Message too long: 1048577 bytes, a private message takes at most 1048576"},
        {{"dm", "--key-file", own, "--to", alice_.npub, "--to", alice_.nsec},
         "x",
         "Invalid recipient key given with --to (expected an npub or 64 hex digits)"},
        {{"dm", "--key-file", own, "--to", alice_.npub, "--pow", "257"},
         "x",
         "Option '--pow' takes a whole number from 0 to 256, not '257'"},
        {{"dm", "--key-file", own, "--to", alice_.npub, "--threads", "0"},
         "x",
         "Option '--threads' takes a whole number from 1 to 4096, not '0'"},
        {{"dm", "--nip04", "--key-file", own, "--to", alice_.npub},
         "x",
         "Option '--nip04' does not apply to 'dm'"},
        {{"dm", "--key-file", own}, "x", "Missing option '--to' (the recipient's public key)"},
        {{"open", "--key-file", own, "--to", alice_.npub},
         "x",
         "Option '--to' does not apply to 'open'"},
        {{"open", "--key-file", own}, " \n", "No gift wrap received"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        expect_refused(run_msg(c.args, c.input), c.message);
    }
}

// The wraps dm prints, one line each.
std::vector<std::string> lines_of(const std::string &out) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

}  // namespace

// dm prints one wrap per recipient, then the sender's own copy; each opens to the same rumor
// with its key, and every other key's wraps are error lines naming the wrap.
TEST_F(MsgCommandTest, PrivateMessagesOpenForEachRecipient) {
    struct Case {
        std::vector<std::string> extra;
        std::vector<const Party *> openers;
        const char *tags_end;
    };
    const std::vector<Case> cases = {
        {{}, {&bob_, &carol_, &alice_}, "]"},
        {{"--subject", "lunch", "--no-self-copy"}, {&bob_, &carol_}, ",[\"subject\",\"lunch\"]]"},
        {{"--pow", "8", "--threads", "2"}, {&bob_, &carol_, &alice_}, "]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        std::vector<std::string> args = {"dm",      "--key-file", key_file(alice_.nsec), "--to",
                                         bob_.npub, "--to",       "nostr:" + carol_.npub};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult sent = run_msg(args, "gm\n");
        ASSERT_EQ(sent.exit_status, 0) << sent.err;
        const std::vector<std::string> wraps = lines_of(sent.out);
        ASSERT_EQ(wraps.size(), c.openers.size());
        const std::string rumor_tags = "\"tags\":[[\"p\",\"" + bob_.pubkey + "\"],[\"p\",\"" +
                                       carol_.pubkey + "\"]" + c.tags_end;
        for (std::size_t i = 0; i < wraps.size(); ++i) {
            const ProcessResult opened = open_wraps(c.openers[i]->nsec, sent.out);
            EXPECT_EQ(opened.exit_status, 1);
            const std::vector<std::string> rumors = lines_of(opened.out);
            ASSERT_EQ(rumors.size(), 1U) << opened.err;
            EXPECT_NE(rumors[0].find("\"pubkey\":\"" + alice_.pubkey + "\""), std::string::npos);
            EXPECT_NE(rumors[0].find(rumor_tags + ",\"content\":\"gm\\n\""), std::string::npos)
                << rumors[0];
            EXPECT_EQ(std::count(opened.err.begin(), opened.err.end(), '\n'),
                      static_cast<long>(wraps.size() - 1));
            EXPECT_NE(opened.err.find("Gift wrap not for this key"), std::string::npos);
            // Alone, its own wrap opens with status 0, also as an indented document.
            const ProcessResult alone = open_wraps(c.openers[i]->nsec, " \n" + wraps[i] + "\n");
            EXPECT_EQ(alone.exit_status, 0) << alone.err;
            EXPECT_EQ(alone.out, opened.out);
        }
    }
    const ProcessResult garbled = open_wraps(bob_.nsec, "{\"kind\":\n[1,");
    EXPECT_EQ(garbled.err, "Error: Wrap 1: not JSON\nError: Wrap 2: not JSON\n");
}

// A key file holding an ncryptsec (the NIP-49 vector) is read with its passphrase file; a wrong
// passphrase is one error line.
TEST_F(MsgCommandTest, ReadsAnEncryptedKeyWithItsPassphraseFile) {
    using quorvel::test::json_string;
    const quorvel::CjsonPtr root = quorvel::test::load_json_vectors("nip49_vectors.json");
    // Borrowed from root, which has to live as long as vector is read.
    const cJSON *vector =
        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(root.get(), "decrypt"), 0);
    const std::string encrypted_key = key_file(json_string(vector, "ncryptsec"));
    // Built from the plain private key in the vector, so the owner's npub does not depend on the
    // command having decrypted the ncryptsec.
    const Party owner = party_of_hex(json_string(vector, "private_key"));
    const std::string right = key_file(json_string(vector, "passphrase"));
    // The right passphrase plus one space. The newline key_file adds is not part of a passphrase,
    // but this space must count, so the command may not trim it away.
    const std::string wrong = key_file(json_string(vector, "passphrase") + " ");
    std::vector<std::string> args = msg_args("encrypt", kNip44, encrypted_key, bob_.npub);
    // The passphrase file has to be the last argument, because the second half of the test
    // replaces args.back().
    args.insert(args.end(), {"--passphrase-file", right});
    const ProcessResult payload = run_msg(args, "gm");
    ASSERT_EQ(payload.exit_status, 0) << payload.err;
    // Bob can open the payload from the owner's npub only if the command encrypted with the key
    // hidden in the ncryptsec.
    const ProcessResult opened = run("decrypt", kNip44, bob_.nsec, owner.npub, payload.out, false);
    EXPECT_EQ(opened.out, "gm");
    args.back() = wrong;
    quorvel::test::expect_refused(run_msg(args, "gm"),
                                  "Wrong passphrase for the encrypted key in " + encrypted_key +
                                      " (or the key text was altered)");
}
