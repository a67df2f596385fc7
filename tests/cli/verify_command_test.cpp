// quorvel-verify as a shell user runs it: events in, one verdict line per
// event out, exit status 1 when any event fails.
#include <gtest/gtest.h>
#include <quorvel.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "vectors.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::CjsonText;
using quorvel::test::json_string;
using quorvel::test::ProcessRequest;
using quorvel::test::ProcessResult;
using quorvel::test::TempDir;
using quorvel::test::upper;

// Calling this with arguments and optional stdin text runs the program to its end and yields its
// output, error text and exit status. The live-feed test needs the process still running, so it
// takes request() from here instead.
constexpr quorvel::test::Command run_verify(QUORVEL_VERIFY_PATH);

// A valid public key other than the example note's.
std::string first_npub_hex() {
    // The result depends on the order of the vector file, since the first case of type npub wins.
    const CjsonPtr root = quorvel::test::load_json_vectors("nip19_keys.json");
    const cJSON *item = nullptr;
    // The cJSON lookup and this loop both accept null, so a file without "cases" ends at the empty
    // return below.
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cases")) {
        if (json_string(item, "type") == "npub") {
            return json_string(item, "hex");
        }
    }
    return "";
}

// cJSON escapes control characters in strings and unformatted printing adds no line breaks, so an
// event always fits on one input line. The printed buffer is owned by CjsonText and copied into
// the result; a failed print gives an empty string.
std::string compact(const cJSON *item) {
    const CjsonText text(cJSON_PrintUnformatted(item));
    return text ? text.get() : "";
}

// Counts from the most significant bit of the first byte and stops at the first set bit. For an id
// starting 000e, the 00 byte adds 8 and 0e (00001110) adds 4, giving 12. An id of 64 zeros gives
// 256.
int leading_zero_bits(const std::string &id_hex) {
    int bits = 0;
    for (const unsigned char byte : quorvel::test::from_hex(id_hex)) {
        // The increment of bits runs only after a zero bit has been passed, because a set bit
        // returns before the loop's step. The mask goes from 0x80 down to 0x01 and then becomes 0,
        // which ends the byte.
        for (unsigned mask = 0x80; mask != 0; mask >>= 1, ++bits) {
            if ((byte & mask) != 0) {
                return bits;
            }
        }
    }
    return bits;
}

// The verdict line of an event that could be checked.
std::string checked_line(const std::string &id, bool id_ok, bool sig_ok, bool pow_ok, int bits,
                         const std::string &target) {
    // The overall word is ok only when all three checks are. With a good id and signature but
    // failed pow, 12 bits and target "30", the text after the id is " fail id=ok sig=ok pow=bad
    // bits=12 target=30". The target is a string because it can also be "none" or "invalid".
    const auto verdict = [](bool ok) { return ok ? "ok" : "bad"; };
    return id + (id_ok && sig_ok && pow_ok ? " ok" : " fail") + " id=" + verdict(id_ok) +
           " sig=" + verdict(sig_ok) + " pow=" + verdict(pow_ok) + " bits=" + std::to_string(bits) +
           " target=" + target + "\n";
}

// The reader's nesting limit.
constexpr std::size_t kMaxDepth = 1000;

