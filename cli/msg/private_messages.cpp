// dm and open: NIP-17 private messages in NIP-59 gift wraps, made and opened by the library.
#include <quorvel.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "command.h"
#include "commands.h"
#include "input.h"
#include "internal/cjson_owner.h"
#include "internal/secure.h"
#include "key_input.h"
#include "keys.h"
#include "output.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::cli::InputText;
using quorvel::cli::report_error;

// A private message is encrypted twice, and each time base64 and the padding grow it by up to
// two thirds: 1 MiB keeps a wrap of any message within a few MiB (escapes aside).
constexpr std::size_t kMaxPrivateMessage = std::size_t{1} << 20;
// Room for several wraps of the longest message.
constexpr std::size_t kMaxWrapInput = std::size_t{1} << 26;

struct WipingFree {
    void operator()(char *text) const noexcept {
        quorvel::secure_wipe(text, std::strlen(text));
        std::free(text);
    }
};

// Writes the event as compact JSON and a newline, wiping the text after. False after reporting.
bool print_event_line(const cJSON *event) noexcept {
    const std::unique_ptr<char, WipingFree> text(cJSON_PrintUnformatted(event));
    if (!text) {
        report_error("Failed to print the result");
        return false;
    }
    return quorvel::cli::print_line(text.get());
}

// The sender's key, and the keys wrapped for: the --to keys, then the sender's own unless
// --no-self-copy.
struct Recipients {
    PublicKey sender{};
    std::array<PublicKey, kMaxRecipients + 1> keys{};
    std::size_t given = 0;
    std::size_t wraps = 0;
};

bool decode_recipients(const MsgOptions &options, const PrivateKey &key, Recipients &recipients) {
    for (std::size_t i = 0; i < options.recipient_count; ++i) {
        if (!decode_public_key(options.recipients[i], "recipient", "--to", recipients.keys[i])) {
            return false;
        }
    }
    if (nostr_ec_public_key_from_private_key(key.data(), recipients.sender.data()) != 0) {
        report_error("Cannot derive your public key from the key file");
        return false;
    }
    recipients.given = options.recipient_count;
    recipients.wraps = recipients.given;
    if (!options.no_self_copy) {
        recipients.keys[recipients.wraps++] = recipients.sender;
    }
    return true;
}

bool is_sendable(std::string_view text) noexcept {
    if (text.find('\0') != std::string_view::npos) {
        report_error("The message holds a NUL byte, which the library cannot encrypt");
        return false;
    }
    if (text.empty()) {
        report_error("Empty message: a private message takes 1 to %zu bytes", kMaxPrivateMessage);
        return false;
    }
    if (text.size() > kMaxPrivateMessage) {
        report_error("Message too long: %zu bytes, a private message takes at most %zu",
                     text.size(), kMaxPrivateMessage);
        return false;
    }
    return true;
}

unsigned search_threads(const MsgOptions &options) noexcept {
    if (options.threads != 0) {
        return options.threads;
    }
    const unsigned processors = std::thread::hardware_concurrency();
    return processors != 0 ? processors : 1;
}

// Every wrap is made before any is printed: a failure prints none.
bool make_wraps(const MsgOptions &options, const cJSON *rumor, const PrivateKey &key,
                const Recipients &recipients, std::array<CjsonPtr, kMaxRecipients + 1> &wraps) {
    const unsigned threads = options.pow != 0 ? search_threads(options) : 1;
    for (std::size_t i = 0; i < recipients.wraps; ++i) {
        cJSON *wrap = nullptr;
        const int status = nostr_gift_wrap(rumor, key.data(), recipients.keys[i].data(),
                                           static_cast<int>(options.pow), threads, &wrap);
        if (status != NOSTR_SUCCESS) {
            report_error("Cannot make the gift wrap for recipient %zu: %s", i + 1,
                         nostr_strerror(status));
            return false;
        }
        wraps[i].reset(wrap);
    }
    return true;
}

// One JSON value of the input as its text, from where it starts to where the parser ended.
struct ParsedValue {
    quorvel::cli::SecretJson tree;
    std::string_view text;
};

// Numbers the wraps of the input and opens each, reporting those that do not open.
class WrapOpener {
  public:
    explicit WrapOpener(const PrivateKey &key) noexcept : key_(key) {}

