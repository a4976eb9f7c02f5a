// Process entry of the tivola client. The console and the application delegate arrive with the
// headless UI; until then this starts the embedded stand-in service so the client has a peer.
#include <csignal>
#include <iostream>

#include "platform/foundation/RunLoop.h"
#include "standin/Server.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    standin::Server server;
    if (!server.start("127.0.0.1", 0)) {
        std::cerr << "tivola: could not start the embedded stand-in service\n";
        return 1;
    }
    std::cout << "tivola: the console is not built yet; the embedded stand-in service runs at "
              << server.baseUrl() << " (Ctrl-C stops it)" << std::endl;
    platform::RunLoop::main().adoptCurrentThread();
    platform::RunLoop::main().run();
    return 0;
}