// The fill constructor of std::string repeats a single character only; this repeats longer pieces,
// such as the opening of a nested object.
std::string repeated(const std::string &text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// For input that cannot be checked at all, so there are no separate id, sig and pow verdicts. The
// id is "-" when the input gives no usable one: invalid_line("-", "json") is "- fail invalid=json"
// and a newline.
std::string invalid_line(const std::string &id, const std::string &what) {
    return id + " fail invalid=" + what + "\n";
}

// The event carries no newline while the expected line ends with one. Tests add the newline to the
// input themselves, and can join the expected lines as they are.
struct VerifyCase {
    std::string name;
    std::string event;  // compact JSON, one line
    std::string line;   // the verdict expected for it
};

class VerifyCommandTest : public quorvel::test::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const CjsonPtr root = quorvel::test::load_json_vectors("nip13_pow.json");
        // The copy is deep because root, which owns the original, is freed when SetUp returns.
        note_.reset(cJSON_Duplicate(
            cJSON_GetObjectItemCaseSensitive(root.get(), "example_mined_note"), true));
        // The bit count comes from the vector file, not from leading_zero_bits, so verdicts on the
        // note do not rest on this file's own counting.
        note_bits_ = static_cast<int>(cJSON_GetNumberValue(
            cJSON_GetObjectItemCaseSensitive(root.get(), "example_mined_note_leading_zero_bits")));
        note_id_ = json_string(note_.get(), "id");
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can count
        // on a note id of 64 characters.
        ASSERT_EQ(note_id_.size(), 64U);
    }

    // The NIP-13 example with one member replaced (or removed, for null).
    std::string note_with(const char *member, cJSON *value) const {
        // Works on a deep copy, so note_ stays intact for the next case. The id and sig are not
        // recomputed: a changed member is meant to disagree with them. The copy takes ownership of
        // value, so callers must not free it.
        const CjsonPtr copy(cJSON_Duplicate(note_.get(), true));
        // Null means removal, so JSON text handed through cJSON_Parse must be valid: a failed
        // parse also gives null and would drop the member instead of replacing it.
        if (value == nullptr) {
            cJSON_DeleteItemFromObjectCaseSensitive(copy.get(), member);
        } else if (cJSON_GetObjectItemCaseSensitive(copy.get(), member) != nullptr) {
            // Replacing keeps the event at one member of that name, where adding would append a
            // second. The lookup is case-sensitive, so "Content" is not found and is added beside
            // "content".
            cJSON_ReplaceItemInObjectCaseSensitive(copy.get(), member, value);
        } else {
            cJSON_AddItemToObject(copy.get(), member, value);
        }
        return compact(copy.get());
    }

    // A correctly signed event with these tags; its pow verdict is the test's business.
    static CjsonPtr signed_event(const char *tags_json) {
        // The tags stay owned here and are freed on return. Key, kind, content and time are all
        // fixed, so the tags alone decide which id an event gets.
        const CjsonPtr tags(cJSON_Parse(tags_json));
        const std::array<unsigned char, 32> key = quorvel::test::small_key(7);
        CjsonPtr event(
            nostr_create_and_sign_event(1, "verify me", tags.get(), key.data(), 1700000000));
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // one; a failure is recorded and the test goes on.
        EXPECT_NE(event, nullptr);
        return event;
    }

    // Signs without mining, so the id has whatever zero bits it happens to have, and the expected
    // line counts them. The caller states pow_ok: a commitment to 30 must fail, which holds as
    // long as this fixed event's id has fewer than 30.
    static VerifyCase signed_case(const std::string &name, const char *tags_json, bool pow_ok,
                                  const std::string &target) {
        const CjsonPtr event = signed_event(tags_json);
        const std::string id = json_string(event.get(), "id");
        return {name, compact(event.get()),
                checked_line(id, true, true, pow_ok, leading_zero_bits(id), target)};
    }

    // Bits and target are the same for each of these lines, because the cases that use it leave
    // the note's id text and tags alone. Bits are counted on the id as given, even when it does
    // not match the event.
    std::string note_line(bool id_ok, bool sig_ok, bool pow_ok) const {
        return checked_line(note_id_, id_ok, sig_ok, pow_ok, note_bits_, "20");
    }

    // Every kind of verdict, each input valid JSON so that they also fit in one array.
    std::vector<VerifyCase> cases() const {
        // Swaps the first digit for a different one, 0 for 1 and anything else for 0. The
        // signature stays well-formed hex of the same length, so it must be judged bad and not
        // reported as invalid.
        std::string sig = json_string(note_.get(), "sig");
        sig[0] = sig[0] == '0' ? '1' : '0';
        // A real key is needed because not every 32-byte value is a valid public key. With one,
        // the case tests a mismatch and not a malformed member.
        const std::string other_pubkey = first_npub_hex();
        // The id check hashes the event's members, while the signature is checked against the id
        // as given. Changed content therefore breaks only the id, a changed signature only the
        // signature, and another pubkey both, since it is hashed and also verifies the signature.
        // A nonce tag without a third element commits to nothing and passes, but an unreadable
        // target fails pow.
        return {
            {"nip13_example", compact(note_.get()), note_line(true, true, true)},
            {"changed_content", note_with("content", cJSON_CreateString("It's someone else")),
             note_line(false, true, true)},
            {"changed_sig", note_with("sig", cJSON_CreateString(sig.c_str())),
             note_line(true, false, true)},
            {"other_pubkey", note_with("pubkey", cJSON_CreateString(other_pubkey.c_str())),
             note_line(false, false, true)},
            signed_case("fewer_bits_than_committed", R"([["nonce","0","30"]])", false, "30"),
            signed_case("no_commitment", R"([["t","pow"]])", true, "none"),
            signed_case("nonce_without_target", R"([["nonce","5"]])", true, "none"),
            signed_case("unreadable_target", R"([["nonce","0","twenty"]])", false, "invalid"),
            {"not_an_object", R"("an event")", invalid_line("-", "event")},
            {"missing_sig", note_with("sig", nullptr), invalid_line(note_id_, "sig")},
            {"uppercase_id", note_with("id", cJSON_CreateString(upper(note_id_).c_str())),
             invalid_line("-", "id")},
            // Names are case-sensitive, as for JSON.parse: just another member.
            {"member_in_other_case", note_with("Content", cJSON_CreateString("x")),
             note_line(true, true, true)},
            {"number_in_tags", note_with("tags", cJSON_Parse(R"([["nonce",776797,"20"]])")),
             invalid_line(note_id_, "tags")},
            {"fractional_created_at", note_with("created_at", cJSON_CreateNumber(1651794653.5)),
             invalid_line(note_id_, "created_at")},
            {"string_kind", note_with("kind", cJSON_CreateString("1")),
             invalid_line(note_id_, "kind")},
            // Past 2^53, JS would write the nearest double, not the integer given.
            {"kind_past_two_to_the_53", note_with("kind", cJSON_CreateNumber(9007199254740994.0)),
             invalid_line(note_id_, "kind")},
            {"infinite_created_at", note_with("created_at", cJSON_CreateRaw("1e400")),
             invalid_line(note_id_, "created_at")},
            {"negative_kind", note_with("kind", cJSON_CreateNumber(-1)),
             invalid_line(note_id_, "kind")},
            {"kind_past_65535", note_with("kind", cJSON_CreateNumber(65536)),
             invalid_line(note_id_, "kind")},
            // In range, so checked: another kind is another id.
            {"largest_kind", note_with("kind", cJSON_CreateNumber(65535)),
             note_line(false, true, true)},
            {"empty_tag", note_with("tags", cJSON_Parse(R"([["nonce","776797","20"],[]])")),
             invalid_line(note_id_, "tags")},
        };
    }

    // A deep copy owned by the fixture. Helpers print or duplicate it and never change it.
    CjsonPtr note_;
    int note_bits_ = 0;
    std::string note_id_;
};

