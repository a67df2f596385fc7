// The quorvel-mine executable as a user sees it: exit status, stdout, stderr
// and debug.log, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <quorvel.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "process.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::CjsonText;
using quorvel::test::from_hex;
using quorvel::test::ProcessRequest;
using quorvel::test::ProcessResult;
using quorvel::test::read_file;
using quorvel::test::started_by_host;
using quorvel::test::TempDir;
using quorvel::test::to_hex;
using quorvel::test::write_file;

// Passed to the child as argv[0] by miner_request and RunningMiner, and used again to build the
// expected usage text, version line and process list. Expected and actual output therefore agree
// wherever the executable itself lives.
const std::string kInvokedAs = "quorvel-mine";
// The largest event file that is mined, 1024 * 1024 bytes. The tables pad an event to exactly this
// size for a run that must succeed and to one byte more for a run that must be refused, so both
// sides of the limit are pinned.
constexpr std::size_t kMaxEventFile = 1048576;
// Two bytes below the 1048576 that the "Input too large" message names: an input of this size is
// mined and one more byte is refused. When the key is the first line of standard input, that line
// does not count, as the KeyLineThenStdin cases pad only the event behind it.
constexpr std::size_t kMaxStdin = 1048574;

// The scalar 1: a valid key for runs whose signature is not checked.
const std::string kAnyKey = "0000000000000000000000000000000000000000000000000000000000000001";
// Its created_at of 1 is far in the past on purpose of use: a run without --keep-created-at has to
// print the clock's time instead, which expect_mined checks against the time the run began. It has
// no pubkey and no tags, so the printed event ends in pubkey, id, sig, tags and created_at.
const std::string kSimpleEvent = R"({"kind":1,"created_at":1,"tags":[],"content":"hello"})";

// The messages from here on are compared with the whole of standard error, so the "Error: " prefix
// and the final newline belong to them. Where a case has its usage flag set, the usage text is
// appended to the message before comparing.
const std::string kMissing = "Error: Missing required arguments\n";
const std::string kBadPow = "Error: pow must be a positive integer\n";
const std::string kPowTooLarge = "Error: pow must be at most 256\n";
const std::string kBadThreads = "Error: threads must be a positive integer\n";
const std::string kBadTimeout = "Error: timeout_min must be a positive integer\n";
const std::string kBadKey = "Error: Invalid private key format\n";
const std::string kBadJson = "Error: Invalid JSON event format\n";
const std::string kNoInput = "Error: No input received\n";
const std::string kFileTooLarge = "Error: Event file too large (max 1048576 bytes)\n";
const std::string kKindNotInteger = "Error: Event \"kind\" is not an integer\n";
const std::string kKindOutOfRange = "Error: Event \"kind\" is not from 0 to 65535\n";
const std::string kContentNotString = "Error: Event \"content\" is not a string\n";
const std::string kDuplicate = "Error: Event has two members with the same name\n";
const std::string kTagNotStrings =
    "Error: Event \"tags\" holds a tag that is not an array of strings\n";
const std::string kNul = "Error: Event holds a \\u0000 (NUL) character, which cannot be signed\n";
const std::string kNotUtf8 = "Error: Event holds text that is not valid UTF-8\n";
const std::string kTrailingText = "Error: Text follows the event; give one JSON object\n";

// The text is compared byte for byte, so blanks, line breaks and column widths all count. The name
// goes in at three places: the first line and the two examples. A change to the command's help has
// to be made here too.
std::string usage_text(const std::string &name) {
    return "Usage: " + name +
           " -pow <difficulty> -nsec <private_key> -threads <count> [options]\n\n"
           "Required arguments:\n"
           "  -pow <difficulty>     Number of leading zero bits for proof-of-work\n"
           "  -nsec <private_key>   Private key in hex or nsec bech32 format\n"
           "  -threads <count>      Number of mining threads to use\n\n"
           "Optional arguments:\n"
           "  -e <filename>         Read event from file (default: stdin)\n"
           "  --timeout_min <min>   Timeout in minutes (default: no timeout)\n"
           "  --key-file <path|->   Private key from a file, or \"-\": stdin's first line\n"
           "  --passphrase-file <path>\n"
           "                        The passphrase of an ncryptsec key (else asked)\n"
           "  --pubkey <key>        Mine for this public key (hex or npub), unsigned\n"
           "  --keep-created-at     Keep the event's created_at instead of the clock\n"
           "  --shard <K/N>         Search only the nonces equal to K modulo N\n"
           "  --debug-log <path>    Progress lines there (\"none\": nowhere), not debug.log\n"
           "  --progress            Show a status line even when stderr is no terminal\n"
           "  --compact             Print the event as one line of JSON\n"
           "  --version             Show the version and the SHA-256 search engine\n"
           "  -h, --help           Show this help message\n\n"
           "Examples:\n"
           "  echo '{\"kind\":1,...}' | " +
           name +
           " -pow 4 -nsec nsec1... -threads 8\n"
           "  " +
           name + " -pow 4 -nsec abc123... -threads 8 -e event.json --timeout_min 10\n";
}

// Blanks are added at the end, where JSON allows white space, so the padded event still parses to
// the same value and differs in length alone. A size below the text's own length would cut it
// short, and the callers pass larger ones.
std::string padded(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

// cJSON_Print returns null when it cannot print, for example for a null item; that becomes an
// empty string here, so a failing comparison reports a difference instead of crashing. The text is
// copied before its holder goes out of scope.
std::string printed(const cJSON *item) {
    CjsonText text(cJSON_Print(item));
    return text ? text.get() : "";
}

// Names parameterised cases after their table entry.
struct CaseName {
    // A template, so that one struct serves all the tables whose entries have a name member.
    // googletest accepts only letters, digits and underscores in such names and wants them unique
    // within a suite, so a new table entry must keep to that.
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &entry) const {
        return entry.param.name;
    }
};

// Follows symbolic links: a link whose target is missing counts as absent, and a FIFO or a
// directory of that name counts as present.
bool file_exists(const std::string &path) {
    return std::filesystem::exists(path);
}

// The working directory is the test's own temporary one, so a relative event file name and the
// default debug.log both land there and runs do not see each other's files. No standard input at
// all (nullopt) is kept apart from an input that is present but empty.
ProcessRequest miner_request(const TempDir &dir, std::vector<std::string> args,
                             std::optional<std::string> stdin_data) {
    ProcessRequest request;
    request.program = QUORVEL_MINE_PATH;
    request.args = std::move(args);
    request.stdin_data = std::move(stdin_data);
    request.working_dir = dir.path();
    request.argv0 = kInvokedAs;
    return request;
}

// Runs the miner directly, so its status, streams and invocation name arrive unaltered. There is
// no time limit here: it suits commands that are refused at once and searches with a low
// difficulty.
ProcessResult run_miner(const TempDir &dir, std::vector<std::string> args,
                        std::optional<std::string> stdin_data = std::nullopt) {
    return quorvel::test::run_process(miner_request(dir, std::move(args), std::move(stdin_data)));
}

// For runs that must end by themselves: one that hangs is ended by timeout(1)
// and fails on its status (124) rather than stalling the suite. Its invocation
// name is timeout's, so only for runs that print no usage text.
ProcessResult run_miner_guarded(const TempDir &dir, std::vector<std::string> args,
                                std::optional<std::string> stdin_data) {
    ProcessRequest request = miner_request(dir, std::move(args), std::move(stdin_data));
    // The miner's path has to go into the argument list before the next line overwrites it with
    // the path of timeout. The result reads: timeout --kill-after=5 60 MINER ARGS, which sends
    // TERM after 60 seconds and KILL five seconds later if that did not help.
    request.args.insert(request.args.begin(), {"--kill-after=5", "60", request.program});
    request.program = "/usr/bin/timeout";
    request.argv0.reset();
    return quorvel::test::run_process(request);
}

// One private key in the three forms the tests need: hex and nsec for the command line, and the
// raw bytes for libsecp256k1. The bytes are decoded from the hex member, so those two cannot
// disagree.
struct TestKey {
    std::string hex;
    std::string nsec;
    std::vector<unsigned char> bytes;
};

// The nsec examples of the NIP-19 vector file.
const std::vector<TestKey> &vector_keys() {
    // Read once, on the first call, and shared by later calls, so the references handed out stay
    // valid for the whole run. The order is that of the vector file, which matters because callers
    // take entry 0 and entry 1 by position.
    static const std::vector<TestKey> keys = [] {
        std::vector<TestKey> found;
        const CjsonPtr root = quorvel::test::load_json_vectors("nip19_keys.json");
        const cJSON *item = nullptr;
        // If "cases" is missing the macro sees a null array and the loop does not run. The list is
        // then empty, and the bounds-checked at() in the callers throws rather than reading past
        // the end.
        cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cases")) {
            if (quorvel::test::json_string(item, "type") == "nsec") {
                const std::string hex = quorvel::test::json_string(item, "hex");
                found.push_back({hex, quorvel::test::json_string(item, "bech32"), from_hex(hex)});
            }
        }
        return found;
    }();
    return keys;
}

// "$HEX" and "$NSEC" stand for the two vector keys the successful runs use.
std::vector<std::string> with_keys(std::vector<std::string> args) {
    // The tables hold placeholders, so the key values stay in the vector file. An argument is
    // replaced only when it equals a placeholder as a whole; everything else passes through as it
    // is.
    for (std::string &arg : args) {
        if (arg == "$HEX") {
            arg = vector_keys().at(0).hex;
        } else if (arg == "$NSEC") {
            arg = vector_keys().at(1).nsec;
        }
    }
    return args;
}

// Has to be given the arguments before with_keys has replaced the placeholders, since it looks for
// "$NSEC" itself. Everything else falls to the first vector key, which is right for "$HEX", for
// key.txt and for a key on the first line of standard input, as all three hold that key.
const TestKey &key_of(const std::vector<std::string> &args) {
    for (const std::string &arg : args) {
        if (arg == "$NSEC") {
            return vector_keys().at(1);
        }
    }
    return vector_keys().at(0);
}

// Checks against libsecp256k1 itself rather than the library under test.
class Secp256k1 {
  public:
    Secp256k1() : ctx_(secp256k1_context_create(SECP256K1_CONTEXT_NONE)) {}
    // The object owns its context and destroys it at the end, so a copy would lead to the same
    // context being destroyed twice.
    Secp256k1(const Secp256k1 &) = delete;
    Secp256k1 &operator=(const Secp256k1 &) = delete;
    ~Secp256k1() { secp256k1_context_destroy(ctx_); }

