/*
 * Reads a shard and derives a worker's nonces, refusing values past 64 bits, because a wrapped
 * start or step could land on another worker's nonces.
 */
#include "shard.h"

#include <charconv>

namespace {

std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool digits_only = !text.empty() && text.front() != '+' && text.front() != '-';
    // Parsing stops at the first non-digit without an error, hence the check of the end: "12x" is
    // refused, not read as 12.
    if (!digits_only || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<WorkerNonces> worker_nonces(const Shard &shard, std::uint64_t worker,
                                          std::uint64_t thread_count) {
    WorkerNonces nonces;
    std::uint64_t offset = 0;
    // For shard 1 of 3 with 4 threads, worker 2 starts at 1 + 3 * 2 = 7 and steps by 12.
    if (__builtin_mul_overflow(shard.count, thread_count, &nonces.step) ||
        __builtin_mul_overflow(shard.count, worker, &offset) ||
        __builtin_add_overflow(shard.index, offset, &nonces.first)) {
        return std::nullopt;
    }
    return nonces;
}

std::optional<Shard> parse_shard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> index = whole_number(text.substr(0, slash));
    const std::optional<std::uint64_t> count = whole_number(text.substr(slash + 1));
    // A count of zero fails here too, since no index is below it.
    if (!index || !count || *index >= *count) {
        return std::nullopt;
    }
    return Shard{*index, *count};
}