TEST_F(VerifyCommandTest, EachEventGetsItsVerdict) {
    // Each case gets a process of its own, so that the exit status reflects that one verdict.
    for (const VerifyCase &c : cases()) {
        SCOPED_TRACE(c.name + ": " + c.event);
        const ProcessResult result = run_verify({}, c.event + "\n");
        EXPECT_EQ(result.out, c.line);
        EXPECT_EQ(result.err, "");
        // The spaces on both sides matter: " ok " appears only as the overall word, while the
        // single checks read "=ok".
        EXPECT_EQ(result.exit_status, c.line.find(" ok ") != std::string::npos ? 0 : 1);
    }
}

// One per line, one array document (compact or indented), or spread over
// files: the same verdicts in the same order.
TEST_F(VerifyCommandTest, EventsOnePerLineOrAsOneArray) {
    std::string lines;
    std::string expected;
    const CjsonPtr array(cJSON_CreateArray());
    for (const VerifyCase &c : cases()) {
        lines += c.event + "\n";
        expected += c.line;
        // Parsing and printing again can change the spelling but not the verdict. For instance
        // cJSON reads 1e400 as infinity and prints it as null, which is still no valid created_at.
        cJSON_AddItemToArray(array.get(), cJSON_Parse(c.event.c_str()));
    }
    const CjsonText indented(cJSON_Print(array.get()));
    const TempDir dir;
    // The +1 keeps the newline, so this file holds exactly the first case as one complete line.
    quorvel::test::write_file(dir.file("first.jsonl"), lines.substr(0, lines.find('\n') + 1));
    // Despite its name this file holds the whole array, first case included. That is why runs that
    // read both files expect the first verdict twice.
    quorvel::test::write_file(dir.file("rest.json"), indented.get());
    const std::string first_line = cases().front().line;

    // A "-" among the arguments stands for stdin, read at its place in the order. The last entry
    // names only files and so gives no stdin text.
    for (const auto &[args, input, want] :
         std::vector<std::tuple<std::vector<std::string>, std::optional<std::string>, std::string>>{
             {{}, lines, expected},
             {{}, compact(array.get()), expected},
             {{}, std::string(indented.get()), expected},
             {{dir.file("first.jsonl"), "-"}, lines, first_line + expected},
             {{dir.file("first.jsonl"), dir.file("rest.json")},
              std::nullopt,
              first_line + expected},
         }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult result = run_verify(args, input);
        EXPECT_EQ(result.out, want);
        EXPECT_EQ(result.err, "");
        // The cases include failing ones, and one failure is enough for status 1 however the
        // events are spread.
        EXPECT_EQ(result.exit_status, 1);
    }
}

