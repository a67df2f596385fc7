#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "internal/secure.h"

namespace quorvel::cli {

constexpr std::size_t kFirstCapacity = 4096;

InputText::~InputText() {
    secure_wipe(data_, capacity_);
    std::free(data_);
}

std::string_view trim_blanks(std::string_view text) noexcept {
    const auto first = std::find_if_not(text.begin(), text.end(), is_blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), is_blank).base();
    if (first >= last) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(first - text.begin()),
                       static_cast<std::size_t>(last - first));
}

bool json_escapes_nul(std::string_view json) noexcept {
    // Outside strings parsed JSON has no backslash, so "u0000" after an odd
    // run of them is that escape.
    constexpr std::string_view kEscape = "u0000";
    for (std::size_t at = json.find(kEscape); at != std::string_view::npos;
         at = json.find(kEscape, at + 1)) {
        std::size_t backslashes = 0;
        while (backslashes < at && json[at - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 1) {
            return true;
        }
    }
    return false;
}

std::string_view InputText::trim() noexcept {
    const std::string_view trimmed = trim_blanks(view());
    if (trimmed.empty()) {
        return {};
    }
    const std::size_t end = static_cast<std::size_t>(trimmed.data() - data_) + trimmed.size();
    // The reader always leaves a spare byte, so there is room for the NUL.
    data_[end] = '\0';
    size_ = end;
    return trimmed;
}

const char *InputText::c_str() noexcept {
    if (data_ == nullptr) {
        return "";
    }
    data_[size_] = '\0';
    return data_;
}

std::string_view InputText::single_spaced() noexcept {
    if (data_ == nullptr) {
        return {};
    }
    // Never writes ahead of what it reads, so one pass can work in place.
    std::size_t out = 0;
    for (std::size_t in = 0; in < size_; ++in) {
        const bool word_follows = in + 1 < size_ && !is_blank(data_[in + 1]);
        if (!is_blank(data_[in])) {
            data_[out++] = data_[in];
        } else if (out != 0 && word_follows) {
            data_[out++] = ' ';
        }
    }
    data_[out] = '\0';
    return {data_, out};
}

// Reads with read(2) rather than stdio, so no library buffer keeps a copy of a secret.
class input_reader {
  public:
    input_reader(InputText &text, std::size_t limit, TooLargeReport too_large) noexcept
        : text_(text), limit_(limit), too_large_(too_large) {}

    // Reads fd to its end; false when it gave more than the limit, or failed.
    bool read_all(int fd, const InputSource &source) noexcept {
        while (true) {
            if (text_.size_ + 1 >= text_.capacity_ && !grow()) {
                report_error("Memory allocation failed");
                return false;
            }
            const ssize_t got =
                read(fd, text_.data_ + text_.size_,
                     std::min(text_.capacity_ - text_.size_ - 1, limit_ + 1 - text_.size_));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                report_read_error(source);
                return false;
            }
            if (got == 0) {
                return true;
            }
            text_.size_ += static_cast<std::size_t>(got);
            if (text_.size_ > limit_) {
                too_large_(source, limit_);
                return false;
            }
        }
    }

  private:
    // A fresh buffer rather than realloc, so the old one can be wiped.
    bool grow() noexcept {
        // Room for one byte past the limit, which tells an input that is too large.
        const std::size_t capacity =
            std::min(std::max(kFirstCapacity, 2 * text_.capacity_), limit_ + 2);
        auto *data = static_cast<char *>(std::malloc(capacity));
        if (data == nullptr) {
            return false;
        }
        if (text_.data_ != nullptr) {
            std::memcpy(data, text_.data_, text_.size_);
            secure_wipe(text_.data_, text_.capacity_);
            std::free(text_.data_);
        }
        text_.data_ = data;
        text_.capacity_ = capacity;
        return true;
    }

    void report_read_error(const InputSource &source) const noexcept {
        if (source.path != nullptr) {
            report_error("Cannot read file '%s': %s", ShownText(source.path).c_str(),
                         std::strerror(errno));
        } else {
            report_error("Cannot read standard input: %s", std::strerror(errno));
        }
    }

    InputText &text_;
    std::size_t limit_;
    TooLargeReport too_large_;
};

void report_too_large(const InputSource &source, std::size_t limit) noexcept {
    if (source.path != nullptr) {
        report_error("File '%s' too large (max %zu bytes)", ShownText(source.path).c_str(), limit);
    } else {
        report_error("Input too large (max %zu bytes)", limit);
    }
}

namespace {

// Someone else who can read a secret's file, or replace it, has the secret.
bool only_owner_may_use(int fd, const char *path) noexcept {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        report_error("Cannot read file '%s': %s", ShownText(path).c_str(), std::strerror(errno));
        return false;
    }
    const auto mode = static_cast<unsigned>(status.st_mode & 07777);
    if (!S_ISREG(status.st_mode)) {
        report_error("File '%s' is not a regular file; keep the secret in a file of its own",
                     ShownText(path).c_str());
    } else if (status.st_uid != geteuid()) {
        report_error("File '%s' belongs to another user; keep the secret in a file of your own",
                     ShownText(path).c_str());
    } else if ((mode & 077) != 0) {
        report_error("File '%s' is open to group or others (mode %04o); chmod 600 it",
                     ShownText(path).c_str(), mode);
    } else {
        return true;
    }
    return false;
}

// A secret's file is opened without blocking (a FIFO, a device) and without
// following a symbolic link, which could lead to another user's file.
int open_source(const InputSource &source) noexcept {
    const int secret_flags = source.secret ? O_NONBLOCK | O_NOFOLLOW : 0;
    const int fd = open(source.path, O_RDONLY | O_CLOEXEC | secret_flags);
    if (fd < 0 && source.secret && errno == ELOOP) {
        report_error("File '%s' is a symbolic link; name the file itself",
                     ShownText(source.path).c_str());
    } else if (fd < 0) {
        report_error("Cannot open file '%s': %s", ShownText(source.path).c_str(),
                     std::strerror(errno));
    }
    return fd;
}

bool read_source(const InputSource &source, std::size_t limit, InputText &text,
                 TooLargeReport too_large) noexcept {
    input_reader reader(text, limit, too_large);
    if (source.path == nullptr) {
        hint_when_stdin_is_a_terminal();
        return reader.read_all(STDIN_FILENO, source);
    }
    const int fd = open_source(source);
    if (fd < 0) {
        return false;
    }
    // Checked on the file opened, so it cannot be swapped between check and read.
    const bool complete =
        (!source.secret || only_owner_may_use(fd, source.path)) && reader.read_all(fd, source);
    close(fd);
    return complete;
}

bool holds_no_nul(const InputSource &source, const InputText &text) noexcept {
    if (text.view().find('\0') == std::string_view::npos) {
        return true;
    }
    if (source.path != nullptr) {
        report_error("File '%s' holds a NUL byte", ShownText(source.path).c_str());
    } else {
        report_error("Input holds a NUL byte");
    }
    return false;
}

}  // namespace

void hint_when_stdin_is_a_terminal() noexcept {
    if (isatty(STDIN_FILENO) == 1) {
        std::fputs("reading the event from standard input; end it with Ctrl-D\n", stderr);
    }
}

bool read_input(const InputSource &source, std::size_t limit, InputText &text,
                TooLargeReport too_large) noexcept {
    return read_source(source, limit, text, too_large);
}

bool read_text_input(const InputSource &source, std::size_t limit, InputText &text,
                     TooLargeReport too_large) noexcept {
    return read_input(source, limit, text, too_large) && holds_no_nul(source, text);
}

}  // namespace quorvel::cli
