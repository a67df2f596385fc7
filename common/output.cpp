#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "internal/secure.h"
#include "secret_text.h"

namespace quorvel::cli {
namespace {

// Large enough for any key object with a 24-word mnemonic, and the slack
// cJSON_PrintPreallocated asks for.
constexpr std::size_t kMaxJsonLine = 1024;

void wipe_strings(cJSON *item) noexcept {
    for (; item != nullptr; item = item->next) {
        if (item->valuestring != nullptr) {
            secure_wipe(item->valuestring, std::strlen(item->valuestring));
        }
        wipe_strings(item->child);
    }
}

void report_write_error() noexcept {
    report_error("Cannot write the result: %s", std::strerror(errno));
}

// write(2) straight from our buffer: stdio would keep a copy in its own.
bool write_all(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            report_write_error();
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

void WipingCjsonDeleter::operator()(cJSON *item) const noexcept {
    // A root has no siblings, so the walk covers the tree and nothing else.
    wipe_strings(item);
    cJSON_Delete(item);
}

bool print_json_line(cJSON *object) noexcept {
    SecretArray<kMaxJsonLine> buffer;
    char *text = chars(buffer);
    // One byte kept back for the newline.
    if (!cJSON_PrintPreallocated(object, text, static_cast<int>(buffer.size() - 1), false)) {
        report_error("Failed to print the result");
        return false;
    }
    const std::size_t length = std::strlen(text);
    text[length] = '\n';
    return write_all({text, length + 1});
}

bool print_line(std::string_view text) noexcept {
    return write_all(text) && write_all("\n");
}

bool print_text(std::string_view text) noexcept {
    return write_all(text);
}

void keep_standard_streams_apart() noexcept {
    // A reader that has gone is a failed write, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                dup2(held, fd);
                close(held);
            }
        }
    }
}

bool deliver_standard_output() noexcept {
    // ferror catches a write that failed before the flush, with the buffer already emptied.
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (!written || std::fclose(stdout) != 0) {
        report_write_error();
        return false;
    }
    return true;
}

}  // namespace quorvel::cli
