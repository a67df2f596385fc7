#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quorvel::test {
namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
    void close_end(int end) {
        if (fds[end] >= 0) {
            close(fds[end]);
            fds[end] = -1;
        }
    }
};

[[noreturn]] void exec_child(const ProcessRequest &request, Pipe &in, Pipe &out, Pipe &err) {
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
    std::vector<char *> argv;
    std::string name = request.argv0.value_or(request.program);
    argv.push_back(name.data());
    std::vector<std::string> args = request.args;
    for (auto &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    execv(request.program.c_str(), argv.data());
    _exit(127);
}

// Feeds stdin and drains stdout and stderr together, so no pipe fills up.
void pump(const ProcessRequest &request, Pipe &in, Pipe &out, Pipe &err, ProcessResult &result) {
    std::size_t written = 0;
    const std::string empty;
    const std::string &input = request.stdin_data ? *request.stdin_data : empty;
    if (!request.stdin_data || input.empty()) {
        in.close_end(1);
    }
    char buffer[65536];
    while (out.fds[0] >= 0 || err.fds[0] >= 0) {
        pollfd fds[3] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}, {in.fds[1], POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                Pipe &p = i == 0 ? out : err;
                if (n <= 0) {
                    p.close_end(0);
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t n = write(in.fds[1], input.data() + written, input.size() - written);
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

}  // namespace

ProcessResult run_process(const ProcessRequest &request) {
    Pipe in, out, err;
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        exec_child(request, in, out, err);
    }
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);
    ProcessResult result;
    pump(request, in, out, err, result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

}  // namespace quorvel::test
