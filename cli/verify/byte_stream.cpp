#include "byte_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "command.h"

using quorvel::cli::report_error;

ByteStream::ByteStream(const quorvel::cli::InputSource &source, std::size_t value_limit,
                       ReadHook before_read) noexcept
    : path_(source.path), value_limit_(value_limit), before_read_(before_read) {
    if (path_ == nullptr) {
        quorvel::cli::hint_when_stdin_is_a_terminal();
        fd_ = STDIN_FILENO;
        return;
    }
    fd_ = open(path_, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        report_error("Cannot open file '%s': %s", quorvel::cli::ShownText(path_).c_str(),
                     std::strerror(errno));
    }
}

ByteStream::~ByteStream() {
    // Standard input was not opened here, so it is left open.
    if (path_ != nullptr && fd_ >= 0) {
        close(fd_);
    }
}

// The view points into buffer_, so it holds only until a later call reads more and moves the
// bytes.
std::string_view ByteStream::ahead(std::size_t n) noexcept {
    fill(n);
    return {buffer_.data() + pos_, std::min(n, end_ - pos_)};
}

void ByteStream::start_value() noexcept {
    value_start_ = base_ + pos_;
    in_value_ = true;
    end_ = available_end();
}

void ByteStream::end_value() noexcept {
    in_value_ = false;
    end_ = available_end();
}

// After a failure nothing more is handed out, however much was read before it: what follows
// must not depend on how the input arrived.
std::size_t ByteStream::available_end() const noexcept {
    return failed_ ? pos_ : std::min(read_end_, limit_end());
}

// In buffer terms: where the value being read must end.
std::size_t ByteStream::limit_end() const noexcept {
    if (!in_value_) {
        return std::numeric_limits<std::size_t>::max();
    }
    // The start is an input offset, so taking off base_ gives a place in the window: a value begun
    // at 1000 with a limit of 500 ends at index 300 once base_ is 1200.
    return value_start_ + value_limit_ - base_;
}

bool ByteStream::fill(std::size_t n) noexcept {
    if (failed_) {
        return false;
    }
    while (end_ - pos_ < n) {
        if (end_ == limit_end()) {
            // The value has taken all it may: too large unless the input ends here.
            if (read_end_ > end_ || read_more()) {
                fail_too_large();
            }
            return false;
        }
        if (!read_more()) {
            return false;
        }
    }
    return true;
}

bool ByteStream::read_more() noexcept {
    if (at_end_ || failed_) {
        return false;
    }
    keep_unread_only();
    if (!before_read_()) {
        at_end_ = true;
        return false;
    }
    while (true) {
        const ssize_t got = read(fd_, buffer_.data() + read_end_, buffer_.size() - read_end_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failed_ = true;
            end_ = available_end();
            if (path_ != nullptr) {
                report_error("Cannot read file '%s': %s", quorvel::cli::ShownText(path_).c_str(),
                             std::strerror(errno));
            } else {
                report_error("Cannot read standard input: %s", std::strerror(errno));
            }
            return false;
        }
        at_end_ = got == 0;
        read_end_ += static_cast<std::size_t>(got);
        end_ = available_end();
        return !at_end_;
    }
}

// Moves the bytes not yet passed over to the front, making room to read into.
void ByteStream::keep_unread_only() noexcept {
    std::memmove(buffer_.data(), buffer_.data() + pos_, read_end_ - pos_);
    // base_ grows by what the indexes lose, so limit_end drops by the same amount and end_ stays
    // in step with it.
    base_ += pos_;
    end_ -= pos_;
    read_end_ -= pos_;
    pos_ = 0;
}

void ByteStream::fail_too_large() noexcept {
    failed_ = true;
    end_ = available_end();
    if (path_ != nullptr) {
        report_error("Event in file '%s' too large (max %zu bytes)",
                     quorvel::cli::ShownText(path_).c_str(), value_limit_);
    } else {
        report_error("Event too large (max %zu bytes)", value_limit_);
    }
}