    // Derives the public key independently of the miner, as the reference its output is held
    // against. The x-only form drops the parity of the point, hence the null pointer for it. Gives
    // nullopt for bytes that are no valid private key, such as zero or a value not below the group
    // order.
    std::optional<secp256k1_xonly_pubkey> xonly(const std::vector<unsigned char> &seckey) const {
        secp256k1_keypair keypair;
        secp256k1_xonly_pubkey pubkey;
        // The length is tested first because libsecp256k1 takes a bare pointer and reads 32 bytes
        // from it whatever the vector's size; the short circuit keeps a shorter vector from being
        // read past its end.
        if (seckey.size() != 32 || secp256k1_keypair_create(ctx_, &keypair, seckey.data()) != 1 ||
            secp256k1_keypair_xonly_pub(ctx_, &pubkey, nullptr, &keypair) != 1) {
            return std::nullopt;
        }
        return pubkey;
    }

    // The serialised form is the 32-byte x coordinate, so the result has 64 hex digits, the form
    // in which an event's "pubkey" member is expected.
    std::string xonly_hex(const secp256k1_xonly_pubkey &pubkey) const {
        std::array<unsigned char, 32> bytes{};
        secp256k1_xonly_pubkey_serialize(ctx_, bytes.data(), &pubkey);
        return to_hex(bytes);
    }

    // A signature of the wrong length counts as failing instead of being read past its end, since
    // the library expects 64 bytes behind the pointer. The message is the decoded 32-byte id, not
    // its hex text.
    bool verify(const std::vector<unsigned char> &sig, const std::vector<unsigned char> &msg,
                const secp256k1_xonly_pubkey &pubkey) const {
        return sig.size() == 64 &&
               secp256k1_schnorrsig_verify(ctx_, sig.data(), msg.data(), msg.size(), &pubkey) == 1;
    }

  private:
    secp256k1_context *ctx_;
};

// Counts from the most significant bit of the first byte and stops at the first set bit. An id
// beginning 00 1f gives 8 for the first byte and 3 for the second (0001 1111), so 11. A 32-byte id
// of zeros gives 256, the largest difficulty the command accepts.
int leading_zero_bits(const std::vector<unsigned char> &id) {
    int bits = 0;
    for (unsigned char byte : id) {
        for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
            if ((byte & mask) != 0) {
                return bits;
            }
            ++bits;
        }
    }
    return bits;
}

// Names are compared without regard to case, so "ID", "Sig" or "TAGS" in the input also count as
// replaced and must not show up in the output. "pubkey" is left out because its member keeps its
// place and only gets a new value.
bool is_replaced_member(const char *name) {
    for (const char *replaced : {"id", "sig", "tags", "created_at"}) {
        if (strcasecmp(name, replaced) == 0) {
            return true;
        }
    }
    return false;
}

// A tag counts only if its name is exactly "nonce" and something follows it. Of the five tags in
// kManyNonceTags, two are taken out; ["nonce"] has a single element and ["Nonce","1","2"] differs
// in case, so both stay, along with ["t","x"]. A tag that is empty or does not begin with a string
// gives a null name and is kept.
bool is_nonce_tag(const cJSON *tag) {
    const char *first = cJSON_GetStringValue(cJSON_GetArrayItem(tag, 0));
    return cJSON_IsArray(tag) && cJSON_GetArraySize(tag) > 1 && first != nullptr &&
           std::string_view(first) == "nonce";
}

// Accepts exactly one spelling for each number: "0" and "42" pass, while "", "007", "+7" and "4 2"
// do not. The length is not limited, so a value beyond 64 bits passes here and makes a later
// std::stoull throw.
bool is_canonical_decimal(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
           (text == "0" || text[0] != '0');
}

// What expect_mined needs to know about the run. The input tree and the key are borrowed, so both
// have to outlive the check. The start time must be taken before the miner is launched, because
// the printed created_at may not be earlier than it.
struct MinedExpectation {
    const cJSON *input;
    const TestKey *key;
    int difficulty;
    int threads;
    std::time_t started;
};

// The input's tags with every nonce tag taken out.
CjsonPtr tags_without_nonce_tags(const cJSON *input) {
    // A deep copy, because tags are removed from it and the caller's input has to stay whole for
    // later checks. This lookup ignores case, so the tags of an input that spells them "TAGS" are
    // found as well.
    CjsonPtr tags(cJSON_Duplicate(cJSON_GetObjectItem(input, "tags"), true));
    cJSON *next = nullptr;
    for (cJSON *tag = tags->child; tag != nullptr; tag = next) {
        // The successor is saved first, as the node may be freed in this pass and its next pointer
        // with it.
        next = tag->next;
        if (is_nonce_tag(tag)) {
            // The tag is unlinked before it is deleted; deleting it in place would leave its
            // neighbours pointing at freed memory.
            cJSON_Delete(cJSON_DetachItemViaPointer(tags.get(), tag));
        }
    }
    return tags;
}

// The input's members in their order and unchanged, its pubkey (of any
// spelling) in its place or else just before "id", then the candidate's.
void expect_members_in_order(const cJSON *input, const cJSON *event) {
    // Builds the list of names the output must have and compares it as a whole, so a missing,
    // extra, repeated or misspelled member fails as well as a wrong order. For kRichEvent the list
    // is pubkey, kind, content, client, id, sig, tags, created_at; for kSimpleEvent it is kind,
    // content, pubkey, id, sig, tags, created_at.
    std::vector<std::string> expected;
    bool had_pubkey = false;
    for (const cJSON *member = input->child; member != nullptr; member = member->next) {
        // Only the place and the spelling of pubkey are settled here. Its value is that of the
        // signing key whatever the input said, and expect_mined compares it separately.
        if (strcasecmp(member->string, "pubkey") == 0) {
            expected.emplace_back("pubkey");
            had_pubkey = true;
        } else if (!is_replaced_member(member->string)) {
            expected.emplace_back(member->string);
            EXPECT_TRUE(cJSON_Compare(
                member, cJSON_GetObjectItemCaseSensitive(event, member->string), true))
                << member->string << " changed";
        }
    }
    if (!had_pubkey) {
        expected.emplace_back("pubkey");
    }
    // These four come last in this fixed order even when the input had them elsewhere, because the
    // members of the input were dropped by is_replaced_member and the new ones are appended.
    expected.insert(expected.end(), {"id", "sig", "tags", "created_at"});
    std::vector<std::string> actual;
    for (const cJSON *member = event->child; member != nullptr; member = member->next) {
        actual.emplace_back(member->string);
    }
    EXPECT_EQ(actual, expected);
}

// A single shard's placed nonces start at a power of ten of 13 digits or more; what the workers
// divide is the offset from there.
std::uint64_t offset_from_base(std::uint64_t nonce) {
    // The smallest number of 13 digits, 10^12. A nonce whose own power of ten is smaller is taken
    // to count from zero and is returned unchanged.
    constexpr std::uint64_t kShortestBase = 1000000000000;
    std::uint64_t base = 1;
    // Finds the largest power of ten not above the nonce. It divides the nonce instead of
    // multiplying the base, so the comparison cannot overflow near 2^64. For 1000000000005 the
    // base ends at 10^12 and the offset is 5; for 42 it ends at 10 and 42 is returned; for 0 the
    // loop does not run.
    while (nonce / base >= 10) {
        base *= 10;
    }
    return base >= kShortestBase ? nonce - base : nonce;
}

// Checks the nonce tag and returns its nonce.
std::uint64_t expect_tags(const cJSON *input, const cJSON *tags, int difficulty) {
    // The output must hold the remaining input tags, unchanged and in order, followed by exactly
    // one new nonce tag. The count is checked as well as the pairs, since the loop alone would not
    // notice extra tags.
    const CjsonPtr kept = tags_without_nonce_tags(input);
    const int kept_count = cJSON_GetArraySize(kept.get());
    EXPECT_EQ(cJSON_GetArraySize(tags), kept_count + 1);
    for (int i = 0; i < kept_count; ++i) {
        EXPECT_TRUE(
            cJSON_Compare(cJSON_GetArrayItem(kept.get(), i), cJSON_GetArrayItem(tags, i), true))
            << "tag " << i;
    }
    const cJSON *nonce_tag = cJSON_GetArrayItem(tags, cJSON_GetArraySize(tags) - 1);
    EXPECT_EQ(cJSON_GetArraySize(nonce_tag), 3);
    const char *first = cJSON_GetStringValue(cJSON_GetArrayItem(nonce_tag, 0));
    const char *nonce = cJSON_GetStringValue(cJSON_GetArrayItem(nonce_tag, 1));
    const char *target = cJSON_GetStringValue(cJSON_GetArrayItem(nonce_tag, 2));
    EXPECT_STREQ(first, "nonce");
    // The third element states the difficulty that was asked for, not the one reached: an id with
    // 11 zero bits found for a target of 8 still says "8".
    EXPECT_STREQ(target, std::to_string(difficulty).c_str());
    // The function returns a value, so the ASSERT macros, which return nothing, cannot be used.
    // The failure is recorded and 0 is returned, which also keeps std::stoull from throwing on
    // text that is no number.
    if (nonce == nullptr || !is_canonical_decimal(nonce)) {
        ADD_FAILURE() << "nonce is not a decimal: " << printed(nonce_tag);
        return 0;
    }
    const std::uint64_t value = std::stoull(nonce);
    // The callers ask for 8 bits, which takes about 256 tries on average, so ten million is out of
    // reach in practice. A nonce that starts with a digit other than 1 fails too: 2000000000005
    // gives an offset of 1000000000005.
    EXPECT_LT(offset_from_base(value), 10000000U);
    return value;
}

// The NIP-01 id of the printed event's own members, as any client computes it.
std::string expected_id(const cJSON *event) {
    // The id is the SHA-256 of the compact JSON array [0, pubkey, created_at, kind, tags,
    // content]. It is computed from the members as printed, so any difference between what was
    // hashed and what was shown gives another digest. The order of the names in the loop is
    // therefore fixed.
    CjsonPtr serial(cJSON_CreateArray());
    cJSON_AddItemToArray(serial.get(), cJSON_CreateNumber(0));
    for (const char *name : {"pubkey", "created_at", "kind", "tags", "content"}) {
        const cJSON *member = cJSON_GetObjectItemCaseSensitive(event, name);
        EXPECT_NE(member, nullptr) << name;
        // A copy is added because a cJSON item can belong to one tree only and the array frees
        // what it holds. For a missing member the copy is null and is not added; the check above
        // has already recorded that failure.
        cJSON_AddItemToArray(serial.get(), cJSON_Duplicate(member, true));
    }
    CjsonText text(cJSON_PrintUnformatted(serial.get()));
    std::array<unsigned char, 32> digest{};
    const std::string_view view(text.get());
    EXPECT_EQ(nostr_sha256(reinterpret_cast<const unsigned char *>(view.data()), view.size(),
                           digest.data()),
              0);
    return to_hex(digest);
}