TEST_F(VerifyCommandTest, MinPowDemandsBitsOfTheId) {
    // Covers both ends of the accepted range and the values around the note's own count. If that
    // were 30, then 0, 29 and 30 would pass while 31 and 256 would fail.
    for (int min_pow : {0, note_bits_ - 1, note_bits_, note_bits_ + 1, 256}) {
        SCOPED_TRACE(min_pow);
        // The note meets its own commitment of 20 in every run, so the demanded minimum alone
        // decides the pow verdict. The printed target stays 20.
        const bool enough = note_bits_ >= min_pow;
        const ProcessResult result =
            run_verify({"--min-pow", std::to_string(min_pow)}, compact(note_.get()));
        EXPECT_EQ(result.out, note_line(true, true, enough));
        EXPECT_EQ(result.exit_status, enough ? 0 : 1);
    }
}

// A live feed: each verdict is out while the input is still open, for a lone
// object (without a newline after it) and for each element of an array.
TEST_F(VerifyCommandTest, GivesEachVerdictBeforeTheInputEnds) {
    const std::string note = compact(note_.get());
    const std::string line = note_line(true, true, true);
    quorvel::test::LiveProcess verify(run_verify.request({}));
    // A lone object, then a newline with an array's opening and first element, then a comma and
    // the second element. No piece has anything after its closing brace, so the verdict must
    // follow from that brace alone.
    for (const std::string &piece : {note, "\n[" + note, "," + note}) {
        SCOPED_TRACE(piece.substr(0, 2));
        verify.send(piece);
        // The input is still open here, so a program that waited for a newline, a comma or the end
        // of input would give no line within the 20 seconds.
        EXPECT_EQ(verify.read_lines(1, std::chrono::seconds(20)), line);
    }
    verify.send("]\n");
    const ProcessResult result = verify.finish();
    // The three verdicts were already taken by read_lines, so closing the array must add nothing.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

// A line that does not parse costs one verdict and the rest is still read.
TEST_F(VerifyCommandTest, UnparsableLinesArePassedOver) {
    const std::string note = compact(note_.get());
    // The last event has no newline after it and must still be judged. The third line breaks off
    // inside an object, and reading has to resume at the line after it.
    const ProcessResult result = run_verify({}, "not json\n" + note + "\n{\"id\": }\n" + note);
    EXPECT_EQ(result.out, invalid_line("-", "json") + note_line(true, true, true) +
                              invalid_line("-", "json") + note_line(true, true, true));
    EXPECT_EQ(result.exit_status, 1);
}

// generate -> mine -> verify, as the man pages chain them.
TEST_F(VerifyCommandTest, VerifiesEventsMinedByQuorvelMine) {
    const ProcessResult key = quorvel::test::Command(QUORVEL_KEY_PATH)({"generate"});
    ASSERT_EQ(key.exit_status, 0) << key.err;
    const CjsonPtr pair(cJSON_Parse(key.out.c_str()));

    const TempDir dir;
    // The event has neither id nor sig; the miner's output is expected to carry both.
    const std::string event = R"({"pubkey":")" + json_string(pair.get(), "pubkey") +
                              R"(","kind":1,"created_at":0,"tags":[],"content":"mined"})";
    std::vector<std::string> outputs;
    std::vector<std::string> lines;
    // Two rounds give two separate outputs, which are joined below to show that indented objects
    // may follow each other in one input.
    for (int round = 0; round < 2; ++round) {
        ProcessRequest mine;
        mine.program = QUORVEL_MINE_PATH;
        mine.args = {"-pow", "10", "-nsec", json_string(pair.get(), "nsec"), "-threads", "2"};
        mine.stdin_data = event;
        // Anything the miner writes to a relative path lands in this directory and not in the one
        // the tests run from.
        mine.working_dir = dir.path();
        const ProcessResult mined = quorvel::test::run_process(mine);
        ASSERT_EQ(mined.exit_status, 0) << mined.err;
        const CjsonPtr parsed(cJSON_Parse(mined.out.c_str()));
        const std::string id = json_string(parsed.get(), "id");
        // The requested 10 bits are a minimum and the id may have more, so the expected line uses
        // the real count with the target still at 10.
        ASSERT_GE(leading_zero_bits(id), 10);
        outputs.push_back(mined.out);
        lines.push_back(checked_line(id, true, true, true, leading_zero_bits(id), "10"));
    }
    // The miner's indented output, as it is, one event after the other.
    const ProcessResult verified = run_verify({}, outputs[0] + outputs[1]);
    EXPECT_EQ(verified.out, lines[0] + lines[1]);
    EXPECT_EQ(verified.err, "");
    EXPECT_EQ(verified.exit_status, 0);

    // A verdict line starts with the id, 64 hex digits.
    const std::string id = lines[0].substr(0, 64);
    const int bits = leading_zero_bits(id);
    // One bit more than this id has. The event still meets its own target of 10, so only the
    // demanded minimum can turn pow to bad.
    const ProcessResult demanding = run_verify({"--min-pow", std::to_string(bits + 1)}, outputs[0]);
    EXPECT_EQ(demanding.out, checked_line(id, true, true, false, bits, "10"));
    EXPECT_EQ(demanding.exit_status, 1);
}

