// libquorvel from C++: a fresh key pair as nsec/npub, a signed event, and a
// NIP-44 message encrypted to a second key and decrypted by it.
//
// Build against an installed libquorvel, with CMake (see CMakeLists.txt) or:
//   c++ -std=c++20 keys_and_messages.cpp $(pkg-config --cflags --libs quorvel) -o keys_and_messages
#include <quorvel.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// A type of its own for failures of the library; main() catches it as a std::exception along with
// the standard ones.
struct LibraryFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a status code into an exception, so that callers can chain library calls without testing
// each one. The message reads "what: reason".
void check(int status, std::string_view what) {
    if (status != NOSTR_SUCCESS) {
        throw LibraryFailure(std::string(what) + ": " + nostr_strerror(status));
    }
}

// nostr_init and nostr_cleanup bracket every other call.
class Library {
  public:
    // If this throws, the object was never built and its destructor does not run, so nostr_cleanup
    // follows only a successful nostr_init.
    Library() { check(nostr_init(), "library start"); }
    // A copy would run nostr_cleanup a second time.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library() { nostr_cleanup(); }
};

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
using JsonText = std::unique_ptr<char, decltype(&cJSON_free)>;

// A key pair is generated on construction and cannot be copied, so the secret bytes stay in one
// object, whose destructor wipes them.
class KeyPair {
  public:
    KeyPair() { check(nostr_generate_keypair(secret_.data(), public_.data()), "key generation"); }
    KeyPair(const KeyPair &) = delete;
    KeyPair &operator=(const KeyPair &) = delete;
    ~KeyPair() {
        // Volatile stores, so the wipe of memory that is not read again stays.
        for (volatile unsigned char &byte : secret_) {
            byte = 0;
        }
    }

    // The pointers from secret() and public_key() lead to 32 bytes inside this object and end with
    // it.
    const unsigned char *secret() const { return secret_.data(); }
    const unsigned char *public_key() const { return public_.data(); }
    std::string nsec() const { return bech32("nsec", secret_.data()); }
    std::string npub() const { return bech32("npub", public_.data()); }

  private:
    static std::string bech32(const char *prefix, const unsigned char *key) {
        // Bech32 text of a 32-byte key is the prefix of 4, a separator, 52 characters of data and
        // a checksum of 6; with the closing NUL that makes 4 + 60.
        std::array<char, 4 + 60> text{};
        check(nostr_key_to_bech32(key, prefix, text.data()), prefix);
        return text.data();
    }

    std::array<unsigned char, 32> secret_{};
    std::array<unsigned char, 32> public_{};
};

std::string sign_note(const KeyPair &author, const char *content) {
    // Both owners free their tree on every way out, the exceptions below included. get() only
    // lends the tags to the call.
    const Json tags(cJSON_Parse(R"([["t","quorvel"]])"), cJSON_Delete);
    const Json event(nostr_create_and_sign_event(1, content, tags.get(), author.secret(), 0),
                     cJSON_Delete);
    if (!event) {
        throw LibraryFailure("the event could not be signed");
    }
    const JsonText text(cJSON_Print(event.get()), cJSON_free);
    if (!text) {
        throw std::bad_alloc();
    }
    // Copied into a std::string before the owner frees the C text.
    return text.get();
}

std::string nip44_encrypt(const KeyPair &sender, const KeyPair &recipient,
                          const std::string &message) {
    std::array<char, 512> payload{};
    // The sender's secret key and the recipient's public key lead to the same shared key as the
    // opposite pair in nip44_decrypt. The message goes as a C string, so it must not contain a
    // NUL.
    check(nostr_nip44_encrypt(sender.secret(), recipient.public_key(), message.c_str(),
                              payload.data(), payload.size()),
          "NIP-44 encryption");
    return payload.data();
}

std::string nip44_decrypt(const KeyPair &recipient, const KeyPair &sender,
                          const std::string &payload) {
    std::array<char, 256> message{};
    check(nostr_nip44_decrypt(recipient.secret(), sender.public_key(), payload.c_str(),
                              message.data(), message.size()),
          "NIP-44 decryption");
    return message.data();
}

}  // namespace

int main() {
    try {
        // Declared first and so destroyed last: both key pairs are gone before nostr_cleanup runs.
        const Library library;
        const KeyPair alice;
        const KeyPair bob;
        std::cout << "alice nsec: " << alice.nsec() << "\nalice npub: " << alice.npub() << '\n';
        std::cout << "signed event:\n" << sign_note(alice, "Hello from C++") << '\n';

        const std::string message = "Meet at the usual relay.";
        const std::string payload = nip44_encrypt(alice, bob, message);
        const std::string received = nip44_decrypt(bob, alice, payload);
        std::cout << "NIP-44 payload: " << payload << "\ndecrypted: " << received << '\n';
        if (received != message) {
            std::cerr << "Error: the decrypted text differs from the message\n";
            return EXIT_FAILURE;
        }
        return EXIT_SUCCESS;
    } catch (const std::exception &failure) {
        // The try block has been unwound by now, so the keys are already wiped and the library
        // closed.
        std::cerr << "Error: " << failure.what() << '\n';
        return EXIT_FAILURE;
    }
}
