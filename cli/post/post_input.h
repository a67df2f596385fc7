// What quorvel-post publishes: the events it reads, and the key to sign them with.
#pragma once

#include <vector>

#include "internal/cjson_owner.h"
#include "key_bytes.h"
#include "options.h"

struct PostEvent {
    quorvel::CjsonPtr event;
    bool mine = false;  // unsigned, with --key-file: to be mined and signed; else as it is
};

struct PostInput {
    std::vector<PostEvent> events;  // in the order read
    bool has_key = false;           // --key-file
    quorvel::cli::PrivateKey key;
};

// Reads the key (when --key-file is given) and the events, one JSON value after another (one per
// line, or a single document). An event already signed is published as it is, and must have
// --pow's work; an unsigned one must be one the key can mine. False after reporting why.
bool read_post_input(const PostOptions &options, PostInput &input);
