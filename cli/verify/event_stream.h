// Events in an input: JSON values one after another (one per line, or a
// single document), where an array stands for the events it holds.
#pragma once

#include <cstddef>

#include "byte_stream.h"
#include "json_value.h"

struct EventReport;

class EventVerifier {
  public:
    explicit EventVerifier(unsigned min_pow) noexcept : min_pow_(min_pow) {}

    // Checks and reports every event of the input, each as soon as it has
    // been read. Stops early when the input cannot be read (reported) or the
    // verdicts cannot be written. Throws std::bad_alloc when memory runs out;
    // the verdicts so far stand.
    void verify_stream(ByteStream &in);

    // Writes out the verdicts so far, false when they cannot be: for the
    // stream to call before it may wait for more input, so that each verdict
    // is out as soon as its event has been read.
    static bool write_out() noexcept;

    std::size_t events() const noexcept { return events_; }
    bool all_passed() const noexcept { return failures_ == 0; }
    // The verdicts stopped reaching standard output; the reason is left for
    // the command's last flush to report.
    static bool output_failed() noexcept;

  private:
    bool record(const EventReport &report) noexcept;

    unsigned min_pow_;
    std::size_t events_ = 0;
    std::size_t failures_ = 0;
};
