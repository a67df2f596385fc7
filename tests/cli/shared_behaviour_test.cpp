// What every command does alike: help and version, a result that cannot be
// written, and failures told in one "Error: " line. A command is covered by
// being listed in commands().
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nip19.h"
#include "process.h"
#include "vectors.h"

namespace {

using quorvel::test::ProcessRequest;
using quorvel::test::ProcessResult;
using quorvel::test::TempDir;

// One run of a program: its arguments and what it gets on standard input, where no value and an
// empty string are different things.
struct Invocation {
    std::vector<std::string> args;
    std::optional<std::string> input;
};

// A run that must fail, and the error text expected from it.
struct Refusal {
    Invocation invocation;
    std::string message;
};

// All that the shared tests need to know of one program. The two functions are called inside a
// test, when a directory exists, and not when the table is built.
struct CommandEntry {
    std::string program;
    const char *path;
    // Only the beginning of the usage text is compared, so options can be added further down
    // without touching this table.
    std::string usage_start;
    // The miner's usage text goes to standard error, as its interface has it.
    bool help_on_stdout;
    // When false, the version test is skipped and --version is left out of the runs with a broken
    // output.
    bool has_version;
    // Each inner list is one whole command line. Some put a wrong option or value before the help
    // flag, which shows that a request for help wins over the error.
    std::vector<std::vector<std::string>> help_args;
    // What comes before an argument of the user's: the subcommand, if any.
    std::vector<std::string> command_words;
    // Runs that print a result; a directory is at hand for the files they read.
    std::function<std::vector<Invocation>(const TempDir &)> results;
    // Runs that must fail, with their messages; the directory is there for those that need a file.
    std::function<std::vector<Refusal>(const TempDir &)> refusals;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandEntry. Without it a failing test would describe its parameter as raw bytes.
void PrintTo(const CommandEntry &entry, std::ostream *os) {
    *os << entry.program;
}

const std::string kMissingFile = "/nonexistent/input";
const std::string kCannotOpen =
    "Cannot open file '" + kMissingFile + "': No such file or directory";
const std::string kUnknownOption = "Unknown option '--bogus'";
const std::string kAnyKey = "0000000000000000000000000000000000000000000000000000000000000001";

// The first NIP-06 vector: a mnemonic and its key pair, all four spellings.
struct KeyPair {
    std::string mnemonic;
    std::string seckey;
    std::string nsec;
    std::string pubkey;
    std::string npub;
};

// The vector is read at the first call and kept for the rest of the run, so callers may hold the
// reference.
const KeyPair &vector_pair() {
    static const KeyPair pair = [] {
        const quorvel::CjsonPtr root = quorvel::test::load_json_vectors("nip06_vectors.json");
        const cJSON *first = cJSON_GetArrayItem(cJSON_GetObjectItem(root.get(), "cases"), 0);
        using quorvel::test::json_string;
        // The values are given by position and must follow the field order of KeyPair. They are
        // copies, as the JSON tree is freed when the lambda returns.
        return KeyPair{json_string(first, "mnemonic"), json_string(first, "private_key"),
                       json_string(first, "nsec"), json_string(first, "public_key"),
                       json_string(first, "npub")};
    }();
    return pair;
}

std::string first_naddr() {
    for (const quorvel::test::EntityVector &v : quorvel::test::load_entity_vectors().all) {
        if (v.type == "naddr") {
            return v.bech32;
        }
    }
    return "";
}

// A key file only its owner may use, as the commands demand.
std::string key_file(const TempDir &dir, const std::string &key) {
    // The name is fixed, so a directory has room for one such key file; a second call with the
    // same directory would use the same path.
    const std::string path = dir.file("key");
    quorvel::test::write_private_file(path, key + "\n");
    return path;
}

std::vector<Invocation> key_results(const TempDir &) {
    const KeyPair &pair = vector_pair();
    const std::string naddr_object = R"({"type":"naddr","identifier":"x","pubkey":")" +
                                     pair.pubkey + R"(","kind":30023,"relays":[]})";
    return {
        {{"generate"}, std::nullopt},
        {{"generate", "--mnemonic"}, std::nullopt},
        {{"public"}, pair.nsec},
        {{"derive"}, pair.mnemonic},
        {{"encode", "npub"}, pair.pubkey},
        {{"decode"}, pair.nsec},
        {{"decode"}, first_naddr()},
        {{"encode", "naddr"}, naddr_object},
        {{"mine", "--pow", "4"}, std::nullopt},
        {{"mine", "--prefix", "q", "--for", pair.npub}, std::nullopt},
        {{"tweak", "--tweak", kAnyKey}, pair.nsec},
    };
}

