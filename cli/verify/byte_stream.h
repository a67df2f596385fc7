// The bytes of one input, read as they are asked for: however long the input
// runs, only a small window of it is held.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "input.h"

class ByteStream {
  public:
    // Runs before each read, which may wait for input that is yet to come;
    // false ends the input there.
    using ReadHook = bool (*)() noexcept;

    // Opens the source, reporting a failure (see opened()). A value started
    // with start_value may take at most value_limit bytes.
    ByteStream(const quorvel::cli::InputSource &source, std::size_t value_limit,
               ReadHook before_read) noexcept;
    ByteStream(const ByteStream &) = delete;
    ByteStream &operator=(const ByteStream &) = delete;
    ~ByteStream();

    bool opened() const noexcept { return fd_ >= 0; }

    // The next byte, or -1 where the bytes stop: at the end of the input, after
    // a read error, or past the limit of the value being read.
    int peek() noexcept {
        return pos_ < end_ || fill(1) ? static_cast<unsigned char>(buffer_[pos_]) : -1;
    }

    // Up to n next bytes (a few: the window is not made larger for them),
    // fewer only where the bytes stop; they stay unread.
    std::string_view ahead(std::size_t n) noexcept;

    // Passes over n bytes that peek or ahead have shown.
    void skip(std::size_t n) noexcept { pos_ += n; }

    // The bytes from here to end_value are one value, bounded by the limit.
    void start_value() noexcept;
    void end_value() noexcept;

    // After a read error or a value past its limit, both reported.
    bool failed() const noexcept { return failed_; }

  private:
    bool fill(std::size_t n) noexcept;
    bool read_more() noexcept;
    void keep_unread_only() noexcept;
    std::size_t limit_end() const noexcept;
    std::size_t available_end() const noexcept;
    void fail_too_large() noexcept;

    const char *path_;  // null for standard input
    int fd_ = -1;
    std::size_t value_limit_;
    ReadHook before_read_;
    std::array<char, 65536> buffer_{};
    std::size_t pos_ = 0;       // the next byte
    std::size_t end_ = 0;       // what may be handed out: read, and within the value's limit
    std::size_t read_end_ = 0;  // what has been read
    std::size_t base_ = 0;      // the input offset of buffer_[0]
    std::size_t value_start_ = 0;
    bool in_value_ = false;
    bool at_end_ = false;
    bool failed_ = false;
};
