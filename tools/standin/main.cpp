// tivola-standin [--port N] [--fixtures DIR]: the stand-in of the service as its own process.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "standin/Server.h"

namespace {

const char* const kUsage =
    "usage: tivola-standin [--port N] [--fixtures DIR]\n"
    "  --port N        the port to listen on (1-65535; 0 or none: any free port)\n"
    "  --fixtures DIR  the JSON fixtures to serve\n";

// A whole decimal number from 0 to 65535, nothing else.
std::optional<int> parsePort(const std::string& text) {
    int port = -1;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, port);
    // from_chars stops at the first character it cannot use, so "80x" is caught by next != end. It
    // does accept a minus sign, hence the test for negative numbers.
    if (text.empty() || error != std::errc() || next != end || port < 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// Exit code 2 means a wrong command line; failures with the fixtures or the port return 1.
int usageError(const std::string& message) {
    std::cerr << "tivola-standin: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string fixtures;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // --port N and --port=N alike.
        std::optional<std::string> value;
        // Splits at the first equals sign only, so "--fixtures=a=b" names the folder "a=b".
        if (const auto equals = arg.find('=');
            arg.starts_with("--") && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        if (arg != "--port" && arg != "--fixtures") return usageError("unknown argument " + arg);
        // The next argument is taken whatever it looks like: "--port --fixtures" fails as a bad
        // number. An empty value, as in "--port=", is refused below.
        if (!value && i + 1 < argc) value = argv[++i];
        if (!value || value->empty()) return usageError(arg + " needs a value");
        if (arg == "--port") {
            const auto number = parsePort(*value);
            if (!number) return usageError("--port needs a number from 0 to 65535, not " + *value);
            port = *number;
        } else {
            fixtures = *value;
        }
    }
    standin::Server server;
    // Fixtures are loaded before the server listens, so the first request already finds the full
    // model.
    if (!fixtures.empty() && !server.loadFixtures(fixtures)) {
        std::error_code ec;
        // Shows the full path, since a relative one depends on the working directory; the text as
        // given is the fallback.
        const auto full = std::filesystem::absolute(fixtures, ec);
        std::cerr << "tivola-standin: cannot read fixtures in " << (ec ? fixtures : full.string())
                  << "\n";
        return 1;
    }
    if (!server.start("127.0.0.1", port)) {
        std::cerr << "tivola-standin: cannot listen on port " << port << "\n";
        return 1;
    }
    // Printed only after start, when a port picked by the system is known. endl flushes, so a
    // process reading this output through a pipe gets the address before wait() blocks.
    std::cout << "tivola-standin listening on " << server.baseUrl() << std::endl;
    server.wait();
    return 0;
}