std::vector<Refusal> key_refusals(const TempDir &) {
    return {
        {{{"public", "--file", kMissingFile}, std::nullopt}, kCannotOpen},
        {{{"public", "--bogus"}, vector_pair().seckey}, kUnknownOption},
        {{{"tweak", "--tweak", kAnyKey, "--file", kMissingFile}, std::nullopt}, kCannotOpen},
    };
}

// A NIP-04 payload of "x" from the pair to itself.
std::string sealed_to_self(const std::string &key) {
    // The argument is the path of a key file, not the key text. With the pair's own npub as
    // recipient, the same key later opens the payload with itself as sender.
    const ProcessResult sealed = quorvel::test::Command(QUORVEL_MSG_PATH)(
        {"encrypt", "--nip04", "--key-file", key, "--to", vector_pair().npub}, "x");
    EXPECT_EQ(sealed.exit_status, 0) << sealed.err;
    return sealed.out;
}

// Building this list already runs quorvel-msg once, to make the payload for the decrypt run.
std::vector<Invocation> msg_results(const TempDir &dir) {
    const KeyPair &pair = vector_pair();
    const std::string key = key_file(dir, pair.nsec);
    // One run takes the key from a file and the other from the first line of standard input, with
    // the payload after it.
    return {
        {{"encrypt", "--key-file", key, "--to", pair.npub}, "x"},
        {{"decrypt", "--nip04", "--key-file", "-", "--from", pair.npub},
         pair.nsec + "\n" + sealed_to_self(key)},
    };
}

// The second run also lacks --key-file and --to; the unknown option must be reported ahead of
// them.
std::vector<Refusal> msg_refusals(const TempDir &) {
    return {
        {{{"encrypt", "--key-file", kMissingFile, "--to", vector_pair().npub}, "x"}, kCannotOpen},
        {{{"encrypt", "--bogus"}, "x"}, kUnknownOption},
    };
}

std::string example_note() {
    const quorvel::CjsonPtr root = quorvel::test::load_json_vectors("nip13_pow.json");
    // Printed unformatted, so the whole note is on one line and the newline added below ends it.
    // CjsonText owns the buffer cJSON allocates.
    const quorvel::CjsonText text(
        cJSON_PrintUnformatted(cJSON_GetObjectItem(root.get(), "example_mined_note")));
    return std::string(text.get()) + "\n";
}

std::vector<Invocation> verify_results(const TempDir &) {
    const std::string note = example_note();
    // More than a stdio buffer, so writes fail before the last flush too.
    std::string many_notes;
    for (int i = 0; i < 1000; ++i) {
        many_notes += note;
    }
    // Neither run names a file, so the notes are read from standard input. As the arguments are
    // equal, only the input size tells the two apart in a trace.
    return {{{}, note}, {{}, many_notes}};
}

std::vector<Refusal> verify_refusals(const TempDir &) {
    return {
        {{{kMissingFile}, std::nullopt}, kCannotOpen},
        {{{"--bogus"}, std::nullopt}, kUnknownOption},
    };
}

// Four leading zero bits take about 16 tries on average, so mining ends at once. The list uses
// kAnyKey and must stay below it.
const std::vector<std::string> kMining = {"-pow", "4", "-nsec", kAnyKey, "-threads", "2"};