struct ErrorCase {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string message;
};

TEST_F(VerifyCommandTest, ReportsEachErrorOnOneLine) {
    const std::string bad_min_pow = "min-pow must be a whole number from 0 to 256";
    // A missing value, a number just outside either end and a word all share one message. Input of
    // nothing but whitespace counts as no events, not as broken JSON. A directory fails when read
    // rather than when opened, hence "Cannot read" here and "Cannot open" for a path that does not
    // exist.
    const std::vector<ErrorCase> cases = {
        {{"--min-pow"}, "", bad_min_pow},
        {{"--min-pow", "257"}, "", bad_min_pow},
        {{"--min-pow", "-1"}, "", bad_min_pow},
        {{"--min-pow", "ten"}, "", bad_min_pow},
        {{}, std::nullopt, "No events received"},
        {{}, " \n\n\t", "No events received"},
        {{"/"}, std::nullopt, "Cannot read file '/': Is a directory"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        quorvel::test::expect_refused(run_verify(c.args, c.input), c.message);
    }
}

// Each event is bounded, not the input: an array of events may be larger.
// The verdicts before an event that is too large stand.
TEST_F(VerifyCommandTest, BoundsEachEventNotTheInput) {
    // 67,108,864 bytes, the largest event accepted; one byte more is refused.
    constexpr std::size_t kMaxEvent = 64 * 1024 * 1024;
    const std::string note = compact(note_.get());
    const std::string line = note_line(true, true, true);
    // The note padded to the byte with a member that is not checked.
    const auto padded = [&note](std::size_t size) {
        // Drops the note's closing brace and opens one more member, whose string the next line
        // fills and closes.
        const std::string open = note.substr(0, note.size() - 1) + R"(,"x":")";
        // The 2 leaves room for the closing quote and brace, so the result is exactly size bytes.
        // The size must be at least open.size() + 2, as the subtraction is unsigned.
        return open + std::string(size - open.size() - 2, 'a') + "\"}";
    };
    // The note after the oversized event gets no verdict in the expected output: the run ends at
    // that event, unlike at a line that does not parse.
    const std::string too_large = note + "\n" + padded(kMaxEvent + 1) + "\n" + note + "\n";
    const TempDir dir;
    quorvel::test::write_file(dir.file("large.jsonl"), too_large);
    const std::string too_large_error = "(max " + std::to_string(kMaxEvent) + " bytes)\n";
    // The first input holds an event of exactly the limit plus another, so the whole exceeds the
    // limit and must still pass. The other two show the error with and without a file name.
    for (const auto &[args, input, out, err] :
         std::vector<std::tuple<std::vector<std::string>, std::optional<std::string>, std::string,
                                std::string>>{
             {{}, "[" + padded(kMaxEvent) + "," + note + "]", line + line, ""},
             {{}, too_large, line, "Error: Event too large " + too_large_error},
             {{dir.file("large.jsonl")},
              std::nullopt,
              line,
              "Error: Event in file '" + dir.file("large.jsonl") + "' too large " +
                  too_large_error},
         }) {
        // Two of the entries have no arguments, so the expected error is added to tell them apart.
        // The input itself is far too large to print.
        SCOPED_TRACE(::testing::PrintToString(args) + " " + err);
        const ProcessResult result = run_verify(args, input);
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(result.exit_status, err.empty() ? 0 : 1);
    }
}

