// Events in an input text: JSON values one after another (one per line, or a
// single document), where an array stands for the events it holds.
#pragma once

#include <cstddef>
#include <string_view>

#include "json_value.h"

struct event_report;

class event_verifier {
  public:
    explicit event_verifier(unsigned min_pow) noexcept : min_pow_(min_pow) {}

    // Checks and reports every event of the text. Throws std::bad_alloc when
    // memory runs out; the verdicts so far stand.
    void verify_text(std::string_view text);

    std::size_t events() const noexcept { return events_; }
    bool all_passed() const noexcept { return failures_ == 0; }

  private:
    void verify_value(const quorvel::verify::json_value &value);
    void record(const event_report &report) noexcept;

    unsigned min_pow_;
    std::size_t events_ = 0;
    std::size_t failures_ = 0;
};