// The miner gets its event on standard input here, while the refusal below names a file with -e.
std::vector<Invocation> mine_results(const TempDir &) {
    return {{kMining, R"({"kind":1,"created_at":1,"tags":[],"content":"hello"})"}};
}

std::vector<Refusal> mine_refusals(const TempDir &) {
    // Starts from the options of a run that works, so the missing file is the only thing wrong.
    std::vector<std::string> args = kMining;
    args.insert(args.end(), {"-e", kMissingFile});
    return {{{args, std::nullopt}, kCannotOpen}};
}

#ifdef QUORVEL_POST_PATH
// Every result of quorvel-post goes to relays, which its own tests start (tests/post).
std::vector<Invocation> post_results(const TempDir &) {
    // The output test still has work for this command: it adds the --help and --version runs by
    // itself.
    return {};
}

// The relay only completes the command line; the error expected is about the event file.
std::vector<Refusal> post_refusals(const TempDir &) {
    return {
        {{{"--relay", "ws://127.0.0.1:9", "-e", kMissingFile}, std::nullopt}, kCannotOpen},
    };
}
#endif

// Add a command here and every test of EveryCommandTest runs for it. The usage texts that end in a
// newline pin the whole first line, the others only its start.
std::vector<CommandEntry> commands() {
    return {
        {"quorvel-key",
         QUORVEL_KEY_PATH,
         "Usage: quorvel-key <command> [options]\n",
         true,
         true,
         {{"--help"}, {"-h"}, {"encode", "--help"}, {"public", "--bogus", "--help"}},
         {"public"},
         key_results,
         key_refusals},
        {"quorvel-msg",
         QUORVEL_MSG_PATH,
         "Usage: quorvel-msg encrypt [--nip04]",
         true,
         true,
         {{"--help"}, {"-h"}, {"decrypt", "--bogus", "-h"}},
         {"encrypt"},
         msg_results,
         msg_refusals},
        {"quorvel-verify",
         QUORVEL_VERIFY_PATH,
         "Usage: quorvel-verify [--min-pow N] [FILE...]\n",
         true,
         true,
         {{"--help"}, {"--min-pow", "x", "-h"}},
         {},
         verify_results,
         verify_refusals},
        {"quorvel-mine",
         QUORVEL_MINE_PATH,
         std::string("Usage: ") + QUORVEL_MINE_PATH + " -pow ",
         false,
         true,
         {{"-h"}, {"--help"}},
         {},
         mine_results,
         mine_refusals},
#ifdef QUORVEL_POST_PATH
        {"quorvel-post",
         QUORVEL_POST_PATH,
         "Usage: quorvel-post --relay URL",
         true,
         true,
         {{"--help"}, {"-h"}, {"--relay", "ws://127.0.0.1:9", "--help"}},
         {},
         post_results,
         post_refusals},
#endif
    };
}

// Each test gets a directory of its own, which serves both as working directory and as the place
// for the files its runs read.
class EveryCommandTest : public testing::TestWithParam<CommandEntry> {
  protected:
    // Run in a directory of their own: the miner writes its progress file there.
    ProcessRequest request(const Invocation &invocation) const {
        // Kept apart from run() so that the output test can alter the request before the program
        // starts.
        ProcessRequest request =
            quorvel::test::Command(GetParam().path).request(invocation.args, invocation.input);
        request.working_dir = dir_.path();
        return request;
    }
    ProcessResult run(const Invocation &invocation) const {
        return quorvel::test::run_process(request(invocation));
    }

    TempDir dir_;
};

TEST_P(EveryCommandTest, AnswersHelpOnItsStream) {
    const CommandEntry &entry = GetParam();
    for (const std::vector<std::string> &args : entry.help_args) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProcessResult result = run({args, std::nullopt});
        EXPECT_EQ(result.exit_status, 0);
        // The usage must be on the stream the entry names and the other stream must stay empty, so
        // help printed to both would fail.
        const std::string &usage = entry.help_on_stdout ? result.out : result.err;
        EXPECT_TRUE(usage.starts_with(entry.usage_start)) << usage;
        EXPECT_EQ(entry.help_on_stdout ? result.err : result.out, "");
    }
}

