#include "passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "command.h"
#include "input.h"
#include "internal/utf8.h"

namespace quorvel::cli {
namespace {

// The terminal, echo off while it is held; the settings it had come back on release.
class QuietTerminal {
  public:
    QuietTerminal() noexcept : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ >= 0 && tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    QuietTerminal(const QuietTerminal &) = delete;
    QuietTerminal &operator=(const QuietTerminal &) = delete;
    ~QuietTerminal() {
        if (quiet_) {
            tcsetattr(fd_, TCSAFLUSH, &saved_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Only a terminal whose echo is off is asked: one that would show the passphrase is not.
    bool usable() const noexcept { return quiet_; }
    void say(std::string_view text) const noexcept {
        [[maybe_unused]] const ssize_t written = write(fd_, text.data(), text.size());
    }
    // Reads up to a newline; false for a line longer than size - 1 bytes or a failed read.
    bool read_line(char *line, std::size_t size, std::size_t &length) const noexcept {
        length = 0;
        char c = '\0';
        while (read(fd_, &c, 1) == 1 && c != '\n') {
            if (length + 1 == size) {
                return false;
            }
            line[length++] = c;
        }
        return true;
    }

  private:
    int fd_;
    termios saved_{};
    bool quiet_ = false;
};

}  // namespace

bool read_passphrase(const char *path, PassphraseText &passphrase) noexcept {
    InputText text;
    // A NUL would end the passphrase early for the C functions that take it.
    if (!read_text_input({path, true}, kMaxPassphrase, text)) {
        return false;
    }
    std::string_view bytes = text.view();
    // Both standards hash the passphrase in a Unicode form, which text that is not UTF-8 lacks.
    if (!is_valid_utf8(bytes)) {
        report_error("File '%s' is not UTF-8 text", path);
        return false;
    }
    // What an editor or `echo` adds is not part of the passphrase.
    if (bytes.ends_with('\n')) {
        bytes.remove_suffix(1);
    }
    auto *end = std::ranges::copy(bytes, passphrase.data()).out;
    *end = '\0';
    return true;
}

bool ask_passphrase(const char *prompt, PassphraseText &passphrase) noexcept {
    const QuietTerminal terminal;
    if (!terminal.usable()) {
        report_error("No terminal to ask the passphrase on");
        return false;
    }
    terminal.say(prompt);
    auto *line = reinterpret_cast<char *>(passphrase.data());
    std::size_t length = 0;
    const bool read = terminal.read_line(line, passphrase.size(), length);
    terminal.say("\n");
    line[length] = '\0';
    if (!read) {
        report_error("The passphrase is longer than %zu bytes", kMaxPassphrase);
        return false;
    }
    if (!is_valid_utf8({line, length})) {
        report_error("The passphrase typed is not UTF-8 text");
        return false;
    }
    return true;
}

bool passphrase_from(const char *path, const char *prompt, PassphraseText &passphrase) noexcept {
    return path != nullptr ? read_passphrase(path, passphrase) : ask_passphrase(prompt, passphrase);
}

}  // namespace quorvel::cli