    void open(const cJSON *wrap) {
        ++count_;
        cJSON *rumor = nullptr;
        const int status = nostr_gift_unwrap(wrap, key_.data(), &rumor);
        if (status != NOSTR_SUCCESS) {
            report(nostr_strerror(status), wrap);
            return;
        }
        const quorvel::cli::SecretJson owned(rumor);
        if (!print_event_line(owned.get())) {
            output_failed_ = true;
        }
    }

    // A wrap that is no JSON, or holds a \u0000 escape, counts as one that does not open.
    void refuse(const char *why) {
        ++count_;
        report(why, nullptr);
    }

    std::size_t count() const noexcept { return count_; }
    bool all_opened() const noexcept { return failures_ == 0 && !output_failed_; }
    bool output_failed() const noexcept { return output_failed_; }

  private:
    void report(const char *why, const cJSON *wrap) noexcept {
        ++failures_;
        const cJSON *id = cJSON_GetObjectItemCaseSensitive(wrap, "id");
        if (cJSON_IsString(id) && std::strlen(id->valuestring) == 64) {
            report_error("Wrap %zu (id %s): %s", count_, id->valuestring, why);
        } else {
            report_error("Wrap %zu: %s", count_, why);
        }
    }

    const PrivateKey &key_;
    std::size_t count_ = 0;
    std::size_t failures_ = 0;
    bool output_failed_ = false;
};

// The wraps of one JSON value: an object, or an array of them.
void open_value(const cJSON *value, WrapOpener &opener) {
    if (!cJSON_IsArray(value)) {
        opener.open(value);
        return;
    }
    const cJSON *wrap = nullptr;
    cJSON_ArrayForEach(wrap, value) {
        opener.open(wrap);
    }
}

// Reads the JSON values of the body one after another; after one that does not parse, goes on
// at the next line.
void open_every_value(std::string_view body, WrapOpener &opener) {
    while (!opener.output_failed()) {
        body = quorvel::cli::trim_blanks(body);
        if (body.empty()) {
            return;
        }
        const char *end = nullptr;
        const quorvel::cli::SecretJson value(
            cJSON_ParseWithLengthOpts(body.data(), body.size(), &end, false));
        if (!value) {
            opener.refuse("not JSON");
            const std::size_t line_end = body.find('\n');
            body.remove_prefix(line_end == std::string_view::npos ? body.size() : line_end);
            continue;
        }
        const auto length = static_cast<std::size_t>(end - body.data());
        if (quorvel::cli::json_escapes_nul(body.substr(0, length))) {
            opener.refuse("a string escapes U+0000, which the library would cut there");
        } else {
            open_value(value.get(), opener);
        }
        body.remove_prefix(length);
    }
}

// Your key and the input that follows it.
struct KeyedInput {
    InputText input;
    PrivateKey key;
    std::string_view body;
};

bool read_keyed_input(const MsgOptions &options, std::size_t limit, KeyedInput &read) noexcept {
    return quorvel::cli::read_key_and_body(options.key_file, limit, read.input, read.key, read.body,
                                           options.passphrase_file);
}

}  // namespace

int send_private_message(const MsgOptions &options) {
    KeyedInput read;
    if (!read_keyed_input(options, kMaxPrivateMessage, read)) {
        return EXIT_FAILURE;
    }
    const PrivateKey &key = read.key;
    const std::string_view text = read.body;
    Recipients recipients;
    if (!decode_recipients(options, key, recipients) || !is_sendable(text)) {
        return EXIT_FAILURE;
    }
    // The body is NUL-terminated, and holds no other NUL.
    const quorvel::cli::SecretJson rumor(nostr_private_message_rumor(
        recipients.sender.data(), text.data(), recipients.keys[0].data(), recipients.given,
        options.subject, 0));
    if (!rumor) {
        report_error("Memory allocation failed");
        return EXIT_FAILURE;
    }
    std::array<CjsonPtr, kMaxRecipients + 1> wraps;
    if (!make_wraps(options, rumor.get(), key, recipients, wraps)) {
        return EXIT_FAILURE;
    }
    for (std::size_t i = 0; i < recipients.wraps; ++i) {
        if (!print_event_line(wraps[i].get())) {
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}

int open_gift_wraps(const MsgOptions &options) {
    KeyedInput read;
    if (!read_keyed_input(options, kMaxWrapInput, read)) {
        return EXIT_FAILURE;
    }
    WrapOpener opener(read.key);
    open_every_value(read.body, opener);
    if (opener.count() == 0) {
        report_error("No gift wrap received");
        return EXIT_FAILURE;
    }
    return opener.all_opened() ? EXIT_SUCCESS : EXIT_FAILURE;
}
