#include "passphrase.h"

#include <algorithm>
#include <string_view>

#include "command.h"
#include "input.h"
#include "internal/utf8.h"

bool read_passphrase(const char *path, PassphraseText &passphrase) noexcept {
    quorvel::cli::InputText text;
    // A NUL would end the passphrase early for the C functions that take it.
    if (!quorvel::cli::read_text_input({path, true}, kMaxPassphrase, text)) {
        return false;
    }
    std::string_view bytes = text.view();
    // BIP-39 hashes the passphrase in NFKD, which text that is not UTF-8 lacks.
    if (!quorvel::is_valid_utf8(bytes)) {
        quorvel::cli::report_error("File '%s' is not UTF-8 text", path);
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