// The other inputs still get their verdicts, but the run fails.
TEST_F(VerifyCommandTest, AnUnreadableFileFailsTheRunButNotTheOthers) {
    // The unreadable path comes first, so the verdict shows that reading went on to stdin
    // afterwards.
    const ProcessResult result = run_verify({"/nonexistent/events", "-"}, compact(note_.get()));
    EXPECT_EQ(result.out, note_line(true, true, true));
    EXPECT_EQ(result.err,
              "Error: Cannot open file '/nonexistent/events': No such file or directory\n");
    EXPECT_EQ(result.exit_status, 1);
}

// Events signed by nostr-tools (tools/gen_foreign_events.mjs), one a line.
std::vector<std::string> fixture_lines(const std::string &file) {
    const std::string text =
        quorvel::test::read_file(std::string(QUORVEL_CLI_FIXTURES_DIR) + "/" + file);
    std::vector<std::string> lines;
    // Each step resumes one past the newline just found, so the file has to end with a newline.
    for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The id member's text, found without cJSON, which cuts strings at a NUL and
// refuses lone surrogates.
std::string id_of(const std::string &line) {
    // Takes the first "id" in quotes, so no earlier string in the line may be exactly that word.
    // From there it goes to the colon, then past the value's opening quote, and takes 64
    // characters without checking them.
    const std::size_t name = line.find("\"id\"");
    const std::size_t value = line.find('"', line.find(':', name)) + 1;
    return line.substr(value, 64);
}

// The ways of changing a fixture line (JSON.stringify's compact text), each
// giving nullopt where it does not apply.
using Tamper = std::optional<std::string> (*)(std::string line);

// Swaps the case of the first ASCII letter in the content, which keeps the JSON valid and the
// length unchanged. Content without such a letter gives nullopt.
std::optional<std::string> flip_content_letter(std::string line) {
    const std::string member = "\"content\":\"";
    for (std::size_t i = line.find(member) + member.size(); i < line.size() && line[i] != '"';
         ++i) {
        if (line[i] == '\\') {
            i += line[i + 1] == 'u' ? std::size_t{5} : std::size_t{1};
        } else if ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= 'A' && line[i] <= 'Z')) {
            // Upper and lower case ASCII letters differ only in this bit: 0x41 (A) becomes 0x61
            // (a) and the reverse.
            line[i] = static_cast<char>(line[i] ^ 0x20);
            return line;
        }
    }
    return std::nullopt;
}

