// tivola-standin --port N --fixtures DIR: the stand-in of the service as its own process.
#include <cstdlib>
#include <iostream>
#include <string>

#include "standin/Server.h"

int main(int argc, char** argv) {
    int port = 0;
    std::string fixtures;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--fixtures" && i + 1 < argc) {
            fixtures = argv[++i];
        } else {
            std::cerr << "usage: tivola-standin [--port N] [--fixtures DIR]\n";
            return 2;
        }
    }
    standin::Server server;
    if (!fixtures.empty() && !server.loadFixtures(fixtures)) {
        std::cerr << "tivola-standin: cannot read fixtures in " << fixtures << "\n";
        return 1;
    }
    if (!server.start("127.0.0.1", port)) {
        std::cerr << "tivola-standin: cannot listen on port " << port << "\n";
        return 1;
    }
    std::cout << "tivola-standin listening on " << server.baseUrl() << std::endl;
    server.wait();
    return 0;
}
