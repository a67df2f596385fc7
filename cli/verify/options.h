// The command line of quorvel-verify.
#pragma once

#include <vector>

#include "command.h"
#include "input.h"

struct VerifyOptions {
    unsigned min_pow = 0;
    // In the order named; standard input when none is.
    std::vector<quorvel::cli::InputSource> inputs;
};

// Reads the arguments, answering --help and --version and reporting any problem.
quorvel::cli::ParseOutcome parse_verify_options(int argc, char **argv, VerifyOptions &options);
