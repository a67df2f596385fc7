/*
 * libquorvel from C: a fresh key pair as nsec/npub, a signed event, an event
 * mined for a public key alone (to be signed by its holder), and a NIP-44
 * message encrypted to a second key and decrypted by it.
 *
 * Build against an installed libquorvel, with CMake (see CMakeLists.txt) or:
 *   cc -std=c11 keys_and_messages.c $(pkg-config --cflags --libs quorvel) -o keys_and_messages
 */
#include <quorvel.h>

#include <stdio.h>
#include <string.h>

typedef struct {
    unsigned char secret[32];
    unsigned char public_key[32];
} key_pair;

/* Volatile stores, so the compiler keeps the wipe of memory that is not read again. */
static void wipe(void *data, size_t len) {
    volatile unsigned char *bytes = data;
    while (len-- > 0) {
        *bytes++ = 0;
    }
}

static int report(int status, const char *what) {
    if (status != NOSTR_SUCCESS) {
        fprintf(stderr, "Error: %s: %s\n", what, nostr_strerror(status));
    }
    return status;
}

static int print_key_pair(const char *name, const key_pair *keys) {
    char nsec[4 + 60];
    char npub[4 + 60];
    if (report(nostr_key_to_bech32(keys->secret, "nsec", nsec), "nsec") != NOSTR_SUCCESS ||
        report(nostr_key_to_bech32(keys->public_key, "npub", npub), "npub") != NOSTR_SUCCESS) {
        return -1;
    }
    printf("%s nsec: %s\n%s npub: %s\n", name, nsec, name, npub);
    return 0;
}

static int sign_note(const key_pair *author) {
    cJSON *tags = cJSON_Parse("[[\"t\",\"quorvel\"]]");
    cJSON *event = nostr_create_and_sign_event(1, "Hello from C", tags, author->secret, 0);
    char *text = event != NULL ? cJSON_Print(event) : NULL;
    int result = -1;
    if (text != NULL) {
        printf("signed event:\n%s\n", text);
        result = 0;
    } else {
        fprintf(stderr, "Error: the event could not be signed\n");
    }
    cJSON_free(text);
    cJSON_Delete(event);
    cJSON_Delete(tags);
    return result;
}

/* The work is done without the private key: whoever holds it signs the
 * members as printed and gets the same id. */
static int mine_for_public_key(const key_pair *author) {
    cJSON *event = cJSON_Parse("{\"kind\":1,\"created_at\":0,\"tags\":[],\"content\":\"gm\"}");
    nostr_pow_options options = {0};
    options.target_difficulty = 8;
    options.log_path = ""; /* no debug.log */
    int result = -1;
    if (event != NULL &&
        report(nostr_add_proof_of_work_for_pubkey(event, author->public_key, &options), "mining") ==
            NOSTR_SUCCESS) {
        char *text = cJSON_PrintUnformatted(event);
        if (text != NULL) {
            printf("unsigned event after %llu attempts:\n%s\n",
                   (unsigned long long)options.attempts, text);
            result = 0;
        }
        cJSON_free(text);
    }
    cJSON_Delete(event);
    return result;
}

static int exchange_message(const key_pair *sender, const key_pair *recipient) {
    static const char message[] = "Meet at the usual relay.";
    char payload[512];
    char received[256];
    if (report(nostr_nip44_encrypt(sender->secret, recipient->public_key, message, payload,
                                   sizeof payload),
               "NIP-44 encryption") != NOSTR_SUCCESS ||
        report(nostr_nip44_decrypt(recipient->secret, sender->public_key, payload, received,
                                   sizeof received),
               "NIP-44 decryption") != NOSTR_SUCCESS) {
        return -1;
    }
    printf("NIP-44 payload: %s\ndecrypted: %s\n", payload, received);
    if (strcmp(received, message) != 0) {
        fprintf(stderr, "Error: the decrypted text differs from the message\n");
        return -1;
    }
    return 0;
}

int main(void) {
    key_pair alice;
    key_pair bob;
    int result = 1;
    if (report(nostr_init(), "library start") != NOSTR_SUCCESS) {
        return 1;
    }
    if (report(nostr_generate_keypair(alice.secret, alice.public_key), "key generation") ==
            NOSTR_SUCCESS &&
        report(nostr_generate_keypair(bob.secret, bob.public_key), "key generation") ==
            NOSTR_SUCCESS &&
        print_key_pair("alice", &alice) == 0 && sign_note(&alice) == 0 &&
        mine_for_public_key(&alice) == 0 && exchange_message(&alice, &bob) == 0) {
        result = 0;
    }
    wipe(&alice, sizeof alice);
    wipe(&bob, sizeof bob);
    nostr_cleanup();
    return result;
}
