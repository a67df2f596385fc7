/* The public header from a plain C program: compiles, links, and works. */
#define _POSIX_C_SOURCE 200809L

#include <quorvel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The first NIP-06 test vector (account 0). */
static const char kNip06Mnemonic[] =
    "leader monkey parrot ring guide accident before fence cannon height naive bean";
/* check_hex compares with strcmp, so the case of these digits counts. */
static const char kNip06PrivateKey[] =
    "7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a";
static const char kNip06PublicKey[] =
    "17162c921dc4d2518f9a101db33695df1afb56ab82f5ff3e5da6eec3ca5cd917";
/* The BIP-39 entropy behind that mnemonic. */
static const unsigned char kNip06Entropy[16] = {0x7e, 0x91, 0xe6, 0x81, 0xdd, 0x06, 0x78, 0x02,
                                                0xc5, 0x0a, 0xa8, 0x21, 0x6d, 0x56, 0x4a, 0x89};

/* Serves as the content of the signed events and as the plaintext of the direct messages; the
   buffers there are sized with its 12 characters in mind. */
static const char kMessage[] = "hello from C";

/* Changed by check alone. main derives the summary line and the exit status from the two counters. */
static int checks = 0;
static int failures = 0;

/* Records a failure and goes on, so one run reports every failed check. It does not stop the
   caller: a test that would go on to use a null pointer has to return by itself, as
   check_signed_event does. */
