/*
 * Starts programs with their standard streams on pipes and collects output and exit status, either
 * in one go or as a live child that a test talks to. Both ways share start_child, which prepares
 * the command line, forks and closes the child's pipe ends in the parent. pump then moves the data
 * until both outputs end, and the child is reaped after that. In a cross build, programs for the
 * tests' own machine are started through the emulator. Small helpers for temporary files and
 * expected refusals follow.
 */
#include "process.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace quorvel::test {
namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        // Close-on-exec drops the child's extra copies of the pipe ends at exec; dup2 leaves the
        // flag off its standard streams. Otherwise the child would hold the write end of its own
        // stdin and would not see that input end.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
    // The -1 marks an end as closed, so closing twice is harmless and cannot hit a descriptor
    // number that has been reused. poll also skips negative descriptors, which lets the loops
    // below pass closed ends to it.
    void close_end(int end) {
        if (fds[end] >= 0) {
            close(fds[end]);
            fds[end] = -1;
        }
    }
};

#if defined(QUORVEL_TEST_EMULATOR)
// The ELF machine of a regular file, 0 when it is none. Arguments may name FIFOs, which are
// never opened here: a reader, even a brief one, would let the test's writer in.
Elf64_Half elf_machine(const char *path) {
    struct stat file {};
    if (stat(path, &file) != 0 || !S_ISREG(file.st_mode)) {
        return 0;
    }
    Elf64_Ehdr header{};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    // A file shorter than the 64-byte header counts as no ELF file, which covers short scripts.
    const bool whole = read(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header);
    close(fd);
    return whole && std::equal(header.e_ident, header.e_ident + SELFMAG, ELFMAG) ? header.e_machine
                                                                                 : 0;
}

// Under qemu-user /proc/self/exe is the guest, by the path qemu was given: read it before a child
// changes directory.
Elf64_Half own_machine() {
    static const Elf64_Half machine = elf_machine("/proc/self/exe");
    return machine;
}

// A cross build's programs run only through the emulator: the kernel cannot start them without
// binfmt_misc, which a container may not have. Host programs (a shell) run as they are.
bool needs_emulator(const std::string &program) {
    // The test against 0 matters: if this process's machine were unknown, a script, also 0, would
    // seem to match it.
    return own_machine() != 0 && elf_machine(program.c_str()) == own_machine();
}
#endif

// The child's command line, made before fork: a child of a process with other threads may make
// only async-signal-safe calls, and an allocation there can wait for ever on a lock that another
// thread held at the fork.
struct ChildCommand {
    std::vector<std::string> words;
    std::vector<char *> argv;
    bool emulated = false;
};

// Builds the words first and the pointers last, because argv points into the strings. With
// emulator words "emu -L /root", program /b/tool and argument x, argv is emu, -L, /root, -0,
// /b/tool, /b/tool, x, null.
ChildCommand child_command(const ProcessRequest &request) {
    ChildCommand command;
    std::vector<std::string> &args = command.words;
    const std::string name = request.argv0.value_or(request.program);
#if defined(QUORVEL_TEST_EMULATOR)
    // The emulator's words are separated by spaces; qemu's -0 names the guest's argv[0].
    if (needs_emulator(request.program)) {
        std::istringstream words(QUORVEL_TEST_EMULATOR);
        for (std::string word; words >> word;) {
            args.push_back(word);
        }
        args.insert(args.end(), {"-0", name, request.program});
    }
#endif
    // Words present at this point can only be the emulator's, so this must be set before the plain
    // name is added.
    command.emulated = !args.empty();
    if (!command.emulated) {
        args.push_back(name);
    }
    args.insert(args.end(), request.args.begin(), request.args.end());
#if defined(QUORVEL_TEST_EMULATOR)
    // Covers just the request's own arguments at the tail, so that a shell handed the path of a
    // cross-built program gets one it can start. With four words and three arguments, i starts at
    // 1.
    for (std::size_t i = args.size() - request.args.size(); i < args.size(); ++i) {
        args[i] = started_by_host(args[i]);
    }
#endif
    for (auto &arg : args) {
        command.argv.push_back(arg.data());
    }
    command.argv.push_back(nullptr);
    return command;
}