std::optional<std::string> change_first_tag(std::string line) {
    // Matches only when the first tag begins with a string, so events with an empty tag list give
    // nullopt. The x goes inside that string: [["t" becomes [["xt".
    const std::string first_entry = "\"tags\":[[\"";
    const std::size_t at = line.find(first_entry);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return line.insert(at + first_entry.size(), "x");
}

// Another kind in range: 65535 has no next one.
std::optional<std::string> other_kind(std::string line) {
    const std::string member = "\"kind\":";
    const std::size_t at = line.find(member) + member.size();
    const std::size_t end = line.find(',', at);
    // Flipping the lowest bit always gives a different number and never leaves the range: 0
    // becomes 1, 1 becomes 0 and 65535 becomes 65534. The kind must be followed by another member,
    // as its end is found by the comma.
    return line.replace(at, end - at, std::to_string(std::stoll(line.substr(at, end - at)) ^ 1));
}

std::optional<std::string> remove_nul(std::string line) {
    const std::size_t at = line.find("\\u0000");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The escape is six characters of text. Only the first one is removed, which is enough to
    // change the content that was signed.
    return line.erase(at, 6);
}

// JSON.parse keeps the last of two members of one name.
std::optional<std::string> later_content(std::string line) {
    // Inserts before the last character, so the line must end with its closing brace. The original
    // content stays in place, and the id check fails only if the later member is the one used.
    return line.insert(line.size() - 1, ",\"content\":\"later\"");
}

std::string foreign_line(const std::string &line, bool id_ok) {
    // Tampering leaves the id and sig text alone, so the signature still fits the id and only the
    // id check can fail. The target "none" means these fixtures must carry no proof-of-work
    // commitment.
    const std::string id = id_of(line);
    return checked_line(id, id_ok, true, true, leading_zero_bits(id), "none");
}

TEST_F(VerifyCommandTest, VerifiesEventsSignedByNostrTools) {
    for (const std::string file : {"foreign_events.jsonl", "foreign_spellings.jsonl"}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> lines = fixture_lines(file);
        ASSERT_FALSE(lines.empty());
        std::string expected;
        for (const std::string &line : lines) {
            expected += foreign_line(line, true);
        }
        const ProcessResult result =
            run_verify({std::string(QUORVEL_CLI_FIXTURES_DIR) + "/" + file}, std::nullopt);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
    }
}

TEST_F(VerifyCommandTest, CatchesTamperedCopiesOfForeignEvents) {
    const std::vector<std::pair<std::string, Tamper>> tampers = {
        {"content_letter", flip_content_letter},
        {"tag_element", change_first_tag},
        {"kind", other_kind},
        {"nul_removed", remove_nul},
        {"later_content", later_content},
    };
    // Only this file is used, because the tampers search for the exact compact spelling of the
    // members.
    const std::vector<std::string> lines = fixture_lines("foreign_events.jsonl");
    for (const auto &[name, tamper] : tampers) {
        SCOPED_TRACE(name);
        std::string input;
        std::string expected;
        for (const std::string &line : lines) {
            // A line the tamper does not apply to is left out of both input and expectation, which
            // keeps the two in step. The expected verdict can be built from the unchanged line
            // since its id text is the same.
            if (const std::optional<std::string> changed = tamper(line)) {
                input += *changed + "\n";
                expected += foreign_line(line, false);
            }
        }
        // Each tamper must fit at least one fixture line, or its case would check nothing.
        ASSERT_FALSE(input.empty());
        const ProcessResult result = run_verify({}, input);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.exit_status, 1);
    }
}