static void check(int condition, const char *what) {
    ++checks;
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static void check_hex(const unsigned char *bytes, size_t len, const char *expected,
                      const char *what) {
    /* Room for 64 bytes as two digits each plus the terminating NUL, so len must not exceed 64.
       The callers here pass 32, which fills 65 characters. */
    char hex[129];
    nostr_bytes_to_hex(bytes, len, hex);
    check(strcmp(hex, expected) == 0, what);
}

/* A private key whose last byte is last, and its x-only public key. */
static void small_key(unsigned char last, unsigned char private_key[32],
                      unsigned char public_key[32]) {
    /* Read as a big-endian number, the key equals last: 7 gives 31 zero bytes and then 07. last
       must not be 0, because zero is no valid secp256k1 private key. Small fixed keys keep the
       tests repeatable. */
    memset(private_key, 0, 32);
    private_key[31] = last;
    check(nostr_ec_public_key_from_private_key(private_key, public_key) == 0, "public key");
}

static void check_hashes(void) {
    static const unsigned char abc[] = "abc";
    unsigned char digest[32];
    /* The length is 3, not sizeof abc, which is 4 with the terminating NUL and would give another
       digest. */
    check(nostr_sha256(abc, 3, digest) == 0, "sha256 succeeds");
    check_hex(digest, sizeof digest,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "sha256 of abc");
}

/* Takes the id and the signature out of the event and verifies them with the secp256k1 functions
   directly, against a public key that small_key derived separately. The event's own pubkey field
   plays no part in it. */
static void check_signed_event(void) {
    unsigned char key[32], pub[32];
    unsigned char id[32], sig[64];
    nostr_secp256k1_xonly_pubkey xonly;
    small_key(7, key, pub);
    cJSON *event = nostr_create_and_sign_event(1, kMessage, NULL, key, 1700000000);
    check(event != NULL, "event is created");
    if (event == NULL) {
        return;
    }
    /* 32 bytes are expected from the 64 digits of the id, and below 64 bytes from the 128 digits
       of the signature. */
    check(nostr_hex_to_bytes(cJSON_GetObjectItem(event, "id")->valuestring, id, 32) == 0, "id hex");
    check(nostr_hex_to_bytes(cJSON_GetObjectItem(event, "sig")->valuestring, sig, 64) == 0,
          "sig hex");
    /* The secp256k1 functions report success as 1, while the other nostr_ calls in this test use
       0. */
    check(nostr_secp256k1_xonly_pubkey_parse(&xonly, pub) == 1, "xonly parse");
    check(nostr_secp256k1_schnorrsig_verify(sig, id, &xonly) == 1, "signature verifies");
    /* The caller owns the event that nostr_create_and_sign_event returns and has to free it. */
    cJSON_Delete(event);
}

static void check_key_texts(void) {
    unsigned char key[32] = {0};
    unsigned char back[32];
    char text[64];
    key[0] = 0x3b;
    check(nostr_key_to_bech32(key, "npub", text) == NOSTR_SUCCESS, "bech32 encode");
    check(strlen(text) == 63 && strncmp(text, "npub1", 5) == 0, "npub shape");
    check(nostr_decode_npub(text, back) == 0 && memcmp(key, back, 32) == 0, "npub round trip");
    check(nostr_detect_input_type(text) == NOSTR_INPUT_UNKNOWN, "npub is not key input");
    check(nostr_bech32_check(text) == NOSTR_SUCCESS, "npub checksum holds");
    text[62] = text[62] == 'q' ? 'p' : 'q';
    check(nostr_bech32_check(text) == NOSTR_ERROR_NIP19_CHECKSUM, "mistyped npub");
}

/* NIP-19 entities: each encoded and read back; note and nprofile against
 * texts of tests/vectors/nip19_entities.json. */
static void check_entities(void) {
    static const char note_text[] =
        "note1g64996d4ewqmd3duhr7huwjt37xmg7s7fdhdx6c76hyt4zj2rjaqrymcvg";
    static const char profile_text[] =
        "nprofile1qqsrhuxx8l9ex335q7he0f09aej04zpazpl0ne2cgukyawd24mayt8g2lcy6q";
    /* One buffer for every encoding below; each step overwrites the text of the one before, so a
       text has to be decoded before the next encode. */
    static char text[NOSTR_NIP19_MAX_TEXT + 1];
    static nostr_nprofile profile, profile_back;
    /* Static storage starts out zeroed, and the checks depend on it: relay_count is never set for
       event or address, yet both are expected to come back with 0 relays. */
    static nostr_nevent event, event_back;
    static nostr_naddr address, address_back;
    unsigned char id[32], id_back[32];

    check(nostr_note_decode(note_text, id) == NOSTR_SUCCESS, "note decodes");
    /* Comparing with the original text checks the encoder by itself; a round trip alone would miss
       a mistake that encoder and decoder share. */
    check(nostr_note_encode(id, text, sizeof text) == NOSTR_SUCCESS && strcmp(text, note_text) == 0,
          "note encodes back");
    check(nostr_note_decode(text, id_back) == NOSTR_SUCCESS && memcmp(id, id_back, 32) == 0,
          "note round trip");

    /* The public key decoded here is used again below, as the author of the nevent and the key of
       the naddr. If this check fails, those later ones lose their meaning too. */
    check(
        nostr_nprofile_decode(profile_text, &profile) == NOSTR_SUCCESS && profile.relay_count == 0,
        "nprofile decodes");
    /* The count says how many entries of relays are in use, so it has to be raised along with
       filling relays[0]. */
    profile.relay_count = 1;
    strcpy(profile.relays[0], "wss://relay.example.com");
    check(nostr_nprofile_encode(&profile, text, sizeof text) == NOSTR_SUCCESS &&
              nostr_nprofile_decode(text, &profile_back) == NOSTR_SUCCESS &&
              memcmp(profile.pubkey, profile_back.pubkey, 32) == 0 &&
              profile_back.relay_count == 1 &&
              strcmp(profile_back.relays[0], "wss://relay.example.com") == 0,
          "nprofile round trip");

    memcpy(event.id, id, 32);
    memcpy(event.author, profile.pubkey, 32);
    /* Author and kind are optional in an nevent, and these flags mark them as present. The decoder
       has to set both again from the text. */
    event.has_author = 1;
    event.has_kind = 1;
    /* 30023 is 0x7547, so the value does not fit one byte, and an encoder or decoder that drops or
       swaps bytes changes it. */
    event.kind = 30023;
    check(nostr_nevent_encode(&event, text, sizeof text) == NOSTR_SUCCESS &&
              nostr_nevent_decode(text, &event_back) == NOSTR_SUCCESS &&
              memcmp(event_back.id, id, 32) == 0 && event_back.has_author == 1 &&
              memcmp(event_back.author, profile.pubkey, 32) == 0 && event_back.has_kind == 1 &&
              event_back.kind == 30023 && event_back.relay_count == 0,
          "nevent round trip");

    strcpy(address.identifier, "banana");
    memcpy(address.pubkey, profile.pubkey, 32);
    address.kind = 30023;
    check(nostr_naddr_encode(&address, text, sizeof text) == NOSTR_SUCCESS &&
              nostr_naddr_decode(text, &address_back) == NOSTR_SUCCESS &&
              strcmp(address_back.identifier, "banana") == 0 &&
              memcmp(address_back.pubkey, profile.pubkey, 32) == 0 && address_back.kind == 30023 &&
              address_back.relay_count == 0,
          "naddr round trip");
    /* note_text is itself valid, as its decoding above shows, so the only thing wrong is the kind
       of entity, and the specific prefix error is expected. */
    check(nostr_naddr_decode(note_text, &address_back) == NOSTR_ERROR_NIP19_PREFIX,
          "a note is no naddr");
}

static void check_mnemonic_keys(void) {
    /* BIP-39 words have at most 8 letters. Twelve of them with a space or the final NUL after each
       need no more than 12 * 9 = 108 characters. */
    char mnemonic[12 * 9];
    unsigned char private_key[32], public_key[32];
    /* 16 bytes are 128 bits; with 4 checksum bits that makes 132, or 12 words of 11 bits each. */
    check(nostr_bip39_mnemonic_from_bytes(kNip06Entropy, sizeof kNip06Entropy, mnemonic) == 0,
          "mnemonic from 16 bytes");
    check(strcmp(mnemonic, kNip06Mnemonic) == 0, "mnemonic of the NIP-06 entropy");
    check(nostr_bip39_mnemonic_validate(mnemonic) == 0, "mnemonic validates");
    check(nostr_bip39_mnemonic_check(mnemonic) == 0, "mnemonic checksum matches");
    /* Derives from the mnemonic made above rather than from the constant, so entropy, words and
       keys are tested as one chain. The 0 is the account of the test vector. */
    check(nostr_derive_keys_from_mnemonic(mnemonic, 0, private_key, public_key) == NOSTR_SUCCESS,
          "NIP-06 keys derived");
    check_hex(private_key, 32, kNip06PrivateKey, "NIP-06 private key");
    check_hex(public_key, 32, kNip06PublicKey, "NIP-06 public key");

    /* Eleven words: the last word and its space cut off. */
    mnemonic[strlen(mnemonic) - strlen(" bean")] = '\0';
    /* The words left are all from the list, so the count alone is wrong: BIP-39 allows 12, 15, 18,
       21 or 24. */
    check(nostr_bip39_mnemonic_validate(mnemonic) == -1, "eleven words do not validate");
}

/* The passphrase variants: "" derives what the plain functions do, and a NULL
 * argument is refused before anything is written. */
static void check_passphrase_keys(void) {
    static char mnemonic[256];
    unsigned char private_key[32], public_key[32];
    unsigned char other_private[32], other_public[32];
    check(nostr_derive_keys_from_mnemonic_with_passphrase(kNip06Mnemonic, "", 0, private_key,
                                                          public_key) == NOSTR_SUCCESS,
          "NIP-06 keys derived under the empty passphrase");
    check_hex(private_key, 32, kNip06PrivateKey, "empty passphrase: NIP-06 private key");
    check_hex(public_key, 32, kNip06PublicKey, "empty passphrase: NIP-06 public key");
    /* The mnemonic is the same as above and only the passphrase differs, so equal private keys
       would mean that it was ignored. */
    check(nostr_derive_keys_from_mnemonic_with_passphrase(
              kNip06Mnemonic, "TREZOR", 0, other_private, other_public) == NOSTR_SUCCESS &&
              memcmp(private_key, other_private, 32) != 0,
          "a passphrase gives other keys");
    /* The generated keys are random and have no expected value. Deriving them again from the
       returned mnemonic under the same passphrase shows that the two belong together. */
    check(nostr_generate_mnemonic_and_keys_with_passphrase(
              mnemonic, sizeof mnemonic, "TREZOR", 0, private_key, public_key) == NOSTR_SUCCESS &&
              nostr_derive_keys_from_mnemonic_with_passphrase(mnemonic, "TREZOR", 0, other_private,
                                                              other_public) == NOSTR_SUCCESS &&
              memcmp(private_key, other_private, 32) == 0,
          "a generated mnemonic derives its keys under its passphrase");

    /* From here on each call has exactly one NULL and otherwise valid arguments, so the error can
       only come from that one. The key buffers are merely passed along; their contents are not
       looked at any more. */
    check(nostr_derive_keys_from_mnemonic_with_passphrase(NULL, "TREZOR", 0, private_key,
                                                          public_key) == NOSTR_ERROR_INVALID_INPUT,
          "derive: NULL mnemonic");
    check(nostr_derive_keys_from_mnemonic_with_passphrase(kNip06Mnemonic, NULL, 0, private_key,
                                                          public_key) == NOSTR_ERROR_INVALID_INPUT,
          "derive: NULL passphrase");
    check(nostr_derive_keys_from_mnemonic_with_passphrase(kNip06Mnemonic, "TREZOR", 0, NULL,
                                                          public_key) == NOSTR_ERROR_INVALID_INPUT,
          "derive: NULL private key");
    check(nostr_derive_keys_from_mnemonic_with_passphrase(kNip06Mnemonic, "TREZOR", 0, private_key,
                                                          NULL) == NOSTR_ERROR_INVALID_INPUT,
          "derive: NULL public key");
    /* The size stays that of a real buffer, 256, so that the NULL pointer and not a short length
       is what gets refused. */
    check(nostr_generate_mnemonic_and_keys_with_passphrase(NULL, sizeof mnemonic, "TREZOR", 0,
                                                           private_key,
                                                           public_key) == NOSTR_ERROR_INVALID_INPUT,
          "generate: NULL mnemonic");
    check(nostr_generate_mnemonic_and_keys_with_passphrase(mnemonic, sizeof mnemonic, NULL, 0,
                                                           private_key,
                                                           public_key) == NOSTR_ERROR_INVALID_INPUT,
          "generate: NULL passphrase");
    check(
        nostr_generate_mnemonic_and_keys_with_passphrase(
            mnemonic, sizeof mnemonic, "TREZOR", 0, NULL, public_key) == NOSTR_ERROR_INVALID_INPUT,
        "generate: NULL private key");
    check(
        nostr_generate_mnemonic_and_keys_with_passphrase(
            mnemonic, sizeof mnemonic, "TREZOR", 0, private_key, NULL) == NOSTR_ERROR_INVALID_INPUT,
        "generate: NULL public key");
}

static void check_generated_keys(void) {
    unsigned char first[32], second[32], public_key[32], derived[32];
    check(nostr_generate_keypair(first, public_key) == NOSTR_SUCCESS, "key pair generated");
    /* This has to come before the second key pair is generated, because that call overwrites
       public_key. */
    check(nostr_ec_public_key_from_private_key(first, derived) == 0 &&
              memcmp(derived, public_key, 32) == 0,
          "generated public key belongs to the private key");
    /* Random 32-byte keys practically never coincide, so a match would point to a generator that
       repeats itself. */
    check(nostr_generate_keypair(second, public_key) == NOSTR_SUCCESS &&
              memcmp(first, second, 32) != 0,
          "two generated keys differ");
}

static void check_direct_messages(void) {
    unsigned char alice[32], alice_pub[32], bob[32], bob_pub[32];
    unsigned char nonce[32];
    /* A NIP-44 payload of the 12-character message is 132 characters long: version 1, nonce 32,
       padded text with its length 34 and MAC 32 make 99 bytes, and base64 adds a third. 256 leaves
       ample room. */
    char payload[256], again[256], text[64];
    small_key(1, alice, alice_pub);
    small_key(2, bob, bob_pub);
    /* A fixed nonce makes the encryption repeatable, which the comparison of payload and again
       needs. Real messages need a fresh nonce each. */
    memset(nonce, 0x5a, sizeof nonce);

    check(nostr_nip44_encrypt_with_nonce(alice, bob_pub, kMessage, nonce, payload,
                                         sizeof payload) == NOSTR_SUCCESS,
          "NIP-44 encrypt");
    check(nostr_nip44_encrypt_with_nonce(alice, bob_pub, kMessage, nonce, again, sizeof again) ==
                  NOSTR_SUCCESS &&
              strcmp(payload, again) == 0,
          "NIP-44 payload is fixed by the nonce");
    /* Alice encrypts with her private and Bob's public key, Bob decrypts with the opposite halves.
       Both pairs lead to the same shared secret, which is what this check relies on. */
    check(nostr_nip44_decrypt(bob, alice_pub, payload, text, sizeof text) == NOSTR_SUCCESS &&
              strcmp(text, kMessage) == 0,
          "NIP-44 round trip");

    /* payload is reused from here on; the NIP-44 text in it has been checked already. */
    check(nostr_nip04_encrypt(alice, bob_pub, kMessage, payload, sizeof payload) == NOSTR_SUCCESS,
          "NIP-04 encrypt");
    /* NIP-04 writes the ciphertext and the IV as two base64 texts joined by this marker, and the
       decryption needs both. */
    check(strstr(payload, "?iv=") != NULL, "NIP-04 payload has an IV");
    check(nostr_nip04_decrypt(bob, alice_pub, payload, text, sizeof text) == NOSTR_SUCCESS &&
              strcmp(text, kMessage) == 0,
          "NIP-04 round trip");
}

/* The nonce tag's nonce, or -1 when there is no nonce tag with the target "4". */
static long long nonce_for_target_4(const cJSON *event) {
    const cJSON *tag = NULL;
    /* For an event without tags the list is null, the loop body never runs and the result is -1. */
    cJSON_ArrayForEach(tag, cJSON_GetObjectItem(event, "tags")) {
        const char *name = cJSON_GetStringValue(cJSON_GetArrayItem(tag, 0));
        const char *nonce = cJSON_GetStringValue(cJSON_GetArrayItem(tag, 1));
        const char *target = cJSON_GetStringValue(cJSON_GetArrayItem(tag, 2));
        /* Looks for a tag of the form ["nonce", "16", "4"]. Other tags may be shorter or hold
           something other than strings, which gives null, so the null tests have to come before
           strcmp. */
        if (name != NULL && nonce != NULL && target != NULL && strcmp(name, "nonce") == 0 &&
            strcmp(target, "4") == 0) {
            return strtoll(nonce, NULL, 10);
        }
    }
    return -1;
}

static void mine_at_target_4(void) {
    unsigned char key[32], pub[32];
    small_key(3, key, pub);
    cJSON *event = nostr_create_and_sign_event(1, kMessage, NULL, key, 1700000000);
    check(event != NULL, "event to mine");
    if (event == NULL) {
        return;
    }
    nostr_pow_options options;
    /* Clears the options not set here, so that no random stack contents steer the mining. */
    memset(&options, 0, sizeof options);
    /* Four zero bits occur in one id out of 16 on average, so the mining ends almost at once. */
    options.target_difficulty = 4;
    /* The key is needed because the nonce tag changes the id, and a changed id needs a new
       signature. */
    check(nostr_add_proof_of_work_with_options(event, key, &options) == NOSTR_SUCCESS,
          "proof of work at target 4");
    const char *id = cJSON_GetStringValue(cJSON_GetObjectItem(event, "id"));
    /* One hex digit stands for four bits, so a leading 0 means at least the target. */
    check(id != NULL && id[0] == '0', "mined id starts with four zero bits");
    /* Attempts count from 1 and nonces from 0: a hit on attempt 17 has the nonce 16. The test for
       at least one attempt matters, since 0 - 1 could match the -1 that stands for a missing tag. */
    check(options.attempts >= 1 && nonce_for_target_4(event) == (long long)(options.attempts - 1),
          "nonce tag holds the winning attempt");
    check(nostr_verify_event(event) == NOSTR_SUCCESS, "mined event verifies");
    unsigned char mined_id[32];
    check(
        nostr_event_id(event, mined_id) == NOSTR_SUCCESS && nostr_leading_zero_bits(mined_id) >= 4,
        "mined id has its leading zero bits");
    check(nostr_pow_event_problem(event) == NULL, "a mined event can be mined again");
    /* Only the content changes; id and signature stay those of the mined event and no longer fit
       it. The replacement frees the old item and hands the new one to the event. This spoils the
       event, so it comes after the checks that need it intact. */
    cJSON_ReplaceItemInObject(event, "content", cJSON_CreateString("forged"));
    check(nostr_verify_event(event) == NOSTR_ERROR_CRYPTO_FAILED, "forged event fails");
    cJSON_ReplaceItemInObject(event, "content", cJSON_CreateNumber(5));
    /* The result is null when the event can be mined and non-null when something stands in the
       way, here the number as content. */
    check(nostr_pow_event_problem(event) != NULL, "a content that is no text is a problem");
    /* The relative name is looked up in the working directory, which check_proof_of_work has set
       to an empty one, so a log from an earlier run cannot satisfy this check. */
    FILE *log = fopen("debug.log", "r");
    check(log != NULL, "debug.log written in the working directory");
    if (log != NULL) {
        fclose(log);
    }
    cJSON_Delete(event);
}

/* In a directory of its own, so debug.log lands nowhere else. */
static void check_proof_of_work(void) {
    /* mkdtemp replaces the six X in place, so this has to be a writable array and not a pointer to
       a string literal. */
    char dir[] = "/tmp/quorvel_c_api_XXXXXX";
    char previous[4096];
    /* The old directory is read first: if that fails, mkdtemp is not called and no directory is
       left behind. */
    if (getcwd(previous, sizeof previous) == NULL || mkdtemp(dir) == NULL) {
        check(0, "temporary working directory");
        return;
    }
    /* The directory exists by now but is still empty, so it is removed before giving up. */
    if (chdir(dir) != 0) {
        check(0, "into the temporary directory");
        rmdir(dir);
        return;
    }
    mine_at_target_4();
    /* The order counts: the log is removed by its relative name while still inside, and rmdir
       works only on an empty directory. If mining ended early there may be no log, and the failed
       remove does no harm. */
    remove("debug.log");
    check(chdir(previous) == 0, "back to the first working directory");
    rmdir(dir);
}

int main(void) {
    check(
        strcmp(nostr_strerror(NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL), "NIP-04 buffer too small") == 0,
        "strerror");
    /* The library is set up before the first call that needs keys and released by nostr_cleanup
       after the last test; keep new checks between the two. */
    check(nostr_init() == NOSTR_SUCCESS, "init");
    check_hashes();
    check_signed_event();
    check_key_texts();
    check_entities();
    check_mnemonic_keys();
    check_passphrase_keys();
    check_generated_keys();
    check_direct_messages();
    check_proof_of_work();
    nostr_cleanup();
    printf("%d passed, %d failed\n", checks - failures, failures);
    /* Any failed check makes the status nonzero, which is how a test runner sees it. */
    return failures == 0 ? 0 : 1;
}
