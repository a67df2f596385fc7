#include "usage.h"

#include <cstdio>

void print_key_usage() {
    std::fputs(
        R"(Usage: quorvel-key <command> [options]

Commands:
  generate [--mnemonic [--account N] [--passphrase-file PATH]]
                        Print a new key pair; with --mnemonic, also the 12-word
                        NIP-06 mnemonic it comes from and its account
  public [--file PATH]  Read a private key (hex or nsec), print its public key
  derive [--account N] [--passphrase-file PATH] [--file PATH]
                        Read a BIP-39 mnemonic, print its NIP-06 key pair
  encode nsec|npub [--file PATH]
                        Read 64 hex digits, print them as an nsec or npub
  encode note|nprofile|nevent|naddr [--file PATH]
                        Read the entity as a JSON object, print its text
  decode [--file PATH]  Read an nsec, npub, note, nprofile, nevent or naddr,
                        print it as a JSON object

Options:
  --file PATH           Read the input from PATH (default: standard input); a
                        private key or mnemonic only from a file no one but
                        you may read or write
  --account N           NIP-06 account, 0 to 2147483647 (default: 0)
  --mnemonic            With generate: draw a mnemonic and derive the keys
  --passphrase-file PATH
                        BIP-39 passphrase: the file's bytes, less one trailing
                        newline (default: the empty passphrase); a file no one
                        but you may read or write
  -h, --help            Show this help message
  --version             Show the version

Input is read whole (at most 4096 bytes; 65536 for decode, and for encode of an
entity); white space around it is ignored.
Key pairs print as one JSON object with "seckey", "nsec", "pubkey", "npub".
Entities print as {"type":"nprofile","pubkey":...,"relays":[...]}, and so on.
)",
        stdout);
}
