// What quorvel-post publishes: the event it reads, and the key to sign it with.
#pragma once

#include "internal/cjson_owner.h"
#include "key_bytes.h"
#include "options.h"

struct PostInput {
    quorvel::CjsonPtr event;
    bool has_key = false;  // --key-file: the event is to be mined and signed
    quorvel::cli::PrivateKey key;
};

// Reads the key (when --key-file is given) and the event, refusing an event
// that could not be mined or, without a key, one that is not validly signed.
// False after reporting why.
bool read_post_input(const PostOptions &options, PostInput &input);