struct HostileCase {
    std::string name;
    std::string text;  // one line
    // The default suits text whose fault comes before any array element is complete; cases with
    // earlier verdicts give their own lines.
    std::string lines = "- fail invalid=json\n";
};

// Text that is not JSON costs a verdict and no more: the next line still counts.
TEST_F(VerifyCommandTest, RefusesTextThatIsNotJson) {
    const std::string note = compact(note_.get());
    // An array's elements are judged as they are read: those before the fault have their verdicts.
    const std::string element_then_fault = invalid_line("-", "event") + invalid_line("-", "json");
    // Whether an element was complete before the fault decides the expected lines. In [01] the 0
    // already stands as a number and gets an event verdict before the 1 is refused, but [1.]
    // breaks off inside its number and gives only the json verdict. The raw NUL case passes its
    // length, 7, because a plain literal would be cut at the NUL. The depth cases sit on both
    // sides of the limit: 1000 levels are read, 1001 refused.
    const std::vector<HostileCase> cases = {
        {"overlong_two_bytes", "[\"\xc0\xaf\"]"},
        {"overlong_three_bytes", "[\"\xe0\x80\xaf\"]"},
        {"encoded_surrogate", "[\"\xed\xa0\x80\"]"},
        {"above_10ffff", "[\"\xf4\x90\x80\x80\"]"},
        {"lead_byte_f5", "[\"\xf5\x80\x80\x80\"]"},
        {"cut_sequence", "[\"\xe2\x82\"]"},
        {"stray_continuation", "[\"\x80\"]"},
        {"byte_outside_strings", "[\xc3\xa9]"},
        {"raw_nul", std::string("[\"a\0b\"]", 7)},
        {"raw_control", "[\"a\x01b\"]"},
        {"raw_tab", "[\"a\tb\"]"},
        {"raw_unit_separator", "[\"a\x1f\"]"},
        {"unknown_escape", R"(["\x41"])"},
        {"single_quote_escape", R"(["\'"])"},
        {"short_unicode_escape", R"(["\u12"])"},
        {"non_hex_escape", R"(["\u12G4"])"},
        {"capital_u_escape", R"(["\U0041"])"},
        {"unterminated_string", R"(["abc)"},
        {"trailing_comma", "[1,]", element_then_fault},
        {"trailing_comma_in_object", R"({"a":1,})"},
        {"missing_colon", R"({"a" 1})"},
        {"unquoted_name", "{a:1}"},
        {"leading_zero", "[01]", element_then_fault},
        {"bare_minus", "[-]"},
        {"fraction_without_digits", "[1.]"},
        {"exponent_without_digits", "[1e+]"},
        {"plus_sign", "[+1]"},
        {"not_a_number", "[NaN]"},
        {"infinity", "[Infinity]"},
        {"single_quotes", "['a']"},
        {"comment", "[1 /* two */]", element_then_fault},
        {"vertical_tab_between_tokens", "[1,\v2]", element_then_fault},
        {"byte_order_mark", "\xef\xbb\xbf{}"},
        {"cut_literal", "[tru]"},
        {"too_deep", std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']')},
        {"deep_without_end", std::string(100000, '[')},
        {"deep_objects",
         repeated("{\"a\":", kMaxDepth + 1) + "1" + std::string(kMaxDepth + 1, '}')},
        // As deep as allowed: an array whose one element is no event.
        {"deepest_allowed", std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'),
         invalid_line("-", "event")},
        {"garbage_after_an_event", note + " ]",
         note_line(true, true, true) + invalid_line("-", "json")},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A good event follows on the next line, so each case also shows that the fault, even an
        // unclosed string or 100,000 open brackets, ends with its line.
        const ProcessResult result = run_verify({}, c.text + "\n" + note + "\n");
        EXPECT_EQ(result.out, c.lines + note_line(true, true, true));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 1);
    }
}

}  // namespace