// The full candidate the search logs as "Final event".
std::string final_event_entry(const std::string &pubkey_hex, const cJSON *event, int kind,
                              const char *content) {
    // Rebuilds the logged entry from independent sources: the public key derived by libsecp256k1,
    // the kind and content of the input, and created_at, tags, id and sig as printed. The order
    // differs from that of the printed event: the five hashed members come first, then id and sig,
    // with none of the extra members.
    CjsonPtr candidate(cJSON_CreateObject());
    cJSON_AddStringToObject(candidate.get(), "pubkey", pubkey_hex.c_str());
    cJSON_AddItemToObject(candidate.get(), "created_at",
                          cJSON_Duplicate(cJSON_GetObjectItem(event, "created_at"), true));
    cJSON_AddNumberToObject(candidate.get(), "kind", kind);
    cJSON_AddItemToObject(candidate.get(), "tags",
                          cJSON_Duplicate(cJSON_GetObjectItem(event, "tags"), true));
    cJSON_AddStringToObject(candidate.get(), "content", content);
    for (const char *name : {"id", "sig"}) {
        cJSON_AddItemToObject(candidate.get(), name,
                              cJSON_Duplicate(cJSON_GetObjectItem(event, name), true));
    }
    return "Final event: " + printed(candidate.get()) + "\n";
}

// The full check of a signed run, from the outside in: status and streams, layout, members, tags,
// time, id, signature, work and log. Each ASSERT guards a value that later lines use, and it
// leaves only this function; the calling test goes on.
void expect_mined(const ProcessResult &result, const TempDir &dir, const MinedExpectation &want) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(result.out.ends_with("}\n")) << result.out;
    const CjsonPtr event(cJSON_Parse(result.out.c_str()));
    ASSERT_TRUE(cJSON_IsObject(event.get())) << result.out;
    // Parsing the output and printing it again must give the same bytes. That pins the indented
    // layout and the single final newline without a stored copy of the text, which would differ
    // from run to run.
    EXPECT_EQ(result.out, printed(event.get()) + "\n");
    expect_members_in_order(want.input, event.get());

    const cJSON *tags = cJSON_GetObjectItemCaseSensitive(event.get(), "tags");
    ASSERT_TRUE(cJSON_IsArray(tags));
    const std::uint64_t nonce = expect_tags(want.input, tags, want.difficulty);

    const cJSON *created_at = cJSON_GetObjectItemCaseSensitive(event.get(), "created_at");
    ASSERT_TRUE(cJSON_IsNumber(created_at));
    // The time has to lie between the start of the run and now. A created_at carried over from the
    // input, such as the 1 in kSimpleEvent, is below the lower bound and fails.
    EXPECT_GE(created_at->valuedouble, static_cast<double>(want.started));
    EXPECT_LE(created_at->valuedouble, static_cast<double>(std::time(nullptr)));

    const Secp256k1 secp;
    const std::optional<secp256k1_xonly_pubkey> pubkey = secp.xonly(want.key->bytes);
    ASSERT_TRUE(pubkey.has_value());
    const std::string pubkey_hex = secp.xonly_hex(*pubkey);
    // The number is read as a double and cut to a whole one, so an input kind written as 1e0 is
    // expected in the log as 1.
    const int kind =
        static_cast<int>(std::trunc(cJSON_GetNumberValue(cJSON_GetObjectItem(want.input, "kind"))));
    const char *input_content = cJSON_GetStringValue(cJSON_GetObjectItem(want.input, "content"));
    const char *content = input_content != nullptr ? input_content : "";

    EXPECT_EQ(quorvel::test::json_string(event.get(), "pubkey"), pubkey_hex);
    const std::string id_hex = quorvel::test::json_string(event.get(), "id");
    const std::string sig_hex = quorvel::test::json_string(event.get(), "sig");
    // The lengths are asserted before decoding: 32 bytes of id are 64 hex digits and 64 bytes of
    // signature are 128.
    ASSERT_EQ(id_hex.size(), 64U);
    ASSERT_EQ(sig_hex.size(), 128U);
    EXPECT_EQ(id_hex, expected_id(event.get()));
    const std::vector<unsigned char> id = from_hex(id_hex);
    EXPECT_TRUE(secp.verify(from_hex(sig_hex), id, *pubkey));
    const int zeros = leading_zero_bits(id);
    // At least the target and often more, since a search stops at the first id that is good
    // enough: among the ids that meet 8 bits about half have 9 or more. The count actually reached
    // is used below for the success line.
    EXPECT_GE(zeros, want.difficulty);

    // The log must begin with the line written before any attempt, so a log that was appended to
    // something else would fail here. On failure only the first 200 characters are shown.
    const std::string log = read_file(dir.file("debug.log"));
    EXPECT_TRUE(
        log.starts_with("PoW mining: 0 attempts, best this round: 0, overall best: 0, goal: " +
                        std::to_string(want.difficulty) + "\n"))
        << log.substr(0, 200);
    // Worker k of n tries k, k + n, ... above the base: its own count of attempts, and the only
    // success logged.
    const std::uint64_t attempts =
        offset_from_base(nonce) / static_cast<std::uint64_t>(want.threads) + 1;
    const std::string success = "PoW SUCCESS: Found difficulty " + std::to_string(zeros) +
                                " (target " + std::to_string(want.difficulty) + ") at nonce " +
                                std::to_string(nonce) + " after " + std::to_string(attempts) +
                                " attempts\n";
    EXPECT_NE(log.find(success), std::string::npos) << success;
    // Both searches land on the start of a success line, the first going forwards for the expected
    // text and the second backwards for any such line. They agree only if no further success was
    // logged after the expected one.
    EXPECT_EQ(log.find(success), log.rfind("PoW SUCCESS: ")) << log.substr(0, 400);
    // Several workers' lines may split one another's entries.
    const std::string entry = want.threads == 1
                                  ? final_event_entry(pubkey_hex, event.get(), kind, content)
                                  : "Final event: ";
    // With one thread the whole logged event is looked for. With more, only its opening words are,
    // because the entry may be interrupted by another worker's lines.
    EXPECT_NE(log.find(entry), std::string::npos) << entry;
}

// ---- Command line ----------------------------------------------------------

struct CliCase {
    std::string name;
    std::vector<std::string> args;
    // The exit status: 0 for a request for help and 1 for the refusals in this table.
    int status;
    std::string message;  // first on stderr
    bool usage;           // the usage text follows it
};

