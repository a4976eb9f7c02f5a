/*
 * Collects whatever bytes a file descriptor has ready and cuts them into lines, keeping an
 * unfinished tail in the buffer for the next call. Each call waits at most once, then drains
 * without waiting.
 */
#include "platform/console/CommandReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform::console {

CommandReader::CommandReader(int fd) : fd_(fd) {}

std::vector<std::string> CommandReader::readLines(std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    if (end_) return lines;
    pollfd pfd{fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    while (ready > 0) {
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // A signal interrupted the read; the poll's answer still stands, so the read is simply
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            end_ = true;
            break;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        // More may be there already; do not wait for it.
        pfd.revents = 0;
        ready = ::poll(&pfd, 1, 0);
    }
    if (ready < 0 && errno != EINTR) end_ = true;
    takeLines(lines, end_);
    return lines;
}

void CommandReader::takeLines(std::vector<std::string>& lines, bool all) {
    size_t start = 0;
    // With "show\r\nba" buffered, "show" is handed out and "ba" stays until its line end or the
    // end of input arrives.
    for (size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = buffer_.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    buffer_.erase(0, start);
    if (all && !buffer_.empty()) {
        if (buffer_.back() == '\r') buffer_.pop_back();
        lines.push_back(std::move(buffer_));
        buffer_.clear();
    }
}

}  // namespace platform::console
