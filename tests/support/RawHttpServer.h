#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A loopback server that answers every connection with exactly the bytes a test scripts, piece
// by piece with a pause before each: for replies no well-behaved server sends (a trickle, a
// broken header block). It reads the request head, ignores it, and closes after the last piece.
class RawHttpServer {
  public:
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds pauseBefore{0};
    };

    explicit RawHttpServer(std::vector<Piece> reply);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    // "http://127.0.0.1:PORT"; empty when the server could not listen.
    std::string baseUrl() const;
    int connections() const { return connections_.load(); }

  private:
    void serve();

    std::vector<Piece> reply_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace testsupport
