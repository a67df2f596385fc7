#include "keys.h"

#include <quorvel.h>

#include "command.h"
#include "key_input.h"

using quorvel::cli::report_error;

bool decode_public_key(const char *text, const char *role, const char *option,
                       PublicKey &key) noexcept {
    // The text is not shown: a private key given by mistake would be.
    // A nostr: URI's text ends where the argument does, so it is NUL-terminated too.
    const char *stripped = quorvel::cli::without_nostr_scheme(text).data();
    if (nostr_decode_npub(stripped, key.data()) != 0) {
        report_error("Invalid %s key given with %s (%s)", role, option,
                     quorvel::cli::has_bad_checksum(stripped)
                         ? "an npub with a bad checksum"
                         : "expected an npub or 64 hex digits");
        return false;
    }
    if (!quorvel::cli::xonly_point(key.data())) {
        report_error("The %s key given with %s is not a point on the curve", role, option);
        return false;
    }
    return true;
}

bool decode_peer_key(const MsgOptions &options, PublicKey &key) noexcept {
    return decode_public_key(options.peer, peer_role(options.command), peer_option(options.command),
                             key);
}
