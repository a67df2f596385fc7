#include "event_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "input.h"

namespace {

constexpr std::size_t kStdinBufferSize = 1048576;
constexpr std::size_t kStdinMaxBytes = 0xFFFFE;
constexpr std::size_t kLineBufferSize = 4096;
constexpr long kMaxFileSize = 1048576;

struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, FileCloser>;

event_text allocate_text(std::size_t size) {
    event_text text(static_cast<char *>(std::malloc(size)));
    if (!text) {
        std::fputs("Error: Memory allocation failed\n", stderr);
    }
    return text;
}

void report_file_too_large() {
    std::fprintf(stderr, "Error: Event file too large (max %d bytes)\n",
                 static_cast<int>(kMaxFileSize));
}

bool has_seekable_length(std::FILE *file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

// A pipe, FIFO or terminal: read to its end, refusing more than the limit.
event_text read_stream_file(std::FILE *file) {
    constexpr auto kLimit = static_cast<std::size_t>(kMaxFileSize);
    event_text text = allocate_text(kLimit + 1);
    if (!text) {
        return nullptr;
    }
    const std::size_t got = std::fread(text.get(), 1, kLimit, file);
    if (got == kLimit && std::fgetc(file) != EOF) {
        report_file_too_large();
        return nullptr;
    }
    text.get()[got] = '\0';
    return text;
}

// A regular file: its length is known up front.
event_text read_sized_file(std::FILE *file) {
    const long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    std::rewind(file);
    if (length < 0) {
        return read_stream_file(file);
    }
    if (length > kMaxFileSize) {
        report_file_too_large();
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(length);
    event_text text = allocate_text(size + 1);
    if (text) {
        const std::size_t got = std::fread(text.get(), 1, size, file);
        text.get()[got] = '\0';
    }
    return text;
}

}  // namespace

quorvel::CjsonPtr parse_event(const char *text) {
    const char *end = nullptr;
    quorvel::CjsonPtr event(cJSON_ParseWithOpts(text, &end, false));
    if (!event) {
        std::fputs("Error: Invalid JSON event format\n", stderr);
        return nullptr;
    }
    if (quorvel::cli::json_escapes_nul({text, static_cast<std::size_t>(end - text)})) {
        std::fputs("Error: Event holds a \\u0000 (NUL) character, which cannot be signed\n",
                   stderr);
        return nullptr;
    }
    return event;
}

event_text read_stdin_json() {
    event_text buffer = allocate_text(kStdinBufferSize);
    if (!buffer) {
        return nullptr;
    }
    char line[kLineBufferSize];
    std::size_t gathered = 0;
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::size_t n = std::strlen(line);
        if (gathered + n > kStdinMaxBytes) {
            std::fprintf(stderr, "Error: Input too large (max %d bytes)\n",
                         static_cast<int>(kStdinBufferSize));
            return nullptr;
        }
        std::memcpy(buffer.get() + gathered, line, n + 1);
        gathered += n;
    }
    buffer.get()[gathered] = '\0';
    if (gathered == 0) {
        std::fputs("Error: No input received\n", stderr);
        return nullptr;
    }
    return buffer;
}

event_text read_event_file(const char *path) {
    file_ptr file(std::fopen(path, "rb"));
    if (!file) {
        std::fprintf(stderr, "Error: Cannot open file '%s': %s\n", path, std::strerror(errno));
        return nullptr;
    }
    if (has_seekable_length(file.get())) {
        return read_sized_file(file.get());
    }
    return read_stream_file(file.get());
}