std::vector<CliCase> cli_cases() {
    const std::string k = kAnyKey;
    return {
        {"NoArguments", {}, 1, kMissing, true},
        // With stdin at its end, not stopping here would say "No input received".
        {"HelpAfterCompleteOptions", {"-pow", "8", "-nsec", k, "-threads", "1", "-h"}, 0, "", true},
        {"HelpBeforeMissingValue", {"-pow", "8", "--help", "-threads"}, 0, "", true},
        {"BadPowBeforeHelp", {"-pow", "0", "-h"}, 1, kBadPow, true},
        {"UnknownOptionBeforeHelp", {"-x", "-h"}, 1, "Error: Unknown option '-x'\n", true},
        {"PowAsLastArgument",
         {"-nsec", k, "-threads", "1", "-pow"},
         1,
         "Error: Unknown option '-pow'\n",
         true},
        // A mistyped key option still holds the key: it is never echoed.
        {"NsecWithEquals",
         {"-pow", "8", "-nsec=" + k, "-threads", "1"},
         1,
         "Error: Unknown option '-nsec=…'\n",
         true},
        {"NsecRunTogether",
         {"-pow", "8", "-nsec" + k, "-threads", "1"},
         1,
         "Error: Unknown option '-nsec…'\n",
         true},
        {"NsecAsLastArgument",
         {"-pow", "8", "-threads", "1", "-nsec"},
         1,
         "Error: Unknown option '-nsec'\n",
         true},
        {"ThreadsAsLastArgument",
         {"-pow", "8", "-nsec", k, "-threads"},
         1,
         "Error: Unknown option '-threads'\n",
         true},
        {"EventFileAsLastArgument",
         {"-pow", "8", "-nsec", k, "-threads", "1", "-e"},
         1,
         "Error: Unknown option '-e'\n",
         true},
        {"TimeoutAsLastArgument",
         {"-pow", "8", "-nsec", k, "-threads", "1", "--timeout_min"},
         1,
         "Error: Unknown option '--timeout_min'\n",
         true},
        {"PowNotANumber", {"-pow", "abc", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"PowZero", {"-pow", "0", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"PowNegative", {"-pow", "-3", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        // Whole decimal digits only: each of these would ask for less work than was meant.
        {"PowWithTrailingText", {"-pow", "10abc", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"PowInExponentForm", {"-pow", "1e3", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"PowWithLetterO", {"-pow", "2O", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"PowWithBlankAndSign", {"-pow", " +8", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"PowWithFraction", {"-pow", "8.5", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"ThreadsWithTrailingText",
         {"-pow", "8", "-nsec", k, "-threads", "2x"},
         1,
         kBadThreads,
         true},
        {"TimeoutWithTrailingText",
         {"-pow", "8", "-nsec", k, "-threads", "1", "--timeout_min", "1abc"},
         1,
         kBadTimeout,
         true},
        {"PowEmpty", {"-pow", "", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"PowTakesDashArgumentAsValue",
         {"-pow", "-h", "-nsec", k, "-threads", "1"},
         1,
         kBadPow,
         true},
        // No id has more than 256 leading zero bits.
        {"PowJustAbove256", {"-pow", "257", "-nsec", k, "-threads", "1"}, 1, kPowTooLarge, true},
        {"PowAboveInt32",
         {"-pow", "2147483648", "-nsec", k, "-threads", "1"},
         1,
         kPowTooLarge,
         true},
        {"PowWrappingToEight",
         {"-pow", "4294967304", "-nsec", k, "-threads", "1"},
         1,
         kPowTooLarge,
         true},
        {"PowBelowInt32", {"-pow", "-2147483649", "-nsec", k, "-threads", "1"}, 1, kBadPow, true},
        {"PowBeyond64Bits",
         {"-pow", "99999999999999999999999", "-nsec", k, "-threads", "1"},
         1,
         kPowTooLarge,
         true},
        {"ThreadsNotANumber", {"-pow", "8", "-nsec", k, "-threads", "abc"}, 1, kBadThreads, true},
        {"ThreadsZero", {"-pow", "8", "-nsec", k, "-threads", "0"}, 1, kBadThreads, true},
        {"ThreadsNegative", {"-pow", "8", "-nsec", k, "-threads", "-3"}, 1, kBadThreads, true},
        {"ThreadsWrappingToOne",
         {"-pow", "8", "-nsec", k, "-threads", "4294967297"},
         1,
         kBadThreads,
         true},
        {"TimeoutNotANumber",
         {"-pow", "8", "-nsec", k, "-threads", "1", "--timeout_min", "abc"},
         1,
         kBadTimeout,
         true},
        {"TimeoutZero",
         {"-pow", "8", "-nsec", k, "-threads", "1", "--timeout_min", "0"},
         1,
         kBadTimeout,
         true},
        {"TimeoutNegative",
         {"-pow", "8", "-nsec", k, "-threads", "1", "--timeout_min", "-3"},
         1,
         kBadTimeout,
         true},
        {"TimeoutSecondsBeyondInt32",
         {"-pow", "8", "-nsec", k, "-threads", "1", "--timeout_min", "35791395"},
         1,
         kBadTimeout,
         true},
        {"TimeoutMaxInt32",
         {"-pow", "8", "-nsec", k, "-threads", "1", "--timeout_min", "2147483647"},
         1,
         kBadTimeout,
         true},
        {"TimeoutWrappingToOne",
         {"-pow", "8", "-nsec", k, "-threads", "1", "--timeout_min", "4294967297"},
         1,
         kBadTimeout,
         true},
        {"BadFirstOccurrenceWins",
         {"-pow", "0", "-pow", "8", "-nsec", k, "-threads", "1"},
         1,
         kBadPow,
         true},
        {"BadLaterOccurrence",
         {"-pow", "8", "-pow", "0", "-nsec", k, "-threads", "1"},
         1,
         kBadPow,
         true},
        // The first 4 is left over, and no argument is passed over unread.
        {"NsecSwallowsNextOption",
         {"-nsec", "-threads", "4", "-pow", "4"},
         1,
         "Error: Unexpected argument '4'\n",
         true},
        {"PowMissing", {"-nsec", k, "-threads", "1"}, 1, kMissing, true},
        {"NsecMissing", {"-pow", "8", "-threads", "1"}, 1, kMissing, true},
        {"ThreadsMissing", {"-pow", "8", "-nsec", k}, 1, kMissing, true},
        {"OnlyStrayArgument", {"foo"}, 1, "Error: Unexpected argument 'foo'\n", true},
        // Read as the event file it looks like, standard input would be mined instead.
        {"EventFileWithoutOption",
         {"-pow", "8", "-nsec", k, "-threads", "4", "ev.json"},
         1,
         "Error: Unexpected argument 'ev.json'\n",
         true},
        {"UnknownOption",
         {"-pow", "8", "-nsec", k, "-threads", "1", "-x"},
         1,
         "Error: Unknown option '-x'\n",
         true},
        {"OptionsAreCaseSensitive",
         {"-POW", "8", "-nsec", k, "-threads", "1"},
         1,
         "Error: Unknown option '-POW'\n",
         true},
        {"LoneDash", {"-"}, 1, "Error: Unknown option '-'\n", true},
        {"HelpWithOneDash", {"-help"}, 1, "Error: Unknown option '-help'\n", true},

        // Past the options: a key that does not decode shows the values were taken.
        {"KeyNotHex", {"-pow", "8", "-nsec", "zz", "-threads", "1"}, 1, kBadKey, false},
        {"KeyOfZeros",
         {"-pow", "8", "-nsec", std::string(64, '0'), "-threads", "1"},
         1,
         kBadKey,
         false},
        {"KeyOneDigitShort",
         {"-pow", "8", "-nsec", k.substr(1), "-threads", "1"},
         1,
         kBadKey,
         false},
        {"NsecBadChecksum",
         {"-pow", "8", "-nsec", "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe6",
          "-threads", "1"},
         1,
         "Error: Invalid nsec: bad checksum\n",
         false},
        {"NsecTakesDashHAsKey", {"-pow", "8", "-threads", "1", "-nsec", "-h"}, 1, kBadKey, false},
        {"LaterKeyReplacesEarlier",
         {"-pow", "8", "-nsec", k, "-nsec", "zz", "-threads", "1"},
         1,
         kBadKey,
         false},
        {"KeyCheckedBeforeEventFile",
         {"-pow", "8", "-nsec", "zz", "-threads", "1", "-e", "missing.json"},
         1,
         kBadKey,
         false},
        {"PowWithLeadingZeros", {"-pow", "008", "-nsec", "zz", "-threads", "1"}, 1, kBadKey, false},
        {"PowOf256", {"-pow", "256", "-nsec", "zz", "-threads", "1"}, 1, kBadKey, false},
        {"ThreadsMaxInt32",
         {"-pow", "8", "-nsec", "zz", "-threads", "2147483647"},
         1,
         kBadKey,
         false},
        {"TimeoutLargestAccepted",
         {"-pow", "8", "-nsec", "zz", "-threads", "1", "--timeout_min", "35791394"},
         1,
         kBadKey,
         false},
    };
}

// googletest finds this function through the namespace of its argument and uses it to show the
// parameter of a failing case. Without it the struct would be shown as a dump of its bytes.
void PrintTo(const CliCase &c, std::ostream *os) {
    *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<CliCase> {};

// The cases stop before any mining, so standard output must stay empty even for help, whose text
// goes to standard error like the errors do.
TEST_P(CommandLineTest, ReportsOnStderrOnly) {
    const CliCase &c = GetParam();
    const TempDir dir;
    const ProcessResult result = run_miner(dir, c.args);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message + (c.usage ? usage_text(kInvokedAs) : ""));
    // The log must not be created by a command that is refused or only asks for help, so a
    // mistyped command leaves the directory as it was.
    EXPECT_FALSE(file_exists(dir.file("debug.log")));
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, ::testing::ValuesIn(cli_cases()), CaseName());

// ---- Event input that is refused ---------------------------------------------

struct InputCase {
    std::string name;
    std::vector<std::string> extra_args;  // after -pow, -nsec and -threads
    // nullopt where the event comes from a file named in extra_args; an empty string is an input
    // that ends at once.
    std::optional<std::string> stdin_data;
    // Pairs of file name and content, written into the run's directory before it starts. A file
    // that the arguments name but this list lacks is one that must be reported as missing.
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;
};

std::vector<InputCase> input_cases() {
    // Shortens the many cases that differ only in their input. The moved string always fills the
    // optional, so EmptyStdin has an input that is present and of length zero, not an absent one.
    const auto from_stdin = [](std::string name, std::string data, std::string message) {
        return InputCase{std::move(name), {}, std::move(data), {}, std::move(message)};
    };
    return {
        from_stdin("EmptyStdin", "", kNoInput),
        // A C parser would see nothing after it.
        from_stdin("StdinStartingWithNul", std::string(1, '\0') + kSimpleEvent,
                   "Error: Input holds a NUL byte\n"),
        // The rest of the line after a NUL would not be signed.
        from_stdin("NulInsideLine",
                   R"({"kind":1,"created_at":1,"tags":[],"content":"pay bob"})" +
                       std::string(1, '\0') + R"(,"content":"pay mallory"})",
                   "Error: Input holds a NUL byte\n"),
        {"NulInEventFile",
         {"-e", "nul.json"},
         std::nullopt,
         {{"nul.json", kSimpleEvent + std::string(1, '\0') + "x"}},
         "Error: File 'nul.json' holds a NUL byte\n"},
        from_stdin("WordsAfterTheEvent", kSimpleEvent + " xyz", kTrailingText),
        from_stdin("SecondEvent", kSimpleEvent + kSimpleEvent, kTrailingText),
        from_stdin("SecondValueOnItsLine", kSimpleEvent + "\n1\n", kTrailingText),
        from_stdin("StdinSingleNewline", "\n", kBadJson),
        from_stdin("StdinNotJson", "hello", kBadJson),
        from_stdin("StdinOneByteOverLimit", padded(kSimpleEvent + "\n", kMaxStdin + 1),
                   "Error: Input too large (max 1048576 bytes)\n"),
        {"MissingDirectoryInPath",
         {"-e", "no/such/dir/event.json"},
         std::nullopt,
         {},
         "Error: Cannot open file 'no/such/dir/event.json': No such file or directory\n"},
        {"LaterFileReplacesEarlier",
         {"-e", "event.json", "-e", "second.json"},
         std::nullopt,
         {{"event.json", kSimpleEvent}},
         "Error: Cannot open file 'second.json': No such file or directory\n"},
        {"EmptyFile", {"-e", "empty.json"}, std::nullopt, {{"empty.json", ""}}, kBadJson},
        {"FileOneByteOverLimit",
         {"-e", "big.json"},
         std::nullopt,
         {{"big.json", padded(kSimpleEvent, kMaxEventFile + 1)}},
         kFileTooLarge},
        // No time limit: these would keep every worker retrying for ever.
        from_stdin("EventNotObject", "[1,2]", "Error: Event is not a JSON object\n"),
        from_stdin("EventWithoutKind", R"({"created_at":1,"tags":[],"content":""})",
                   "Error: Event has no \"kind\" member\n"),
        from_stdin("EventWithoutContent", R"({"kind":1,"created_at":1,"tags":[]})",
                   "Error: Event has no \"content\" member\n"),
        from_stdin("EventWithoutCreatedAt", R"({"kind":1,"tags":[],"content":""})",
                   "Error: Event has no \"created_at\" member\n"),
        from_stdin("EventWithoutTags", R"({"kind":1,"created_at":1,"content":""})",
                   "Error: Event has no \"tags\" member\n"),
        from_stdin("KindNotNumber", R"({"kind":"1","created_at":1,"tags":[],"content":""})",
                   kKindNotInteger),
        from_stdin("KindFraction", R"({"kind":1.5,"created_at":1,"tags":[],"content":""})",
                   kKindNotInteger),
        from_stdin("KindNegativeZero", R"({"kind":-0,"created_at":1,"tags":[],"content":""})",
                   kKindNotInteger),
        from_stdin("KindOverflowingDouble",
                   R"({"kind":1e400,"created_at":1,"tags":[],"content":""})", kKindNotInteger),
        from_stdin("KindBeyond32Bits",
                   R"({"kind":4294967296,"created_at":1,"tags":[],"content":""})", kKindOutOfRange),
        from_stdin("KindNegative", R"({"kind":-1,"created_at":1,"tags":[],"content":""})",
                   kKindOutOfRange),
        from_stdin("KindAbove65535", R"({"kind":65536,"created_at":1,"tags":[],"content":""})",
                   kKindOutOfRange),
        from_stdin("TagsNotArray", R"({"kind":1,"created_at":1,"tags":{},"content":""})",
                   "Error: Event \"tags\" is not an array\n"),
        // Each of these would print something other than what is signed, or
        // something NIP-01 readers refuse.
        from_stdin("ContentNumber", R"({"kind":1,"created_at":1,"tags":[],"content":5})",
                   kContentNotString),
        from_stdin("ContentNull", R"({"kind":1,"created_at":1,"tags":[],"content":null})",
                   kContentNotString),
        from_stdin("KindTwice", R"({"kind":1,"kind":7,"created_at":1,"tags":[],"content":""})",
                   kDuplicate),
        from_stdin("ExtraMemberTwice",
                   R"({"x":1,"kind":1,"created_at":1,"tags":[],"content":"","x":1})", kDuplicate),
        from_stdin("KindMiscased", R"({"Kind":1,"created_at":1,"tags":[],"content":""})",
                   "Error: Event member \"kind\" must be spelled in lower case\n"),
        from_stdin("ContentMiscased", R"({"kind":1,"created_at":1,"tags":[],"CONTENT":""})",
                   "Error: Event member \"content\" must be spelled in lower case\n"),
        from_stdin("TagsTwoSpellings",
                   R"({"kind":1,"created_at":1,"Tags":[["t","a"]],"tags":[],"content":""})",
                   "Error: Event has more than one \"tags\" member (names differing in letter "
                   "case)\n"),
        from_stdin("PubkeyTwoSpellings",
                   R"({"pubkey":"a","PubKey":"b","kind":1,"created_at":1,"tags":[],"content":""})",
                   "Error: Event has more than one \"pubkey\" member (names differing in letter "
                   "case)\n"),
        from_stdin("TagWithNumber", R"({"kind":1,"created_at":1,"tags":[["t",1]],"content":""})",
                   kTagNotStrings),
        from_stdin("TagWithNull", R"({"kind":1,"created_at":1,"tags":[["t",null]],"content":""})",
                   kTagNotStrings),
        from_stdin("TagNotArray", R"({"kind":1,"created_at":1,"tags":["t"],"content":""})",
                   kTagNotStrings),
        from_stdin("NestedTag", R"({"kind":1,"created_at":1,"tags":[["t",["x"]]],"content":""})",
                   kTagNotStrings),
        from_stdin("EmptyTag", R"({"kind":1,"created_at":1,"tags":[["t","x"],[]],"content":""})",
                   "Error: Event \"tags\" holds an empty tag\n"),
        from_stdin("ContentNul", R"({"kind":1,"created_at":1,"tags":[],"content":"abc\u0000def"})",
                   kNul),
        from_stdin("TagNul", R"({"kind":1,"created_at":1,"tags":[["t","\u0000"]],"content":""})",
                   kNul),
        from_stdin("NameNul", R"({"kind":1,"created_at":1,"tags":[],"content":"","a\u0000":1})",
                   kNul),
        from_stdin("NulAfterEscapedBackslash",
                   R"({"kind":1,"created_at":1,"tags":[],"content":"\\\u0000"})", kNul),
        from_stdin("LoneSurrogateEscape",
                   R"({"kind":1,"created_at":1,"tags":[],"content":"\ud800"})", kBadJson),
        from_stdin("RawByteFF", "{\"kind\":1,\"created_at\":1,\"tags\":[],\"content\":\"\xff\"}",
                   kNotUtf8),
        from_stdin("OverlongSlash",
                   "{\"kind\":1,\"created_at\":1,\"tags\":[[\"\xc0\xaf\"]],\"content\":\"\"}",
                   kNotUtf8),
        from_stdin("EncodedSurrogate",
                   "{\"kind\":1,\"created_at\":1,\"tags\":[],\"content\":\"\xed\xa0\x80\"}",
                   kNotUtf8),
        from_stdin("CutSequence",
                   "{\"kind\":1,\"created_at\":1,\"tags\":[],\"content\":\"\xe2\x82\"}", kNotUtf8),
        from_stdin("AboveUnicode",
                   "{\"kind\":1,\"created_at\":1,\"tags\":[],\"content\":\"\xf4\x90\x80\x80\"}",
                   kNotUtf8),
        from_stdin("NameNotUtf8",
                   "{\"kind\":1,\"created_at\":1,\"tags\":[],\"content\":\"\",\"\xfe\":1}",
                   kNotUtf8),
    };
}

void PrintTo(const InputCase &c, std::ostream *os) {
    *os << c.name;
}

class EventInputTest : public ::testing::TestWithParam<InputCase> {};

// Refused at once, before any worker starts, whether or not a time limit is set.
TEST_P(EventInputTest, RefusedWithOneLine) {
    const InputCase &c = GetParam();
    // Each case runs twice with the same expectation, the second time with a limit of five
    // minutes. The input therefore has to be judged before the search begins; a fault that
    // surfaced in the workers would last until a limit expires.
    for (const std::vector<std::string> &limit :
         {std::vector<std::string>{}, std::vector<std::string>{"--timeout_min", "5"}}) {
        SCOPED_TRACE(limit.empty() ? "no time limit" : "a time limit");
        // A new directory for each pass, so that a debug.log from the first could not be mistaken
        // for one from the second.
        const TempDir dir;
        for (const auto &[name, content] : c.files) {
            write_file(dir.file(name), content);
        }
        std::vector<std::string> args = {"-pow", "8", "-nsec", kAnyKey, "-threads", "2"};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        args.insert(args.end(), limit.begin(), limit.end());
        // Guarded because an unusable event that was let through could keep the workers busy
        // without end. Such a run comes back with status 124 and fails the next check.
        const ProcessResult result = run_miner_guarded(dir, args, c.stdin_data);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
        EXPECT_FALSE(file_exists(dir.file("debug.log")));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EventInputTest, ::testing::ValuesIn(input_cases()), CaseName());

// key.txt holds the first vector key as a key file must be kept; open.txt
// holds it too, but others may read it.
void write_key_files(const TempDir &dir) {
    // The mode is set with chmod after writing, so it does not depend on the umask. The two files
    // have the same content, which leaves the mode as the one reason for accepting key.txt and
    // refusing open.txt. A failed assertion leaves only this helper, not the test that called it.
    for (const auto &[name, mode] : {std::pair{"key.txt", 0600}, std::pair{"open.txt", 0644}}) {
        write_file(dir.file(name), vector_keys().at(0).hex + "\n");
        ASSERT_EQ(chmod(dir.file(name).c_str(), static_cast<mode_t>(mode)), 0);
    }
}

// ---- Successful runs ---------------------------------------------------------

struct MineCase {
    std::string name;
    std::vector<std::string> args;  // "event.json" names file_text when given
    // The event part alone: when key_line is set, the test puts the key in front of it. A case
    // gives either this or file_text, and the test relies on one of the two being there.
    std::optional<std::string> stdin_text;
    std::optional<std::string> file_text;
    // Must match the -pow value in args, as threads must match -threads: the checks use these two
    // numbers and do not parse the arguments.
    int difficulty;
    int threads;
    bool key_line = false;  // the hex key is standard input's first line
};

const std::string kRichEvent =
    R"({"id":"00","pubkey":")" + std::string(64, 'a') +
    R"(","created_at":1,"kind":1,"tags":[["e","abc"],["nonce","99","3"],["p","def"]],)"
    R"("content":"line\nquote\" slash/ \u00e9","sig":"00","client":"x"})";
// Tags that look like nonce tags, in several forms, to show which are removed. The created_at that
// is no number does no harm, since the clock's time replaces it.
const std::string kManyNonceTags =
    R"({"content":"n","tags":[["nonce"],["Nonce","1","2"],["nonce","1","2"],["t","x"],)"
    R"(["nonce","7","1"]],"kind":30000,"created_at":"whenever"})";

// Events with every member a client may send, each of which must come out
// signed exactly as printed.
std::vector<std::pair<std::string, std::string>> accepted_events() {
    // Builds 300 tags, tag0 to tag299. The first is written outside the loop so that each later
    // one can bring its own comma.
    std::string many_tags = R"(["t","tag0"])";
    for (int i = 1; i < 300; ++i) {
        many_tags.append(R"(,["t","tag)").append(std::to_string(i)).append("\"]");
    }
    // Appends further members after "content". The text passed in has to begin with a comma.
    const auto with = [](const std::string &members) {
        return R"({"kind":1,"created_at":1,"tags":[],"content":"x")" + members + "}";
    };
    // None of these may be refused, and each goes through the full check of expect_mined. The
    // texts with escapes and raw characters matter most for the id, since it is recomputed from
    // the parsed output: a character printed in one form and hashed in another would show up
    // there.
    return {
        {"Unicode",
         R"({"kind":1,"created_at":1,"tags":[["t","日本語"]],"content":"héllo 😀 \u00e9 \ud83d\ude00 \u2028 \u2029"})"},
        {"Escapes",
         R"({"kind":1,"created_at":1,"tags":[["q","\"\\/\b\f\n\r\t"]],"content":"\u0001\u001f\u007f \\u0000 \/"})"},
        {"RawControlCharacter",
         "{\"kind\":1,\"created_at\":1,\"tags\":[],\"content\":\"a\tb\x01\"}"},
        {"KindZero", R"({"kind":0,"created_at":1,"tags":[],"content":"{\"name\":\"x\"}"})"},
        {"KindSeven", R"({"kind":7,"created_at":1,"tags":[["e","ab"],["p","cd"]],"content":"+"})"},
        {"KindLongForm", R"({"kind":30023,"created_at":1,"tags":[["d","slug"]],"content":"# T"})"},
        {"KindLargest", R"({"kind":65535,"created_at":1,"tags":[],"content":""})"},
        {"KindInExponentForm", R"({"kind":1e0,"created_at":1,"tags":[],"content":""})"},
        {"ManyTags", R"({"kind":1,"created_at":1,"tags":[)" + many_tags + R"(],"content":"m"})"},
        {"OneStringTag", R"({"kind":1,"created_at":1,"tags":[["t"]],"content":""})"},
        {"ExtraMembers", with(R"(,"client":"c","nested":{"a":[1,2,{"b":null}]},"flag":true)")},
        {"StaleIdAndSig", with(R"(,"id":")" + std::string(64, '0') + R"(","sig":"zz")")},
        {"IdAndSigMiscased", with(R"(,"ID":1,"Sig":[])")},
        {"ForeignPubkey", R"({"pubkey":")" + std::string(64, 'b') +
                              R"(","kind":1,"created_at":1,"tags":[],"content":""})"},
        {"PubkeyNotHex", with(R"(,"pubkey":"zz")")},
        {"PubkeyNumber", R"({"kind":1,"pubkey":5,"created_at":1,"tags":[],"content":""})"},
        {"PubkeyMiscased", R"({"kind":1,"PubKey":null,"created_at":1,"tags":[],"content":""})"},
        {"CreatedAtString", R"({"kind":1,"created_at":"now","tags":[],"content":""})"},
        {"CreatedAtNull", R"({"kind":1,"created_at":null,"tags":[],"content":""})"},
        {"CreatedAtMiscased", R"({"kind":1,"Created_At":{},"TAGS":[["t","x"]],"content":""})"},
    };
}

std::vector<MineCase> mine_cases() {
    // The plain command most cases share. One thread makes the log predictable, so these runs also
    // have their full "Final event" entry compared.
    const std::vector<std::string> hex1 = {"-pow", "8", "-nsec", "$HEX", "-threads", "1"};
    // Takes the first list by value and returns it extended, so hex1 itself stays unchanged for
    // the next case.
    const auto plus = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // LaterKeyAndFileReplaceEarlier gives a key that does not decode and a file that does not
    // exist before the good ones, so its success shows that the last of each is used and the
    // earlier are not even tried. The cases of maximum size are the accepted counterparts of the
    // refusals one byte above.
    std::vector<MineCase> cases = {
        {"HexKeyOneThread", hex1, kSimpleEvent, std::nullopt, 8, 1},
        {"NsecKeyThreeThreadsReplacesPubkey",
         {"-pow", "8", "-nsec", "$NSEC", "-threads", "3"},
         kRichEvent,
         std::nullopt,
         8,
         3},
        {"EventFileWithSeveralNonceTags", plus(hex1, {"-e", "event.json"}), std::nullopt,
         kManyNonceTags, 8, 1},
        {"LargestTimeLimit", plus(hex1, {"--timeout_min", "35791394"}), kSimpleEvent, std::nullopt,
         8, 1},
        {"LaterKeyAndFileReplaceEarlier",
         {"-pow", "8", "-nsec", "zz", "-nsec", "$HEX", "-threads", "1", "-e", "missing.json", "-e",
          "event.json"},
         std::nullopt,
         kSimpleEvent,
         8,
         1},
        {"BlanksAroundTheEvent", hex1, " \r\n\t" + kSimpleEvent + "\n \n", std::nullopt, 8, 1},
        {"EventFileOfMaxSize", plus(hex1, {"-e", "event.json"}), std::nullopt,
         padded(kSimpleEvent, kMaxEventFile), 8, 1},
        {"StdinOfMaxSize", hex1, padded(kSimpleEvent + "\n", kMaxStdin), std::nullopt, 8, 1},
        {"KeyFile",
         {"-pow", "8", "--key-file", "key.txt", "-threads", "2"},
         kSimpleEvent,
         std::nullopt,
         8,
         2},
        {"KeyLineThenEvent",
         {"-pow", "8", "--key-file", "-", "-threads", "1", "-e", "-"},
         kRichEvent,
         std::nullopt,
         8,
         1,
         true},
        {"KeyLineAndEventFile",
         {"-pow", "8", "--key-file", "-", "-threads", "1", "-e", "event.json"},
         std::nullopt,
         kSimpleEvent,
         8,
         1,
         true},
        {"KeyLineThenStdinOfMaxSize",
         {"-pow", "8", "--key-file", "-", "-threads", "1"},
         padded(kSimpleEvent, kMaxStdin),
         std::nullopt,
         8,
         1,
         true},
    };
    // The prefix keeps these names apart from those above, as the suite needs each name once.
    for (auto &[name, event] : accepted_events()) {
        cases.push_back({"Accepted" + name, hex1, event, std::nullopt, 8, 1});
    }
    return cases;
}

void PrintTo(const MineCase &c, std::ostream *os) {
    *os << c.name;
}

class MiningCommandTest : public ::testing::TestWithParam<MineCase> {};

TEST_P(MiningCommandTest, PrintsSignedEventWithProofOfWork) {
    const MineCase &c = GetParam();
    const TempDir dir;
    if (c.file_text) {
        write_file(dir.file("event.json"), *c.file_text);
    }
    write_key_files(dir);
    // The expectation is parsed from the case's own text, without the key line, and before the
    // miner runs. The fallback to stdin_text is dereferenced unchecked, so a new case with neither
    // text would break here.
    const CjsonPtr input(cJSON_Parse(c.file_text ? c.file_text->c_str() : c.stdin_text->c_str()));
    ASSERT_NE(input, nullptr);
    const std::string key_line = vector_keys().at(0).hex + "\n";
    std::optional<std::string> stdin_text = c.stdin_text;
    if (c.key_line) {
        // With KeyLineAndEventFile there is no further input, so standard input holds the key line
        // alone and the event comes from the file.
        stdin_text = key_line + stdin_text.value_or("");
    }
    const std::time_t started = std::time(nullptr);
    const ProcessResult result = run_miner(dir, with_keys(c.args), stdin_text);
    // key_of gets the case's original arguments, in which the placeholders still stand, while the
    // run above got the replaced ones.
    expect_mined(result, dir, {input.get(), &key_of(c.args), c.difficulty, c.threads, started});
}

INSTANTIATE_TEST_SUITE_P(Table, MiningCommandTest, ::testing::ValuesIn(mine_cases()), CaseName());

// ---- Option combinations -------------------------------------------------------

enum class Outcome { signed_compact, unsigned_indented, unsigned_compact, version, refused };

// One run and what it must lead to. The fields from usage onwards have defaults, so most rows stop
// at the message; a row that sets a later one has to spell out those before it.
struct ComboCase {
    std::string name;
    std::vector<std::string> args;  // "$PUB" and "$NPUB" stand for a vector public key
    std::string stdin_text;
    Outcome outcome;
    std::string message;  // for a refusal: all of standard error but a usage text
    bool usage = false;
    std::uint64_t shards = 1;  // the nonce found is `shard` modulo this
    std::uint64_t shard = 0;
    // The name is relative to the run's directory. The test checks the other possible names too,
    // so a log in the wrong place fails as well as a missing one.
    std::string log_file = "debug.log";  // where the progress lines go, "" for nowhere
};

const std::string kPublicKeyHex =
    "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
// The bech32 form of the key above. Runs given either form must print the hex form as the event's
// pubkey.
const std::string kNpub = "npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg";

std::vector<ComboCase> combo_cases() {
    const std::string e = kSimpleEvent;
    const std::string hex = vector_keys().at(0).hex;
    const std::string only_one = "Error: Give only one of -nsec, --key-file and --pubkey\n";
    const auto mine = [](std::vector<std::string> more) {
        std::vector<std::string> args = {"-pow", "8", "-threads", "2"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    return {
        {"NsecCompact", mine({"-nsec", hex, "--compact"}), e, Outcome::signed_compact, ""},
        {"PubkeyHex", mine({"--pubkey", "$PUB"}), e, Outcome::unsigned_indented, ""},
        {"NpubCompactDashEvent", mine({"--pubkey", "$NPUB", "--compact", "-e", "-"}), e,
         Outcome::unsigned_compact, ""},
        {"KeepCreatedAt", mine({"-nsec", hex, "--compact", "--keep-created-at"}),
         R"({"kind":1,"created_at":1700000000,"tags":[],"content":"k"})", Outcome::signed_compact,
         ""},
        {"KeepCreatedAtUnsigned", mine({"--pubkey", "$PUB", "--keep-created-at"}),
         R"({"kind":1,"created_at":1700000000,"tags":[],"content":"k"})",
         Outcome::unsigned_indented, ""},
        {"KeepCreatedAtNotWhole", mine({"-nsec", hex, "--keep-created-at"}),
         R"({"kind":1,"created_at":"now","tags":[],"content":"k"})", Outcome::refused,
         "Error: --keep-created-at needs a \"created_at\" that is a whole number of seconds\n"},
        {"DebugLogElsewhere", mine({"-nsec", hex, "--compact", "--debug-log", "mine.log"}), e,
         Outcome::signed_compact, "", false, 1, 0, "mine.log"},
        {"DebugLogNone", mine({"--pubkey", "$PUB", "--debug-log", "none"}), e,
         Outcome::unsigned_indented, "", false, 1, 0, ""},
        {"ShardTwoOfThree", mine({"-nsec", hex, "--compact", "--shard", "2/3"}), e,
         Outcome::signed_compact, "", false, 3, 2},
        {"ShardNotBelowItsCount", mine({"-nsec", hex, "--shard", "3/3"}), e, Outcome::refused,
         "Error: shard must be K/N with 0 <= K < N\n", true},
        {"ShardTooWideForTheThreads", mine({"-nsec", hex, "--shard", "0/18446744073709551615"}), e,
         Outcome::refused, "Error: shard count times threads must be below 2^64\n", true},
        {"VersionAmongOptions", mine({"--version", "-nsec"}), "", Outcome::version, ""},
        {"NsecAndKeyFile", mine({"-nsec", hex, "--key-file", "key.txt"}), e, Outcome::refused,
         only_one, true},
        {"KeyFileAndPubkey", mine({"--key-file", "-", "--pubkey", "$PUB"}), e, Outcome::refused,
         only_one, true},
        {"PubkeyNotAKey", mine({"--pubkey", "zz"}), e, Outcome::refused,
         "Error: Invalid public key format (expected 64 hex digits or an npub)\n"},
        {"NpubBadChecksum", mine({"--pubkey", quorvel::test::mistyped(kNpub)}), e, Outcome::refused,
         "Error: Invalid npub: bad checksum\n"},
        {"PubkeyOffTheCurve", mine({"--pubkey", std::string(64, 'f')}), e, Outcome::refused,
         "Error: Invalid public key: no point of the curve has that x coordinate\n"},
        {"KeyFileMissing", mine({"--key-file", "none.txt"}), e, Outcome::refused,
         "Error: Cannot open file 'none.txt': No such file or directory\n"},
        {"KeyFileOthersMayRead", mine({"--key-file", "open.txt"}), e, Outcome::refused,
         "Error: File 'open.txt' is open to group or others (mode 0644); chmod 600 it\n"},
        {"KeyLineInvalid", mine({"--key-file", "-"}), "zz\n" + e, Outcome::refused,
         "Error: Invalid private key in the first line of standard input (expected 64 hex "
         "digits or an nsec)\n"},
        {"KeyLineBadChecksum", mine({"--key-file", "-"}),
         quorvel::test::mistyped(vector_keys().at(0).nsec) + "\n" + e, Outcome::refused,
         "Error: Invalid private key in the first line of standard input (an nsec with a bad "
         "checksum)\n"},
        {"KeyLineWithoutEvent", mine({"--key-file", "-"}), hex + "\n", Outcome::refused, kNoInput},
        {"KeyLineThenStdinTooLarge", mine({"--key-file", "-"}),
         hex + "\n" + padded(e, kMaxStdin + 1), Outcome::refused,
         "Error: Input too large (max 1048576 bytes)\n"},
        {"KeyLineThenNul", mine({"--key-file", "-"}), hex + "\n" + e + std::string(1, '\0'),
         Outcome::refused, "Error: Input holds a NUL byte\n"},
    };
}

void PrintTo(const ComboCase &c, std::ostream *os) {
    *os << c.name;
}

// The event as printed: indented as cJSON prints, or on one line.
CjsonPtr printed_event(const std::string &out, bool compact) {
    // Checks the layout by printing the parsed event again in the expected style and comparing
    // bytes. On output that is no object it records a failure and returns null, so callers must
    // test the result before using it.
    CjsonPtr event(cJSON_Parse(out.c_str()));
    if (!cJSON_IsObject(event.get())) {
        ADD_FAILURE() << out;
        return nullptr;
    }
    CjsonText text(compact ? cJSON_PrintUnformatted(event.get()) : cJSON_Print(event.get()));
    EXPECT_EQ(out, std::string(text.get()) + "\n");
    return event;
}

// Mined for a public key: its id and work are those of the members as they stand, with no sig.
void expect_unsigned(const cJSON *event, const std::string &pubkey_hex) {
    // This lookup ignores case, so a signature under any spelling of the name would be found and
    // fail.
    EXPECT_EQ(cJSON_GetObjectItem(event, "sig"), nullptr);
    EXPECT_EQ(quorvel::test::json_string(event, "pubkey"), pubkey_hex);
    const std::string id = quorvel::test::json_string(event, "id");
    EXPECT_EQ(id, expected_id(event));
    EXPECT_GE(leading_zero_bits(from_hex(id)), 8);
}

void expect_signed(const cJSON *event) {
    const Secp256k1 secp;
    // The signature is held against the first vector key, which is the one all signed rows of
    // combo_cases use. The id is recomputed from the printed members first, so a valid signature
    // covers what was printed.
    const std::optional<secp256k1_xonly_pubkey> pubkey = secp.xonly(vector_keys().at(0).bytes);
    ASSERT_TRUE(pubkey.has_value());
    const std::string id = quorvel::test::json_string(event, "id");
    EXPECT_EQ(id, expected_id(event));
    EXPECT_GE(leading_zero_bits(from_hex(id)), 8);
    EXPECT_TRUE(
        secp.verify(from_hex(quorvel::test::json_string(event, "sig")), from_hex(id), *pubkey));
}

class OptionComboTest : public ::testing::TestWithParam<ComboCase> {};

TEST_P(OptionComboTest, GivesItsOutcome) {
    const ComboCase &c = GetParam();
    const TempDir dir;
    // The key files are made for every row; rows that do not name them are unaffected by them.
    write_key_files(dir);
    std::vector<std::string> args = c.args;
    for (std::string &arg : args) {
        arg = arg == "$PUB" ? kPublicKeyHex : arg == "$NPUB" ? kNpub : arg;
    }
    const ProcessResult result = run_miner(dir, args, c.stdin_text);
    if (c.outcome == Outcome::refused) {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        // A refusal ends the check here, since there is no event to look at.
        EXPECT_EQ(result.err, c.message + (c.usage ? usage_text(kInvokedAs) : ""));
        return;
    }
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    if (c.outcome == Outcome::version) {
        EXPECT_TRUE(quorvel::test::is_version_line(result.out, kInvokedAs)) << result.out;
        return;
    }
    // Only unsigned_indented expects the indented layout; the two other outcomes that print an
    // event expect a single line.
    const CjsonPtr event = printed_event(result.out, c.outcome != Outcome::unsigned_indented);
    ASSERT_NE(event, nullptr);
    const cJSON *tags = cJSON_GetObjectItem(event.get(), "tags");
    // The nonce is the second element of the last tag, as the new nonce tag is appended after the
    // others.
    const cJSON *nonce =
        cJSON_GetArrayItem(cJSON_GetArrayItem(tags, cJSON_GetArraySize(tags) - 1), 1);
    ASSERT_TRUE(cJSON_IsString(nonce));
    // For shard 2/3 the nonce must leave 2 when divided by 3. The defaults of one shard and number
    // 0 make this hold for every nonce, so rows without --shard pass it trivially.
    EXPECT_EQ(std::stoull(nonce->valuestring) % c.shards, c.shard);
    // Exactly the expected log may exist. "none" is in the list to show that --debug-log none is
    // not taken as a file name; with an empty log_file none of the three may be there.
    for (const std::string name : {"debug.log", "mine.log", "none"}) {
        EXPECT_EQ(file_exists(dir.file(name)), name == c.log_file) << name;
    }
    if (!c.log_file.empty()) {
        EXPECT_TRUE(read_file(dir.file(c.log_file)).starts_with("PoW mining: 0 attempts"));
    }
    // The rows that keep created_at are recognised by their fixed time in the input. The row whose
    // created_at is no number was refused and has already returned.
    if (c.stdin_text.find("1700000000") != std::string::npos) {
        EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(event.get(), "created_at")), 1700000000);
    }
    if (c.outcome == Outcome::signed_compact) {
        expect_signed(event.get());
    } else {
        expect_unsigned(event.get(), kPublicKeyHex);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OptionComboTest, ::testing::ValuesIn(combo_cases()), CaseName());

// ---- A terminal on standard input ------------------------------------------------

// Under script(1) standard input is a terminal: every command that reads it says so first, and
// the Ctrl-D typed at the start of a line ends the input. (Through a pipe, as in the tests
// above, nothing is said.)
TEST(StdinOnATerminal, EveryReaderHintsHowToEndIt) {
    const std::string key = "0000000000000000000000000000000000000000000000000000000000000003";
    const struct {
        std::string command;
        std::string result;  // a part of what it prints once it has read the event
    } cases[] = {
        {started_by_host(QUORVEL_MINE_PATH) + " -pow 4 -nsec " + key + " -threads 1 --compact",
         "\"sig\":\""},
        {started_by_host(QUORVEL_MINE_PATH) + " -pow 4 --key-file - -threads 1 --compact",
         "\"sig\":\""},
        {started_by_host(QUORVEL_VERIFY_PATH), "- fail invalid=id"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const TempDir dir;
        // The key line is typed only for the command that asks for it; sent to the others it would
        // be read as part of the event.
        const bool key_line = c.command.find("--key-file -") != std::string::npos;
        ProcessRequest request;
        request.program = "/usr/bin/script";
        // -q keeps script's own messages out, -e passes on the command's exit status, and -c runs
        // the command given. The recording goes to /dev/null, as the output is taken from script's
        // standard output.
        request.args = {"-qec", c.command, "/dev/null"};
        // The newline before \x04 matters: a terminal takes Ctrl-D as the end of input only at the
        // start of a line. After unfinished text it would merely hand over what was typed so far,
        // and the command would go on waiting.
        request.stdin_data = (key_line ? key + "\n" : "") + kSimpleEvent + "\n\x04";
        request.working_dir = dir.path();
        const ProcessResult result = quorvel::test::run_process(request);
        // The terminal turns each newline into \r\n, and it merges both output streams, so the
        // hint is looked for in the captured standard output.
        EXPECT_NE(result.out.find("reading the event from standard input; end it with Ctrl-D\r\n"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(c.result), std::string::npos) << result.out;
    }
}

// ---- Streams and the process list ---------------------------------------------

class FileDescriptor {
  public:
    // Owns the descriptor and closes it at the end; -1 stands for none. As it has move operations
    // and declares no copies, it cannot be copied, so no descriptor is closed twice.
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept {
        // The swap hands the old descriptor to the right-hand side, which closes it when it ends.
        // Assigning a temporary FileDescriptor() therefore closes the current one by the end of
        // that statement.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Opens the FIFO for writing once a reader has it open; gives up when told.
// Non-blocking, so a reader that never comes cannot hang the test.
FileDescriptor open_fifo_writer(const std::string &path, const std::function<bool()> &give_up) {
    while (true) {
        // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO as long as nobody has it
        // open for reading, which is what makes the polling possible. Without the flag the call
        // would wait, and give_up would never be asked.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Clears O_NONBLOCK once the FIFO is open. A full pipe then makes write wait for the
            // reader; with the flag left on, an event of a megabyte would fail midway and
            // write_all would stop.
            fcntl(fd, F_SETFL, 0);
            return FileDescriptor(fd);
        }
        // Any other error, such as a missing path, will not pass by waiting, so it ends the
        // attempt at once. The caller gets an invalid descriptor in both cases.
        if (errno != ENXIO || give_up()) {
            return FileDescriptor();
        }
        usleep(1000);
    }
}

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // A write may take only part of the data, so the view moves forward by what was accepted
        // until it is empty.
        const ssize_t n = write(fd, data.data(), data.size());
        if (n <= 0) {
            return;  // the reader went away
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Feeds a FIFO from its own thread while run_process waits for the command.
class FifoWriter {
  public:
    // The thread starts inside the initialiser list and uses the other members at once. They are
    // initialised in the order of their declaration, so thread_ has to stay the last one declared.
    FifoWriter(std::string path, std::string data)
        : path_(std::move(path)), data_(std::move(data)), thread_([this] { feed(); }) {}
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;
    // The flag is set before joining: if the miner never opened the FIFO, the thread is still
    // polling and would otherwise never return. The join is needed as well, because destroying a
    // joinable thread ends the process.
    ~FifoWriter() {
        done_ = true;
        thread_.join();
    }

  private:
    void feed() {
        // A reader that leaves early, as one refusing an oversized event does, would otherwise end
        // the whole test process with SIGPIPE. Ignored, the write fails instead and write_all
        // returns. The setting applies to the process, not just to this thread.
        signal(SIGPIPE, SIG_IGN);
        const FileDescriptor fd = open_fifo_writer(path_, [this] { return done_.load(); });
        if (fd.valid()) {
            write_all(fd.get(), data_);
        }
    }

    std::string path_;
    std::string data_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

ProcessResult run_with_fifo(const TempDir &dir, const std::string &content) {
    const std::string fifo = dir.file("event.fifo");
    // The FIFO has to exist before the writer starts, because the writer takes a missing path as a
    // final error and would send nothing.
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Lives until the miner has ended and its result has been taken, so its destructor finds a
    // thread that is done or can give up.
    const FifoWriter writer(fifo, content);
    return run_miner(dir, with_keys({"-pow", "8", "-nsec", "$HEX", "-threads", "1", "-e", fifo}));
}

TEST(MinerCommandFifo, EventOfMaxSizeIsMined) {
    const TempDir dir;
    const std::time_t started = std::time(nullptr);
    const ProcessResult result = run_with_fifo(dir, padded(kSimpleEvent, kMaxEventFile));
    // The padding is only white space after the event, so the short text parses to the same tree
    // and serves as the expectation.
    const CjsonPtr input(cJSON_Parse(kSimpleEvent.c_str()));
    expect_mined(result, dir, {input.get(), &vector_keys().at(0), 8, 1, started});
}

TEST(MinerCommandFifo, OneByteOverLimitIsRefused) {
    const TempDir dir;
    // A FIFO does not tell its length in advance, so the limit has to be noticed while reading.
    // The message is the one given for a regular file that is too large.
    const ProcessResult result = run_with_fifo(dir, padded(kSimpleEvent, kMaxEventFile + 1));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kFileTooLarge);
    EXPECT_FALSE(file_exists(dir.file("debug.log")));
}

// A child the test can look at while it runs (run_process only returns at its end).
class RunningMiner {
  public:
    // The argument list and the output files are prepared before the fork, so the child has only
    // to redirect its streams, change directory and run the miner. The output goes to files, not
    // pipes, so the child cannot stall on a full pipe while the test is busy elsewhere.
    RunningMiner(const TempDir &dir, const std::vector<std::string> &args, int stdin_fd)
        : out_path_(dir.file("child.out")), err_path_(dir.file("child.err")) {
        std::vector<std::string> words = {kInvokedAs};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &word : words) {
            // These pointers lead into the strings of words, which therefore may not be changed or
            // moved until the exec.
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const FileDescriptor out(
            open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const FileDescriptor err(
            open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        pid_ = fork();
        if (pid_ == 0) {
            // The copies made by dup2 survive the exec, while the originals close on it because of
            // O_CLOEXEC. The child's offset on standard input is shared with the test's
            // descriptor, which the test on unread input relies on.
            if (dup2(stdin_fd, STDIN_FILENO) < 0 || dup2(out.get(), STDOUT_FILENO) < 0 ||
                dup2(err.get(), STDERR_FILENO) < 0 || chdir(dir.path().c_str()) != 0) {
                // _exit skips the exit handlers and the buffered output that the child inherited
                // from the test process; a plain exit could print that output twice.
                _exit(127);
            }
            execv(QUORVEL_MINE_PATH, argv.data());
            _exit(127);
        }
    }
    RunningMiner(const RunningMiner &) = delete;
    RunningMiner &operator=(const RunningMiner &) = delete;
    // A test that leaves early through a failed assertion must not leave a miner behind. Once the
    // status is known the process has been reaped and its number may belong to another one, so
    // nothing is sent then.
    ~RunningMiner() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    bool ended() { return reap(WNOHANG); }
    ProcessResult wait() {
        // Repeats because a signal can interrupt the waiting before the child has ended.
        while (!reap(0)) {
        }
        return {*status_, read_file(out_path_), read_file(err_path_)};
    }

  private:
    // Both ended and wait go through here, and the status is kept because a child can be reaped
    // only once. With WNOHANG a child that still runs gives 0, which leaves the status empty and
    // returns false.
    bool reap(int flags) {
        if (status_) {
            return true;
        }
        int status = 0;
        const pid_t got = waitpid(pid_, &status, flags);
        if (got == pid_) {
            // A child ended by a signal has no exit status and is recorded as -1, which no
            // expected status equals.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else if (got < 0 && errno != EINTR) {
            // Any error but an interruption is final, for instance when there is no such child.
            // Recording -1 ends the loop in wait, which would otherwise spin for ever.
            status_ = -1;
        }
        return status_.has_value();
    }

    std::string out_path_;
    std::string err_path_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

TEST(MinerCommandProcess, KeyArgumentIsWipedFromProcessList) {
#if defined(QUORVEL_TEST_EMULATED)
    GTEST_SKIP() << "execs the arm64 miner directly (no binfmt_misc here), and /proc/<pid>/cmdline "
                    "shows the emulator's arguments";
#endif
    const TempDir dir;
    const std::string fifo = dir.file("event.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const TestKey &key = vector_keys().at(0);
    const std::vector<std::string> args = {"-pow",     "8", "-nsec", key.hex,
                                           "-threads", "1", "-e",    fifo};
    // Standard input is empty, so the event can only come through the FIFO.
    const FileDescriptor devnull(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const std::time_t started = std::time(nullptr);
    RunningMiner miner(dir, args, devnull.get());
    ASSERT_GT(miner.pid(), 0);

    // The FIFO has a reader only once the options have been read; the
    // command then waits for its event, so its arguments hold still.
    FileDescriptor writer = open_fifo_writer(fifo, [&miner] { return miner.ended(); });
    // No writer means the miner ended before it opened the FIFO; its standard error is shown to
    // say why.
    ASSERT_TRUE(writer.valid()) << read_file(dir.file("child.err"));
    // The kernel gives the arguments one after the other, each followed by a NUL byte. The miner
    // is still waiting for its event at this point, so the process exists and has already read its
    // options.
    const std::string cmdline = read_file("/proc/" + std::to_string(miner.pid()) + "/cmdline");
    std::string expected = kInvokedAs + '\0';
    for (const std::string &arg : args) {
        // The key is expected as zero bytes of the same length: 64 for its digits and one more for
        // the terminator. All other arguments must be unchanged, so wiping too much would fail as
        // well as too little.
        expected += (arg == key.hex ? std::string(arg.size(), '\0') : arg) + '\0';
    }
    EXPECT_EQ(cmdline, expected);
    EXPECT_EQ(cmdline.find(key.hex), std::string::npos);

    write_all(writer.get(), kSimpleEvent);
    // Closing the only writer is what ends the event for the reader. Without it the miner would go
    // on waiting for more, and so would the next line.
    writer = FileDescriptor();
    const ProcessResult result = miner.wait();
    const CjsonPtr input(cJSON_Parse(kSimpleEvent.c_str()));
    expect_mined(result, dir, {input.get(), &key, 8, 1, started});
}

// Only a regular file named debug.log is written: a symlink's target stays as
// it was, a FIFO never blocks the workers, and the result is unaffected.
TEST(MinerCommandProcess, DebugLogThatIsNoRegularFileIsLeftAlone) {
    // Each entry puts something other than a regular file where the log would go: a link to an
    // existing file, a FIFO that nobody reads, and a directory.
    const std::vector<std::function<void(const TempDir &)>> makers = {
        [](const TempDir &dir) {
            write_file(dir.file("target.txt"), "precious\n");
            ASSERT_EQ(symlink("target.txt", dir.file("debug.log").c_str()), 0);
        },
        [](const TempDir &dir) { ASSERT_EQ(mkfifo(dir.file("debug.log").c_str(), 0600), 0); },
        [](const TempDir &dir) { ASSERT_EQ(mkdir(dir.file("debug.log").c_str(), 0700), 0); },
    };
    const TestKey &key = vector_keys().at(0);
    const Secp256k1 secp;
    for (std::size_t i = 0; i < makers.size(); ++i) {
        SCOPED_TRACE(i);
        const TempDir dir;
        makers[i](dir);
        // Guarded because opening a FIFO for writing waits for a reader; a miner that did so would
        // not end by itself.
        const ProcessResult result =
            run_miner_guarded(dir, {"-pow", "8", "-nsec", key.hex, "-threads", "2"}, kSimpleEvent);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const CjsonPtr event(cJSON_Parse(result.out.c_str()));
        ASSERT_TRUE(cJSON_IsObject(event.get())) << result.out;
        const std::string id_hex = quorvel::test::json_string(event.get(), "id");
        EXPECT_EQ(id_hex, expected_id(event.get()));
        EXPECT_TRUE(secp.verify(from_hex(quorvel::test::json_string(event.get(), "sig")),
                                from_hex(id_hex), *secp.xonly(key.bytes)));
        // Only the first entry makes this file. Its content must be neither extended nor cut.
        if (file_exists(dir.file("target.txt"))) {
            EXPECT_EQ(read_file(dir.file("target.txt")), "precious\n");
        }
    }
}

// stdin is a regular file shared with the child, so its offset shows what was read.
TEST(MinerCommandProcess, BadKeyLeavesStdinUnread) {
#if defined(QUORVEL_TEST_EMULATED)
    GTEST_SKIP() << "execs the arm64 miner directly (no binfmt_misc here)";
#endif
    const TempDir dir;
    const std::string input_path = dir.file("input.json");
    write_file(input_path, kSimpleEvent);
    struct Run {
        std::string key;
        int status;
        std::string err;
        off_t offset;
    };
    // A refused key must leave the offset at 0, so the key is checked before the event is read.
    // The good key moves it to the full length of the event.
    const Run runs[] = {
        {"zz", 1, kBadKey, 0},
        // The same probe with a good key, to show that reading moves the offset.
        {vector_keys().at(0).hex, 0, "", static_cast<off_t>(kSimpleEvent.size())},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.key);
        // Opened anew for each run, so both begin at offset 0.
        const FileDescriptor input(open(input_path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(input.valid());
        RunningMiner miner(dir, {"-pow", "1", "-nsec", run.key, "-threads", "1"}, input.get());
        ASSERT_GT(miner.pid(), 0);
        const ProcessResult result = miner.wait();
        EXPECT_EQ(result.exit_status, run.status);
        EXPECT_EQ(result.err, run.err);
        // A move by 0 from the current position changes nothing and returns the offset, which the
        // child's reads have advanced through the shared open file.
        EXPECT_EQ(lseek(input.get(), 0, SEEK_CUR), run.offset);
    }
}

}  // namespace
