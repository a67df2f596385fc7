// Runs a program as a child process and captures what it says.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

struct ProcessResult {
    int exit_status = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct ProcessRequest {
    std::string program;
    std::vector<std::string> args;          // without the program name
    std::optional<std::string> stdin_data;  // nullopt: stdin is /dev/null
    std::string working_dir;                // empty: inherit
    std::optional<std::string> argv0;       // the name the program is invoked by
};

ProcessResult run_process(const ProcessRequest &request);

// A fresh directory under the system's temporary folder, removed on destruction.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &content);

}  // namespace quorvel::test