TEST_P(EveryCommandTest, AnswersVersionOnStdout) {
    const CommandEntry &entry = GetParam();
    if (!entry.has_version) {
        GTEST_SKIP() << "its interface has no --version";
    }
    const ProcessResult result = run({{"--version"}, std::nullopt});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(quorvel::test::is_version_line(result.out, entry.program)) << result.out;
}

// Whether it goes through write(2) (results) or stdio (help and version). A
// closed standard output must not be taken over by a file opened later.
TEST_P(EveryCommandTest, ReportsAResultThatCannotBeWritten) {
    const CommandEntry &entry = GetParam();
    // The runs are prepared while output still works; the redirection below applies only to the
    // program under test, not to the helper run that makes a payload.
    std::vector<Invocation> runs = entry.results(dir_);
    // Help that goes to standard error would succeed with a broken standard output, so it is added
    // only where it is printed there.
    if (entry.help_on_stdout) {
        runs.push_back({{"--help"}, std::nullopt});
    }
    if (entry.has_version) {
        runs.push_back({{"--version"}, std::nullopt});
    }
    // One way to break standard output: give turns a normal request into one with that fault, and
    // reason is the system's error text for it.
    struct Output {
        std::string name;
        std::function<ProcessRequest(ProcessRequest)> give;
        std::string reason;
    };
    const auto redirected = [](const std::string &shell) {
        // The string is captured by value because the argument is a temporary, gone by the time
        // the returned function is called.
        return [shell](ProcessRequest request) {
            return quorvel::test::with_stdout_redirected(std::move(request), shell);
        };
    };
    // A full device fails with ENOSPC, a closed descriptor with EBADF and a pipe without a reader
    // with EPIPE. For the last, the program must survive SIGPIPE, which by default would end it
    // before it could print an error.
    const Output outputs[] = {
        {">/dev/full", redirected(">/dev/full"), "No space left on device"},
        {">&-", redirected(">&-"), "Bad file descriptor"},
        {"a pipe whose reader has gone",
         [](ProcessRequest request) {
             request.stdout_reader_gone = true;
             return request;
         },
         "Broken pipe"},
    };
    // Every fault meets every run. For quorvel-verify that is 3 faults times 4 runs, two with
    // notes plus help and version, so 12 processes.
    for (const Output &output : outputs) {
        for (const Invocation &invocation : runs) {
            SCOPED_TRACE(testing::PrintToString(invocation.args) + " " + output.name + " " +
                         std::to_string(invocation.input.value_or("").size()) + " bytes in");
            quorvel::test::expect_refused(
                quorvel::test::run_process(output.give(request(invocation))),
                "Cannot write the result: " + output.reason);
        }
    }
}

TEST_P(EveryCommandTest, ReportsAFailureOnOneLine) {
    // The list is made once the fixture exists, so its runs may refer to files in dir_.
    for (const Refusal &refusal : GetParam().refusals(dir_)) {
        SCOPED_TRACE(testing::PrintToString(refusal.invocation.args));
        quorvel::test::expect_refused(run(refusal.invocation), refusal.message);
    }
}

// Every 8 characters in a row of the text.
std::vector<std::string> pieces(const std::string &text) {
    std::vector<std::string> all;
    // Adding to the position, rather than subtracting 8 from the size, keeps a text shorter than 8
    // from wrapping around; it gives no pieces. A key of 64 hex digits gives 57.
    for (std::size_t at = 0; at + 8 <= text.size(); ++at) {
        all.push_back(text.substr(at, 8));
    }
    return all;
}