// Runs in the child and does not return: a failed chdir or exec ends in status 127, as in a shell.
// _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run and
// flush a second time.
[[noreturn]] void exec_child(const ProcessRequest &request, const ChildCommand &command, Pipe &in,
                             Pipe &out, Pipe &err) {
    // The tests ignore SIGPIPE; the program starts as a shell would start it.
    signal(SIGPIPE, SIG_DFL);
    if (request.stdin_data) {
        dup2(in.fds[0], STDIN_FILENO);
    } else {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
    }
    dup2(out.fds[1], STDOUT_FILENO);
    dup2(err.fds[1], STDERR_FILENO);
    if (!request.working_dir.empty() && chdir(request.working_dir.c_str()) != 0) {
        _exit(127);
    }
    if (command.emulated) {
        // The emulator's name is looked up in PATH; the program below is taken as a path, and a
        // relative one counts from the new working directory.
        execvp(command.argv[0], command.argv.data());
    } else {
        execv(request.program.c_str(), command.argv.data());
    }
    _exit(127);
}

// What a polled output pipe has, closing it at its end.
void take_output(const pollfd &polled, Pipe &pipe, std::string &text) {
    if (polled.fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return;
    }
    char buffer[65536];
    const ssize_t n = read(polled.fd, buffer, sizeof buffer);
    if (n <= 0) {
        pipe.close_end(0);
    } else {
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Feeds stdin and drains stdout and stderr together, so no pipe fills up.
void pump(const ProcessRequest &request, Pipe &in, Pipe &out, Pipe &err, ProcessResult &result) {
    std::size_t written = 0;
    const std::string empty;
    const std::string &input = request.stdin_data ? *request.stdin_data : empty;
    // With nothing to write, the end is closed at once so that a reading child sees the end of its
    // input.
    if (!request.stdin_data || input.empty()) {
        in.close_end(1);
    }
    while (out.fds[0] >= 0 || err.fds[0] >= 0) {
        pollfd fds[3] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}, {in.fds[1], POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        take_output(fds[0], out, result.out);
        take_output(fds[1], err, result.err);
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t n = write(in.fds[1], input.data() + written, input.size() - written);
            // A child that stopped reading makes the write fail with EPIPE; the rest of the input
            // is dropped and its output still collected.
            if (n <= 0) {
                in.close_end(1);
            } else {
                written += static_cast<std::size_t>(n);
                if (written == input.size())
                    in.close_end(1);
            }
        }
    }
    in.close_end(1);
}

// The child started with the pipes' other ends; the parent's are left open.
pid_t start_child(const ProcessRequest &request, Pipe &in, Pipe &out, Pipe &err) {
    signal(SIGPIPE, SIG_IGN);
#if defined(QUORVEL_TEST_EMULATOR)
    own_machine();
#endif
    if (request.stdout_reader_gone) {
        // Closed before the fork, so that neither process holds a reader and the child's first
        // write to stdout fails.
        out.close_end(0);
    }
    const ChildCommand command = child_command(request);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        exec_child(request, command, in, out, err);
    }
    // While the parent held the write ends, its reads would not see the end of output; while it
    // held the stdin reader, writes to a finished child would not fail.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);
    return pid;
}

