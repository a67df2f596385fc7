#include "usage.h"

#include <cstdio>

void print_key_usage(const char * /*invoked_as*/) {
    std::fputs(
        R"(Usage: quorvel-key <command> [options]

Commands:
  generate [--mnemonic [--account N] [--passphrase-file PATH]]
                        Print a new key pair; with --mnemonic, also the 12-word
                        NIP-06 mnemonic it comes from and its account
  public [--passphrase-file PATH] [--file PATH]
                        Read a private key (hex, nsec or ncryptsec), print its
                        public key
  derive [--account N] [--passphrase-file PATH] [--file PATH]
                        Read a BIP-39 mnemonic, print its NIP-06 key pair
  encode nsec|npub [--file PATH]
                        Read 64 hex digits, print them as an nsec or npub
  encode note|nprofile|nevent|naddr [--file PATH]
                        Read the entity as a JSON object, print its text
  decode [--file PATH]  Read an nsec, npub, note, nprofile, nevent or naddr,
                        also as a nostr: URI, print it as a JSON object
  encrypt [--log-n N] [--passphrase-file PATH] [--file PATH]
                        Read a private key (hex or nsec), print it encrypted
                        under a passphrase as an ncryptsec
  decrypt [--passphrase-file PATH] [--file PATH]
                        Read an ncryptsec, print its key pair
  mine [--pow N] [--prefix TEXT] [--threads N] [--timeout SECONDS]
       [--for KEY] [--progress]
                        Search for a key pair whose public key has N leading
                        zero bits, or whose npub begins "npub1" and TEXT, or
                        both; print it. With --for, search for someone
                        else's public key and print the tweak instead
  tweak --tweak TWEAK [--passphrase-file PATH] [--file PATH]
                        Read your private key (hex, nsec or ncryptsec),
                        print the key pair it makes with a tweak that mine
                        found for its public key

Options:
  --file PATH           Read the input from PATH (default: standard input); a
                        private key or mnemonic only from a file no one but
                        you may read or write
  --account N           NIP-06 account, 0 to 2147483647 (default: 0)
  --mnemonic            With generate: draw a mnemonic and derive the keys
  --passphrase-file PATH
                        The passphrase: the file's bytes, less one trailing
                        newline; a file no one but you may read or write.
                        Without it, BIP-39 takes the empty passphrase and an
                        ncryptsec's is asked for on the terminal
  --log-n N             With encrypt: scrypt's cost, 2^N, from 16 (the
                        default, 64 MiB) to 22 (4 GiB)
  --pow N               With mine: leading zero bits, 1 to 256
  --prefix TEXT         With mine: the npub's letters after "npub1"; bech32
                        has no b, i, o or 1, and reads upper case as lower
  --threads N           With mine: searching threads (default: one per
                        processor)
  --timeout SECONDS     With mine: give up after this long
  --for KEY             With mine: the public key (npub or hex) to search
                        for; its owner's secret is never needed
  --progress            With mine: show the status line even when standard
                        error is no terminal
  --tweak TWEAK         With tweak: 64 hex digits, then ":1" or ":2" when
                        mine printed them
  -h, --help            Show this help message
  --version             Show the version

Input is read whole (at most 4096 bytes; 65536 for decode, and for encode of an
entity); white space around it is ignored.
Key pairs print as one JSON object with "seckey", "nsec", "pubkey", "npub";
mine --for prints "pubkey", "npub" and "tweak". SIGINT or SIGTERM stops mine
with "Interrupted after N keys; best difficulty B" (status 130 or 143).
Entities print as {"type":"nprofile","pubkey":...,"relays":[...]}, and so on.
)",
        stdout);
}
