#include "job_input.h"

#include <quorvel.h>

#include <cmath>
#include <cstring>

#include "command.h"
#include "event_input.h"
#include "key_bytes.h"
#include "key_input.h"

namespace {

using quorvel::cli::report_error;

const char *passphrase_path(const MinerOptions &options) {
    return options.passphrase_file ? options.passphrase_file->c_str() : nullptr;
}

void take_key(const quorvel::cli::PrivateKey &key, mining_job &job) {
    std::memcpy(job.private_key, key.data(), key.size());
}

// The key of -nsec: hex, an nsec, or an ncryptsec with its passphrase. False after reporting why.
bool decode_key_text(const MinerOptions &options, mining_job &job) {
    const char *text = options.key_text->c_str();
    if (quorvel::cli::is_ncryptsec(text)) {
        quorvel::cli::PrivateKey key;
        if (!quorvel::cli::decrypt_private_key(text, "-nsec", passphrase_path(options), key)) {
            return false;
        }
        take_key(key, job);
        return true;
    }
    if (nostr_decode_nsec(text, job.private_key) != NOSTR_SUCCESS) {
        report_error(quorvel::cli::has_bad_checksum(text) ? "Invalid nsec: bad checksum"
                                                          : "Invalid private key format");
        return false;
    }
    return true;
}

bool decode_and_forget_key_text(MinerOptions &options, mining_job &job) {
    const bool decoded = decode_key_text(options, job);
    // Only the decoded key is needed from here on: the text is wiped before mining starts.
    options.key_text.reset();
    return decoded;
}

bool decode_public_key(const std::string &text, mining_job &job) {
    if (nostr_decode_npub(text.c_str(), job.public_key) != NOSTR_SUCCESS) {
        report_error(quorvel::cli::has_bad_checksum(text.c_str())
                         ? "Invalid npub: bad checksum"
                         : "Invalid public key format (expected 64 hex digits or an npub)");
        return false;
    }
    if (!quorvel::cli::xonly_point(job.public_key)) {
        report_error("Invalid public key: no point of the curve has that x coordinate");
        return false;
    }
    job.leave_unsigned = true;
    return true;
}

// The key of -nsec or -npub, read before the event; a key file's is the event reader's.
bool read_key_text(MinerOptions &options, mining_job &job) {
    if (options.key_text) {
        return decode_and_forget_key_text(options, job);
    }
    if (options.public_key_text) {
        return decode_public_key(*options.public_key_text, job);
    }
    return true;
}

// The search keeps only a whole number from 0 to 2^53, which a double holds exactly.
bool has_whole_created_at(const cJSON *event) {
    constexpr double kLargestExact = 9007199254740992.0;
    const cJSON *created_at = cJSON_GetObjectItemCaseSensitive(event, "created_at");
    const double value = cJSON_GetNumberValue(created_at);
    if (!cJSON_IsNumber(created_at) || !(value >= 0 && value <= kLargestExact) ||
        value != std::trunc(value)) {
        report_error("--keep-created-at needs a \"created_at\" that is a whole number of seconds");
        return false;
    }
    return true;
}

}  // namespace

bool read_job_input(MinerOptions &options, mining_job &job) {
    if (!read_key_text(options, job)) {
        return false;
    }
    const quorvel::cli::EventSources sources{
        options.key_file ? options.key_file->c_str() : nullptr,
        options.event_path ? options.event_path->c_str() : nullptr, passphrase_path(options)};
    quorvel::cli::PrivateKey key;
    job.event = quorvel::cli::read_key_and_event(sources, key).release();
    if (options.key_file) {
        take_key(key, job);
    }
    return job.event != nullptr && quorvel::cli::can_be_mined(job.event) &&
           (!options.keep_created_at || has_whole_created_at(job.event));
}
