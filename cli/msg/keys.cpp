#include "keys.h"

#include <quorvel.h>

#include "command.h"

using quorvel::cli::report_error;

bool decode_peer_key(const msg_options &options, public_key &key) noexcept {
    const char *role = peer_role(options.command);
    if (nostr_decode_npub(options.peer, key.data()) != 0) {
        report_error("Invalid %s key '%s' (expected an npub or 64 hex digits)", role, options.peer);
        return false;
    }
    if (!quorvel::cli::xonly_point(key.data())) {
        report_error("The %s key '%s' is not a point on the curve", role, options.peer);
        return false;
    }
    return true;
}