// An argument that holds a private key, wherever the user put it, is refused
// without a piece of the key in the error line.
TEST_P(EveryCommandTest, NeverShowsAKeyInAnErrorLine) {
    const KeyPair &pair = vector_pair();
    // The key appears as the value of unknown and known options, glued to a dash or a letter,
    // alone, and in capitals, since each form may reach a different error message.
    const std::vector<std::string> arguments = {
        "--nsec=" + pair.seckey,
        "-Nsec=" + pair.seckey,
        "-key=" + pair.nsec,
        "-x" + pair.seckey,
        pair.seckey,
        pair.nsec,
        "--file=" + pair.seckey,
        "-" + pair.nsec,
        quorvel::test::upper(pair.nsec),
    };
    for (const std::string &argument : arguments) {
        SCOPED_TRACE(argument);
        // The subcommand goes first, so that the key is handled as that command's argument and not
        // as an unknown command.
        std::vector<std::string> args = GetParam().command_words;
        args.push_back(argument);
        const ProcessResult result = run({args, ""});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("Error: ")) << result.err;
        // The first five characters, "nsec1", are the same in every such key and give nothing
        // away, so the search covers only what follows them.
        for (const std::string &key : {pair.seckey, pair.nsec.substr(5)}) {
            for (const std::string &piece : pieces(key)) {
                // Lower case is needed to find a key echoed in capitals. Looking for pieces
                // catches a shortened key too: 8 characters in a row are enough to fail. ASSERT
                // stops at the first find, as one leaked key would match dozens of pieces.
                ASSERT_EQ(quorvel::test::lower(result.err).find(piece), std::string::npos)
                    << result.err;
            }
        }
    }
}

// ---- Files that hold secrets ----------------------------------------------

// An option that reads a private key, a mnemonic or a passphrase from a file;
// "FILE" in args stands for its path.
struct SecretFileUse {
    // The program to run, which is passed to timeout(1) as its command.
    const char *path;
    std::vector<std::string> args;
    // What the command reads besides the secret file, such as the mnemonic when the file holds a
    // passphrase.
    std::optional<std::string> input;
    std::string content;  // what the file holds, valid for the option
};

std::vector<SecretFileUse> secret_file_uses() {
    const KeyPair &pair = vector_pair();
    return {
        {QUORVEL_MSG_PATH, {"encrypt", "--key-file", "FILE", "--to", pair.npub}, "x", pair.nsec},
        {QUORVEL_KEY_PATH, {"public", "--file", "FILE"}, std::nullopt, pair.nsec},
        {QUORVEL_KEY_PATH, {"derive", "--file", "FILE"}, std::nullopt, pair.mnemonic},
        {QUORVEL_KEY_PATH,
         {"tweak", "--tweak", kAnyKey, "--file", "FILE"},
         std::nullopt,
         pair.nsec},
        {QUORVEL_KEY_PATH, {"encode", "nsec", "--file", "FILE"}, std::nullopt, pair.seckey},
        {QUORVEL_KEY_PATH, {"derive", "--passphrase-file", "FILE"}, pair.mnemonic, "TREZOR"},
        {QUORVEL_KEY_PATH,
         {"generate", "--mnemonic", "--passphrase-file", "FILE"},
         std::nullopt,
         "TREZOR"},
    };
}

// A file such a use may be given: made in the directory with the content, and
// what the command says of it ("" for a file it takes; PATH stands for the path).
struct SecretFileKind {
    std::string name;
    // Creates the file and returns the path to give to the command, which for a link is the link
    // and not its target.
    std::function<std::string(const TempDir &, const std::string &)> make;
    std::string message;
};

std::string file_of_mode(const TempDir &dir, const std::string &content, mode_t mode) {
    const std::string path = dir.file("secret");
    // The content is written as it is, with no newline added, so a secret must also be accepted
    // without one.
    quorvel::test::write_file(path, content);
    // Set explicitly after writing, since a umask such as 022 would turn a requested 0620 into
    // 0600 and the case would test nothing.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
}

