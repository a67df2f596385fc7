/* The public header from a plain C program: compiles, links, and works. */
#include <quorvel.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static void check_hashes(void) {
    static const unsigned char abc[] = "abc";
    unsigned char digest[32];
    char hex[65];
    check(nostr_sha256(abc, 3, digest) == 0, "sha256 succeeds");
    nostr_bytes_to_hex(digest, sizeof digest, hex);
    check(strcmp(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") == 0,
          "sha256 of abc");
}

static void check_signed_event(void) {
    unsigned char key[32] = {0};
    unsigned char id[32], sig[64], pub[32];
    nostr_secp256k1_xonly_pubkey xonly;
    key[31] = 7;
    cJSON *event = nostr_create_and_sign_event(1, "hello from C", NULL, key, 1700000000);
    check(event != NULL, "event is created");
    if (event == NULL) {
        return;
    }
    check(nostr_hex_to_bytes(cJSON_GetObjectItem(event, "id")->valuestring, id, 32) == 0, "id hex");
    check(nostr_hex_to_bytes(cJSON_GetObjectItem(event, "sig")->valuestring, sig, 64) == 0,
          "sig hex");
    check(nostr_ec_public_key_from_private_key(key, pub) == 0, "public key");
    check(nostr_secp256k1_xonly_pubkey_parse(&xonly, pub) == 1, "xonly parse");
    check(nostr_secp256k1_schnorrsig_verify(sig, id, &xonly) == 1, "signature verifies");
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
}

int main(void) {
    check(
        strcmp(nostr_strerror(NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL), "NIP-04 buffer too small") == 0,
        "strerror");
    check(nostr_init() == NOSTR_SUCCESS, "init");
    check_hashes();
    check_signed_event();
    check_key_texts();
    nostr_cleanup();
    printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
