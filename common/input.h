// The input of a command, read whole from standard input or a named file.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::cli {

// Heap text that may hold a private key or a mnemonic: every buffer it has
// used is wiped before it is released, including those it outgrew.
class InputText {
  public:
    InputText() noexcept = default;
    InputText(const InputText &) = delete;
    InputText &operator=(const InputText &) = delete;
    ~InputText();

    std::string_view view() const noexcept { return {data_, size_}; }

    // The whole text, NUL-terminated in place, for C functions (which see it
    // only up to its first NUL byte).
    const char *c_str() noexcept;

    // The text without the white space around it, NUL-terminated in place
    // (the view's data() may be passed to C functions); the text ends there.
    std::string_view trim() noexcept;

    // The words of the text (runs of bytes that are not blank) joined by
    // single spaces, NUL-terminated, rewritten in place.
    std::string_view single_spaced() noexcept;

  private:
    friend class input_reader;

    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Where input comes from: a file path, or null for standard input.
struct InputSource {
    const char *path = nullptr;
    // The file holds a private key, a mnemonic or a passphrase: it must be a
    // regular file, not a symbolic link, the caller's own, that neither group
    // nor others may use (as ssh demands of a key file). Standard input is
    // the caller's to guard.
    bool secret = false;
};

// Someone typing may not know the command waits for them: on a terminal,
// says how to end the input, on standard error. The readers of standard input
// call it before they read.
void hint_when_stdin_is_a_terminal() noexcept;

// Reports a source that holds more than limit bytes with an "Error: " line.
using TooLargeReport = void (*)(const InputSource &source, std::size_t limit) noexcept;

// "Input too large (max <limit> bytes)", or for a file "File '<path>' too large (...)".
void report_too_large(const InputSource &source, std::size_t limit) noexcept;

// Reads the whole source, at most limit bytes, into text. False after the
// failure has been reported with an "Error: " line; a command whose interface
// words the too-large line otherwise passes its own report.
bool read_input(const InputSource &source, std::size_t limit, InputText &text,
                TooLargeReport too_large = report_too_large) noexcept;

// As read_input, for a text that C functions will take: one holding a NUL
// byte is refused, as they would see only what comes before it.
bool read_text_input(const InputSource &source, std::size_t limit, InputText &text,
                     TooLargeReport too_large = report_too_large) noexcept;

// True for the bytes JSON and the key texts count as white space between tokens.
constexpr bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text without the blanks around it.
std::string_view trim_blanks(std::string_view text) noexcept;

// Whether JSON text that has parsed escapes a NUL inside a string: cJSON ends
// the string there, which would cut its value short.
bool json_escapes_nul(std::string_view json) noexcept;

}  // namespace quorvel::cli