std::vector<SecretFileKind> secret_file_kinds() {
    // Shared by the FIFO and the directory, which must be refused with the same words.
    const std::string not_regular =
        "File 'PATH' is not a regular file; keep the secret in a file of its own";
    std::vector<SecretFileKind> kinds = {
        {"own and private",
         [](const TempDir &d, const std::string &c) { return file_of_mode(d, c, 0600); }, ""},
        {"readable by all",
         [](const TempDir &d, const std::string &c) { return file_of_mode(d, c, 0644); },
         "File 'PATH' is open to group or others (mode 0644); chmod 600 it"},
        {"writable by the group",
         [](const TempDir &d, const std::string &c) { return file_of_mode(d, c, 0620); },
         "File 'PATH' is open to group or others (mode 0620); chmod 600 it"},
        {"a symbolic link to a private file",
         [](const TempDir &d, const std::string &c) {
             // The target is private and owned by the caller, so the link itself is the only
             // ground for refusal.
             const std::string link = d.file("link");
             EXPECT_EQ(symlink(file_of_mode(d, c, 0600).c_str(), link.c_str()), 0);
             return link;
         },
         "File 'PATH' is a symbolic link; name the file itself"},
        // Opened without blocking: no writer ever comes.
        {"a FIFO",
         [](const TempDir &d, const std::string &) {
             const std::string fifo = d.file("fifo");
             // Mode 0600 keeps the permissions in order, which leaves the file type as the only
             // fault.
             EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         not_regular},
        {"a directory", [](const TempDir &d, const std::string &) { return d.path(); },
         not_regular},
    };
    // Only root can give a file to another user: the case this guards against.
    if (geteuid() == 0) {
        // The mode is 0600 and root can read the file regardless, so only a check of the owner can
        // refuse it.
        kinds.push_back({"another user's",
                         [](const TempDir &d, const std::string &c) {
                             const std::string path = file_of_mode(d, c, 0600);
                             EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
                             return path;
                         },
                         "File 'PATH' belongs to another user; keep the secret in a file of your "
                         "own"});
    }
    return kinds;
}

// Replaces each PATH in an expected message with the real path, which is known only after the file
// has been made.
std::string with_path(std::string text, const std::string &path) {
    for (std::size_t at = text.find("PATH"); at != std::string::npos; at = text.find("PATH", at)) {
        text.replace(at, 4, path);
        // The search goes on behind the inserted path. Otherwise a directory name that contains
        // PATH would be found again and again, and the loop would not end.
        at += path.size();
    }
    return text;
}

// Under timeout(1): a command that waited for a FIFO's writer would fail by its status.
ProcessResult run_guarded(const SecretFileUse &use, const std::string &file) {
    ProcessRequest request;
    request.program = "/usr/bin/timeout";
    // After 30 seconds timeout(1) sends TERM, and 5 seconds later KILL. A command that ends in
    // time passes on its own exit status, so the checks work as if it had been run directly.
    request.args = {"--kill-after=5", "30", use.path};
    for (const std::string &arg : use.args) {
        // Only an argument that is exactly FILE is replaced; --key-file and the like stay as they
        // are.
        request.args.push_back(arg == "FILE" ? file : arg);
    }
    request.stdin_data = use.input;
    return quorvel::test::run_process(request);
}

// One policy for every file that holds a secret, in every command that reads one.
TEST(SecretFileTest, EveryCommandTakesOnlyAPrivateRegularFileOfTheCaller) {
    // Six uses times six kinds make 36 runs, or 42 as root, where the file of another user is
    // added.
    for (const SecretFileUse &use : secret_file_uses()) {
        for (const SecretFileKind &kind : secret_file_kinds()) {
            SCOPED_TRACE(testing::PrintToString(use.args) + ", " + kind.name);
            // A new directory for each pair, because the makers use fixed names: a second link or
            // FIFO in the same place could not be created.
            const TempDir dir;
            const std::string file = kind.make(dir, use.content);
            const ProcessResult result = run_guarded(use, file);
            if (kind.message.empty()) {
                EXPECT_EQ(result.exit_status, 0) << result.err;
                EXPECT_EQ(result.err, "");
            } else {
                // The message must name the path as the user gave it, so PATH is filled in with
                // what make returned.
                quorvel::test::expect_refused(result, with_path(kind.message, file));
            }
        }
    }
}

// Keys and entities anyone may see are read from any file.
TEST(SecretFileTest, PublicTextsAreReadFromAnyFile) {
    const KeyPair &pair = vector_pair();
    const TempDir dir;
    // The same mode, 0644, that gets a secret file refused above; an npub is public, so decode has
    // to accept it.
    const std::string file = file_of_mode(dir, pair.npub, 0644);
    const ProcessResult result =
        quorvel::test::Command(QUORVEL_KEY_PATH)({"decode", "--file", file});
    EXPECT_EQ(result.out, R"({"type":"npub","hex":")" + pair.pubkey + "\"}\n");
    EXPECT_EQ(result.exit_status, 0);
}

