// quorvel-verify's reader: arbitrary input through the byte stream, the JSON
// reader and the event checks, once in one piece and once in small pieces
// through a pipe, each read getting only the next piece. How the bytes
// arrive must not change a verdict, nor where the input stops being read.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "byte_stream.h"
#include "event_stream.h"
#include "fuzz_support.h"
#include "input.h"

namespace {

using quorvel::fuzz::require;

// The pipe's writing end and what is still to go through it, for the hook a stream calls before
// each read; pieces of this many bytes at most.
struct Feed {
    int fd = -1;
    const std::uint8_t *data = nullptr;
    std::size_t left = 0;
    std::size_t piece = 0;
};
Feed feed;

bool write_next_piece() noexcept {
    if (feed.left == 0) {
        if (feed.fd >= 0) {
            close(feed.fd);
            feed.fd = -1;
        }
        return true;
    }
    const std::size_t piece = std::min(feed.piece, feed.left);
    require(write(feed.fd, feed.data, piece) == static_cast<ssize_t>(piece), "pipe takes a piece");
    feed.data += piece;
    feed.left -= piece;
    return true;
}

struct Outcome {
    std::size_t events;
    bool all_passed;
    bool failed;

    bool operator==(const Outcome &) const = default;
};

Outcome verify(const std::string &path, std::size_t value_limit, unsigned min_pow) {
    const quorvel::cli::InputSource source{path.c_str(), false};
    ByteStream in(source, value_limit, write_next_piece);
    require(in.opened(), "stream opens");
    EventVerifier verifier(min_pow);
    verifier.verify_stream(in);
    return {verifier.events(), verifier.all_passed(), in.failed()};
}

// The verdict lines are not what is checked here.
void silence_stdout() {
    static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
    require(silenced, "stdout to /dev/null");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::start_library();
    silence_stdout();
    quorvel::fuzz::ByteReader reader(data, size);
    // Small limits, so that values cut at their limit are common.
    const std::size_t value_limit = 1 + reader.byte() * 16U;
    const unsigned min_pow = reader.byte() % 20;
    const std::size_t piece = 1 + reader.byte() % 32;
    const std::vector<unsigned char> input = reader.bytes(size);

    // In one piece: a file of its own.
    char whole_path[] = "/tmp/verify_stream_fuzz.XXXXXX";
    const int whole = mkstemp(whole_path);
    require(whole >= 0, "scratch file");
    require(write(whole, input.data(), input.size()) == static_cast<ssize_t>(input.size()),
            "scratch file takes the input");
    close(whole);
    feed = {};
    const Outcome at_once = verify(whole_path, value_limit, min_pow);
    unlink(whole_path);

    int ends[2];
    require(pipe2(ends, O_CLOEXEC) == 0, "pipe");
    feed = {ends[1], input.data(), input.size(), piece};
    const Outcome in_pieces =
        verify("/proc/self/fd/" + std::to_string(ends[0]), value_limit, min_pow);
    close(ends[0]);
    if (feed.fd >= 0) {
        close(feed.fd);
    }
    require(at_once == in_pieces, "the same verdicts however the bytes arrive");
    return 0;
}
