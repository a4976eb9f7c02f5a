#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform::console {

// Reads command lines from a file descriptor (standard input) without blocking the main loop:
// the process polls it between passes of the loop.
class CommandReader {
  public:
    explicit CommandReader(int fd);

    // The complete lines that have arrived, waiting at most `timeout` for the first bytes. Line
    // ends ("\n", "\r\n") are removed; at the end of the input an unfinished last line counts.
    std::vector<std::string> readLines(std::chrono::milliseconds timeout);
    // The input has ended (or cannot be read) and every line has been handed out.
    bool atEnd() const { return end_; }

  private:
    void takeLines(std::vector<std::string>& lines, bool all);

    int fd_;
    std::string buffer_;
    bool end_ = false;
};

}  // namespace platform::console