// ---- Searches -------------------------------------------------------------

// A command that searches until it finds, the time is up or a signal stops it. Its args cannot
// succeed within a test; "DIR" stands for a directory the run may use.
struct SearchEntry {
    std::string name;
    std::vector<std::string> command;
    // What the status line and the last line call an attempt, and the target as the line has it.
    std::string unit;
    std::string target;
    // A time limit in seconds' reach and the line it ends with; none for the miner's minutes.
    std::vector<std::string> time_limit;
    std::string time_limit_message;
    // Whether it takes --progress, the status line off a terminal.
    bool has_progress_option = true;
};

void PrintTo(const SearchEntry &entry, std::ostream *os) {
    *os << entry.name;
}

std::vector<SearchEntry> searches() {
    return {
        {"quorvel_mine",
         {QUORVEL_MINE_PATH, "-pow", "80", "-nsec", kAnyKey, "-threads", "2", "-e",
          "DIR/event.json"},
         "attempts",
         " of 80, ",
         {},
         ""},
        {"quorvel_key_mine",
         {QUORVEL_KEY_PATH, "mine", "--pow", "100", "--threads", "2"},
         "keys",
         " of 100, ",
         {"--timeout", "1"},
         "No key found within the time limit (1 s)"},
#ifdef QUORVEL_POST_PATH
        // Its relay never answers (nothing listens on that port): the mining is what it does.
        {"quorvel_post",
         {QUORVEL_POST_PATH, "--relay", "ws://127.0.0.1:9", "--key-file", "DIR/key", "--pow", "80",
          "--max-pow", "80", "--threads", "2", "-e", "DIR/event.json"},
         "attempts",
         " of 80, ",
         {"--mine-timeout", "1"},
         "Mining timeout reached (--mine-timeout 1)",
         false},
#endif
    };
}

bool is_canonical_decimal(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
           (text == "0" || text[0] != '0');
}

bool is_interruption_line(const std::string &line, const std::string &unit) {
    const std::string start = "Interrupted after ";
    const std::size_t count_end = line.find(" " + unit + "; best difficulty ");
    return line.starts_with(start) && count_end != std::string::npos &&
           is_canonical_decimal(line.substr(start.size(), count_end - start.size())) &&
           line.ends_with("\n");
}

class EverySearchTest : public testing::TestWithParam<SearchEntry> {
  protected:
    void SetUp() override {
        quorvel::test::write_file(dir_.file("event.json"),
                                  R"({"kind":1,"created_at":1,"tags":[],"content":"hello"})");
        quorvel::test::write_private_file(dir_.file("key"), kAnyKey + "\n");
    }

    std::vector<std::string> command() const {
        std::vector<std::string> words = GetParam().command;
        for (std::string &word : words) {
            if (word.starts_with("DIR/")) {
                word = dir_.file(word.substr(4));
            }
        }
        return words;
    }

    TempDir dir_;
};

