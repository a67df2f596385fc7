// How often placing the nonces makes an attempt one block, over short notes' contents and common
// tag layouts, and the blocks an attempt hashes with and without it. Reads the search's own
// templates, so what it prints is what the search does.
#include <quorvel.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/nonce_placement.h"
#include "core/nonce_template.h"
#include "core/pow_event.h"
#include "internal/cjson_owner.h"

namespace {

using quorvel::CjsonPtr;

constexpr std::size_t kMaxContent = 280;
constexpr int kTarget = 20;
// The timestamp is part of the hashed text, so its number of digits shifts the nonce and changes
// the size. Ten digits match present-day timestamps.
constexpr time_t kCreatedAt = 1700000000;
// Most of an unplaced search's first 10^7 nonces have seven digits.
constexpr unsigned kUnplacedDigits = 7;

constexpr const char *kHex64 = "5c83da77af1dec6d7289834998ad7aafbd9e2191396d75ec3cc27f5a77226f36";

struct Layout {
    const char *name;
    // JSON text of the whole tags array, pasted unescaped into the event that cost_of parses, so
    // it must be valid JSON.
    std::string tags;
};

const std::array<Layout, 6> &layouts() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::array<Layout, 6> kLayouts = {{
        {"no tags", "[]"},
        {"one e tag", std::string("[[\"e\",\"") + kHex64 + "\"]]"},
        {"e and p, bare", std::string("[[\"e\",\"") + kHex64 + "\"],[\"p\",\"" + kHex64 + "\"]]"},
        {"e root, p",
         std::string("[[\"e\",\"") + kHex64 + "\",\"\",\"root\"],[\"p\",\"" + kHex64 + "\"]]"},
        {"a t tag", R"([["t","nostr"]])"},
        {"a client tag", R"([["client","quorvel"]])"},
    }};
    return kLayouts;
}

std::string pubkey_hex() {
    const std::array<unsigned char, 32> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::array<unsigned char, 32> pubkey{};
    // Two hex digits for each of the 32 bytes, and a terminating NUL.
    std::array<char, 65> hex{};
    if (nostr_ec_public_key_from_private_key(key.data(), pubkey.data()) != 0) {
        std::abort();
    }
    nostr_bytes_to_hex(pubkey.data(), pubkey.size(), hex.data());
    return hex.data();
}

// Blocks per attempt of one note: unplaced, and with its nonces placed (0 when they are not).
struct NoteCost {
    std::size_t unplaced = 0;
    std::size_t placed = 0;
};

NoteCost cost_of(const Layout &layout, std::size_t content_size, const std::string &pubkey) {
    CjsonPtr event(
        cJSON_Parse((R"({"kind":1,"created_at":0,"tags":)" + layout.tags + "}").c_str()));
    cJSON_AddStringToObject(event.get(), "content", std::string(content_size, 'n').c_str());
    quorvel::PowEventFields fields;
    if (!event ||
        quorvel::read_pow_event(event.get(), fields).problem != quorvel::PowEventProblem::none) {
        std::abort();
    }
    quorvel::TemplateText text;
    if (text.build(fields, pubkey.c_str(), kTarget) != NOSTR_SUCCESS) {
        std::abort();
    }
    quorvel::NonceTemplate nonce_template;
    const auto build = [&](std::uint64_t nonce, unsigned changing) {
        if (nonce_template.build(text, kCreatedAt, nonce, changing) != NOSTR_SUCCESS) {
            std::abort();
        }
        return nonce_template.tail_blocks();
    };
    NoteCost cost;
    cost.unplaced = build(quorvel::power_of_ten(kUnplacedDigits - 1), kUnplacedDigits);
    const std::uint64_t base = quorvel::placed_base(
        {nonce_template.nonce_offset(), nonce_template.nonce_length(), nonce_template.text_size()},
        1);
    if (base != 0) {
        cost.placed = build(base, quorvel::changing_digits(1));
    }
    return cost;
}

}  // namespace

int main() {
    if (nostr_init() != 0) {
        return EXIT_FAILURE;
    }
    const std::string pubkey = pubkey_hex();
    std::printf("content 0..%zu bytes, target %d, created_at of 10 digits\n", kMaxContent, kTarget);
    std::printf("%-14s %8s %8s %16s %14s  %s\n", "tags", "applies", "share", "blocks unplaced",
                "blocks placed", "contents placed");
    std::size_t all_applied = 0;
    std::size_t all_notes = 0;
    for (const Layout &layout : layouts()) {
        std::size_t applied = 0;
        std::size_t unplaced_blocks = 0;
        std::size_t placed_blocks = 0;
        std::string ranges;
        // The upper bound is included, so a layout is tried with 281 contents, the empty one among
        // them. That is why the divisors below are kMaxContent + 1.
        for (std::size_t size = 0; size <= kMaxContent; ++size) {
            const NoteCost cost = cost_of(layout, size, pubkey);
            unplaced_blocks += cost.unplaced;
            // A note that cannot be placed counts at its unplaced cost, so the average covers all
            // notes. Two notes of 2 blocks, one of them placed in 1, average 1.5.
            placed_blocks += cost.placed != 0 ? cost.placed : cost.unplaced;
            // Must follow the two sums: an unplaced note still belongs in the averages, but not in
            // the count or the list of sizes.
            if (cost.placed == 0) {
                continue;
            }
            // The table's share means "one block per attempt". A placed note that costs anything
            // else would make it false, so the run stops with an error.
            if (cost.placed != 1) {
                std::fprintf(stderr, "a placed nonce of content %zu hashes %zu blocks\n", size,
                             cost.placed);
                return EXIT_FAILURE;
            }
            ++applied;
            // Lists the individual content sizes, separated by spaces.
            ranges += std::to_string(size) + " ";
        }
        const double notes = static_cast<double>(kMaxContent + 1);
        // With 70 of the 281 contents placed, the share prints as 24.9%.
        std::printf("%-14s %4zu/%-3zu %7.1f%% %16.3f %14.3f  %s\n", layout.name, applied,
                    kMaxContent + 1, 100.0 * static_cast<double>(applied) / notes,
                    static_cast<double>(unplaced_blocks) / notes,
                    static_cast<double>(placed_blocks) / notes, ranges.c_str());
        all_applied += applied;
        all_notes += kMaxContent + 1;
    }
    std::printf("all layouts: %zu of %zu notes (%.1f%%)\n", all_applied, all_notes,
                100.0 * static_cast<double>(all_applied) / static_cast<double>(all_notes));
    nostr_cleanup();
    return EXIT_SUCCESS;
}
