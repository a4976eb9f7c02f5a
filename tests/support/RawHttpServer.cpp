/*
 * Answers connections on a loopback port with a fixed series of byte pieces, each after its own
 * pause. The constructor binds the port and starts one thread, which serves connections one after
 * another. Waits are cut into short steps that check stopping_, so the destructor can set it, join
 * the thread and only then close the listening socket.
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Waits for `fd` to be readable for at most `ms`; false when it did not become so.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A time-out (0) and an error (-1) both count as not readable.
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

RawHttpServer::RawHttpServer(std::vector<Piece> reply) : reply_(std::move(reply)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) return;
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below writes the chosen one back into
    // `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    // The port comes in network byte order: the bytes 1F 90 become 8080.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    stopping_ = true;
    // No thread was started if the constructor returned early, and joining then would throw.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::string RawHttpServer::baseUrl() const {
    return port_ ? "http://127.0.0.1:" + std::to_string(port_) : std::string();
}

void RawHttpServer::serve() {
    while (!stopping_) {
        if (!readable(listenFd_, 20)) continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Counted before anything is read, so a connection that sends no request counts too.
        ++connections_;
        std::string head;
        char buffer[4096];
        // The blank line ending the head may be split between reads, so the search covers all
        // bytes so far.
        while (!stopping_ && head.find("\r\n\r\n") == std::string::npos) {
            if (!readable(fd, 20)) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Leaves only the reading loop; the reply is still attempted.
            if (n <= 0) break;
            head.append(buffer, static_cast<size_t>(n));
        }
        for (const Piece& piece : reply_) {
            // Pauses in small steps, so that the destructor is never held long.
            const auto until = std::chrono::steady_clock::now() + piece.pauseBefore;
            while (!stopping_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (stopping_) break;
            // MSG_NOSIGNAL turns a client that has hung up into an error result; a SIGPIPE would
            // by default end the test process.
            if (::send(fd, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) break;
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

}  // namespace testsupport