// Stopped after a second by timeout(1) with the signal given: the workers stop, one line says
// how far they got, nothing is printed, and the status is the shell's for that signal. Through
// script(1) standard error is a terminal: the status line is drawn, and cleared before the last
// line.
TEST_P(EverySearchTest, StopsOnTheSignalWithOneLine) {
    const SearchEntry &entry = GetParam();
    const struct {
        const char *signal;
        int status;
        bool terminal;
        bool progress;
    } cases[] = {
        {"INT", 130, false, false},
        {"TERM", 143, false, false},
        {"INT", 130, true, false},
        {"TERM", 143, false, true},
    };
    for (const auto &c : cases) {
        if (c.progress && !entry.has_progress_option) {
            continue;
        }
        SCOPED_TRACE(std::string(c.signal) + (c.terminal ? " on a terminal" : "") +
                     (c.progress ? " with --progress" : ""));
        std::vector<std::string> words = {"/usr/bin/timeout", "-s", c.signal, "--preserve-status",
                                          "1"};
        for (const std::string &word : command()) {
            words.push_back(word);
        }
        if (c.progress) {
            words.emplace_back("--progress");
        }
        ProcessRequest request;
        request.working_dir = dir_.path();
        if (c.terminal) {
            std::string line;
            for (const std::string &word : words) {
                line += quorvel::test::started_by_host(word) + " ";
            }
            request.program = "/usr/bin/script";
            request.args = {"-qec", line, "/dev/null"};
        } else {
            request.program = words.front();
            request.args.assign(words.begin() + 1, words.end());
        }
        const ProcessResult result = quorvel::test::run_process(request);
        EXPECT_EQ(result.exit_status, c.status);
        // On the terminal both streams arrive as one, with the line ends it gives them.
        std::string err = c.terminal ? result.out : result.err;
        if (c.terminal) {
            EXPECT_EQ(result.err, "");
            ASSERT_TRUE(err.ends_with("\r\n")) << err;
            err.replace(err.size() - 2, 2, "\n");
        } else {
            EXPECT_EQ(result.out, "");
        }
        const std::size_t last_line =
            err.rfind("\r\033[K") == std::string::npos ? 0 : err.rfind("\r\033[K") + 4;
        EXPECT_TRUE(is_interruption_line(err.substr(last_line), entry.unit)) << err;
        const bool drawn = c.terminal || c.progress;
        EXPECT_EQ(err.find(" " + entry.unit + ", ") != std::string::npos, drawn) << err;
        EXPECT_EQ(err.find("\r\033[K") != std::string::npos, drawn) << err;
        if (drawn) {
            EXPECT_NE(err.find(", best "), std::string::npos) << err;
            EXPECT_NE(err.find(entry.target), std::string::npos) << err;
            EXPECT_NE(err.find(", median "), std::string::npos) << err;
            EXPECT_NE(err.find(", 95% by "), std::string::npos) << err;
        }
    }
}

// A search that ends at its limit without a result says so on one line, and prints nothing.
TEST_P(EverySearchTest, EndsAtItsTimeLimitWithOneLine) {
    const SearchEntry &entry = GetParam();
    if (entry.time_limit.empty()) {
        GTEST_SKIP() << "its time limit is in minutes";
    }
    std::vector<std::string> words = command();
    words.insert(words.end(), entry.time_limit.begin(), entry.time_limit.end());
    const ProcessResult result =
        quorvel::test::Command(words.front().c_str())({words.begin() + 1, words.end()});
    quorvel::test::expect_refused(result, entry.time_limit_message);
}

INSTANTIATE_TEST_SUITE_P(Searches, EverySearchTest, testing::ValuesIn(searches()),
                         [](const testing::TestParamInfo<SearchEntry> &entry) {
                             return entry.param.name;
                         });

// Every test name ends in the program's name, so one command can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Commands, EveryCommandTest, testing::ValuesIn(commands()),
                         [](const testing::TestParamInfo<CommandEntry> &entry) {
                             std::string name = entry.param.program;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so quorvel-key becomes quorvel_key. The names must also be
                             // unique, which means a program can be listed only once.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
