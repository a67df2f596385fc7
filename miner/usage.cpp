/*
 * Prints the help text on standard error, with the program name filled into the synopsis and the
 * examples. The option parser calls it for help requests and after reporting a bad command line,
 * so standard output stays free for the mined event. The text is separate from the parser's option
 * tables: an option changed there has to be edited here too.
 */
#include "usage.h"

#include <cstdio>

void usage(const char *program_name) {
    std::fprintf(stderr,
                 "Usage: %s -pow <difficulty> -nsec <private_key> -threads <count> [options]\n\n",
                 program_name);
    std::fprintf(stderr, "Required arguments:\n");
    std::fprintf(stderr, "  -pow <difficulty>     Number of leading zero bits for proof-of-work\n");
    // The parser takes --key-file or --pubkey in place of this one, and refuses more than one of
    // the three.
    std::fprintf(stderr, "  -nsec <private_key>   Private key in hex or nsec bech32 format\n");
    std::fprintf(stderr, "  -threads <count>      Number of mining threads to use\n\n");
    std::fprintf(stderr, "Optional arguments:\n");
    std::fprintf(stderr, "  -e <filename>         Read event from file (default: stdin)\n");
    // The parser accepts 1 to 35791394 minutes, so that the limit in seconds still fits a signed
    // 32-bit integer.
    std::fprintf(stderr, "  --timeout_min <min>   Timeout in minutes (default: no timeout)\n");
    std::fprintf(stderr,
                 "  --key-file <path|->   Private key from a file, or \"-\": stdin's first line\n");
    std::fprintf(stderr,
                 "  --passphrase-file <path>\n"
                 "                        The passphrase of an ncryptsec key (else asked)\n");
    std::fprintf(stderr,
                 "  --pubkey <key>        Mine for this public key (hex or npub), unsigned\n");
    std::fprintf(stderr,
                 "  --keep-created-at     Keep the event's created_at instead of the clock\n");
    std::fprintf(stderr, "  --shard <K/N>         Search only the nonces equal to K modulo N\n");
    std::fprintf(
        stderr,
        "  --debug-log <path>    Progress lines there (\"none\": nowhere), not debug.log\n");
    std::fprintf(stderr,
                 "  --progress            Show a status line even when stderr is no terminal\n");
    std::fprintf(stderr, "  --compact             Print the event as one line of JSON\n");
    std::fprintf(stderr,
                 "  --version             Show the version and the SHA-256 search engine\n");
    // The parser answers help where it stands, so a bad option before it is reported instead.
    std::fprintf(stderr, "  -h, --help           Show this help message\n\n");
    std::fprintf(stderr, "Examples:\n");
    std::fprintf(stderr, "  echo '{\"kind\":1,...}' | %s -pow 4 -nsec nsec1... -threads 8\n",
                 program_name);
    std::fprintf(stderr, "  %s -pow 4 -nsec abc123... -threads 8 -e event.json --timeout_min 10\n",
                 program_name);
}