int exit_status_of(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string started_by_host(const std::string &program) {
#if defined(QUORVEL_TEST_EMULATOR)
    if (needs_emulator(program)) {
        // Keeps just the file name: /b/tool becomes tool in the folder of emulated commands, so
        // two programs of the same name would share one script.
        return std::string(QUORVEL_TEST_EMULATED_COMMANDS "/") +
               std::filesystem::path(program).filename().string();
    }
#endif
    return program;
}

ProcessResult run_process(const ProcessRequest &request) {
    Pipe in, out, err;
    const pid_t pid = start_child(request, in, out, err);
    ProcessResult result;
    // Drained before the wait, since a child blocked on a full pipe would not exit.
    pump(request, in, out, err, result);
    result.exit_status = exit_status_of(pid);
    return result;
}

struct LiveProcess::Child {
    Pipe in, out, err;
    pid_t pid = -1;
    // Standard error gathered during read_lines, held until finish returns it.
    std::string err_text;
};

LiveProcess::LiveProcess(const ProcessRequest &request) : child_(std::make_unique<Child>()) {
    ProcessRequest piped = request;
    // Any value other than nullopt makes the child read from the pipe instead of /dev/null; the
    // text itself is not sent.
    piped.stdin_data = "";
    child_->pid = start_child(piped, child_->in, child_->out, child_->err);
}

LiveProcess::~LiveProcess() {
    // finish sets pid to -1, and kill with -1 would signal every process it may reach. The wait
    // after the kill leaves no zombie.
    if (child_->pid > 0) {
        kill(child_->pid, SIGKILL);
        exit_status_of(child_->pid);
    }
}

void LiveProcess::send(std::string_view input) {
    while (!input.empty()) {
        const ssize_t n = write(child_->in.fds[1], input.data(), input.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("the child's input cannot be written");
        }
        input.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Bytes are returned as they arrive, not cut at a line: asked for 1 line, it may return "a\nb\n",
// and b is not kept for the next call. The fixed deadline means that interrupted polls do not
// extend the wait.
std::string LiveProcess::read_lines(std::size_t lines, std::chrono::milliseconds bound) {
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline = steady_clock::now() + bound;
    std::string out;
    while (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) < lines &&
           child_->out.fds[0] >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fds[2] = {{child_->out.fds[0], POLLIN, 0}, {child_->err.fds[0], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        take_output(fds[0], child_->out, out);
        take_output(fds[1], child_->err, child_->err_text);
    }
    return out;
}

ProcessResult LiveProcess::finish() {
    ProcessResult result;
    // Taken over before pump, which appends the remaining errors after the earlier ones.
    result.err = std::move(child_->err_text);
    child_->in.close_end(1);
    pump(ProcessRequest{}, child_->in, child_->out, child_->err, result);
    result.exit_status = exit_status_of(child_->pid);
    // The number may be reused once the child is reaped, so the destructor must not signal it.
    child_->pid = -1;
    return result;
}

ProcessRequest Command::request(std::vector<std::string> args,
                                std::optional<std::string> input) const {
    ProcessRequest request;
    request.program = program_;
    request.args = std::move(args);
    request.stdin_data = std::move(input);
    return request;
}

ProcessResult Command::operator()(std::vector<std::string> args,
                                  std::optional<std::string> input) const {
    return run_process(request(std::move(args), std::move(input)));
}

ProcessRequest with_stdout_redirected(ProcessRequest request, const std::string &redirection) {
    if (request.argv0) {
        throw std::invalid_argument("the shell cannot pass on argv[0]");
    }
    // The word after the -c script becomes $0 and the rest $@, so arguments need no quoting, while
    // the redirection is read as shell syntax. exec puts the program in the shell's place, so its
    // exit status comes back directly. The list is built before request.program is overwritten.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" " + redirection, request.program};
    args.insert(args.end(), request.args.begin(), request.args.end());
    request.program = "/bin/sh";
    request.args = std::move(args);
    return request;
}

void expect_refused(const ProcessResult &result, const std::string &message) {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: " + message + "\n");
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the path is stored after it.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

void write_private_file(const std::string &path, const std::string &content) {
    write_file(path, content);
    // chmod sets exactly this mode whatever the umask, also on a file that existed before.
    if (chmod(path.c_str(), 0600) != 0) {
        throw std::runtime_error("chmod failed");
    }
}

}  // namespace quorvel::test
