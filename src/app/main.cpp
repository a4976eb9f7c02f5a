// Process entry of the tivola client: sets up the sandbox, the bundle and the settings (starting
// the embedded stand-in service when no settings file names a service), launches the application
// with its delegate and storyboard, and hands the screen to the console.
//
//   tivola [--root DIR] [--settings FILE] [--script FILE]
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/ClientStoryboard.h"
#include "app/QumAppDelegate.h"
#include "core/RequestHeaderConvention.h"
#include "platform/console/CommandReader.h"
#include "platform/console/Console.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "standin/Server.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

struct Options {
    std::filesystem::path root = "tivola-data";
    std::optional<std::filesystem::path> settings;
    std::optional<std::filesystem::path> script;
};

const char* const kUsage = "usage: tivola [--root DIR] [--settings FILE] [--script FILE]\n";

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (arg != "--root" && arg != "--settings" && arg != "--script") {
            std::cerr << "tivola: unknown argument " << arg << "\n" << kUsage;
            return std::nullopt;
        }
        if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
            std::cerr << "tivola: " << arg << " needs a value\n" << kUsage;
            return std::nullopt;
        }
        const std::filesystem::path value = argv[++i];
        if (arg == "--root") options.root = value;
        if (arg == "--settings") options.settings = value;
        if (arg == "--script") options.script = value;
    }
    return options;
}

// A settings file names a service when one of its hosts is not the default.
bool namesService(const platform::Settings& settings) {
    return settings.hosts != platform::Settings::defaults().hosts;
}

std::string firstText(const nlohmann::json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        auto it = object.find(key);
        if (it != object.end() && it->is_string()) return it->get<std::string>();
        if (it != object.end() && it->is_number()) return it->dump();
    }
    return "";
}

// The accounts of the stand-in's fixtures, to log in with.
void printDemoAccounts(const nlohmann::json& data) {
    const auto it = data.find("accounts");
    if (it == data.end() || it->empty() || !(it->is_array() || it->is_object())) {
        std::cout << "tivola: no demo accounts yet\n";
        return;
    }
    std::cout << "tivola: demo accounts (user name / password):\n";
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        const nlohmann::json& account = *entry;
        std::string name = it->is_object() ? entry.key() : "";
        std::string password;
        if (account.is_object()) {
            if (name.empty()) name = firstText(account, {"username", "userName", "loginName"});
            password = firstText(account, {"password", "pwd"});
        }
        std::cout << "  " << (name.empty() ? account.dump() : name);
        if (!password.empty()) std::cout << " / " << password;
        if (account.is_object() && account.contains("identities") &&
            account["identities"].is_array()) {
            const size_t n = account["identities"].size();
            std::cout << " (" << n << (n == 1 ? " identity)" : " identities)");
        }
        std::cout << "\n";
    }
}

// How long the exit waits for background queues (log writes, an upload under way).
constexpr std::chrono::seconds kBackgroundExitWait{10};

// Lets requests under way and queued log writes finish before the process goes, for a bounded
// time; false when background work is still running then.
bool drain() {
    auto& loop = platform::RunLoop::main();
    loop.runUntil([&loop] { return loop.outstandingExternalWork() == 0; }, std::chrono::seconds(5));
    if (!platform::waitForBackgroundQueues(kBackgroundExitWait)) return false;
    loop.reset();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseOptions(argc, argv);
    if (!options) return kExitUsage;

    platform::Settings settings = platform::Settings::defaults();
    // settings.json of the working folder is read at start unless --settings names another file.
    if (!options->settings && std::filesystem::is_regular_file("settings.json")) {
        options->settings = "settings.json";
    }
    if (options->settings) {
        std::string error;
        auto loaded = platform::Settings::loadFile(*options->settings, &error);
        if (!loaded) {
            std::cerr << "tivola: " << error << "\n";
            return kExitUsage;
        }
        settings = std::move(*loaded);
    }

    std::ifstream script;
    if (options->script) {
        script.open(*options->script);
        if (!script) {
            std::cerr << "tivola: cannot read the script " << options->script->string() << "\n";
            return kExitUsage;
        }
    }

    // A start that stops on its arguments leaves no sandbox behind.
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::absolute(options->root, ec);
    platform::Sandbox::setRoot(ec ? options->root : root);
    if (!std::getenv("TIVOLA_RESOURCES")) platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
#ifdef TIVOLA_GENERATED_RESOURCES_DIR
    // What the build makes of the bundle (the shipped package archives).
    platform::Bundle::setGeneratedResourcesPath(
        std::filesystem::path(TIVOLA_GENERATED_RESOURCES_DIR));
#endif
    platform::RunLoop::main().adoptCurrentThread();

    std::unique_ptr<standin::Server> service;
    if (!namesService(settings)) {
        service = std::make_unique<standin::Server>();
        if (!service->loadFixtures(TIVOLA_FIXTURES_DIR))
            std::cerr << "tivola: the stand-in's fixtures in " << TIVOLA_FIXTURES_DIR
                      << " could not all be read\n";
        if (!service->start("127.0.0.1", 0)) {
            std::cerr << "tivola: the embedded stand-in service did not start\n";
            return kExitFailure;
        }
        settings.pointAllHostsAt(service->baseUrl());
        std::cout << "tivola: embedded stand-in service at " << service->baseUrl() << "\n";
        service->withModel([](standin::Model& model) { printDemoAccounts(model.data); });
    }
    platform::Settings::install(settings);
    std::cout << "tivola: sandbox " << platform::Sandbox::root().string() << "\n";

    // Every request carries the client's header.
    RequestHeaderConvention::install(platform::net::HttpClient::shared());

    ClientStoryboard::install();
    auto& application = platform::ui::Application::shared();
    application.setDelegate(std::make_shared<QumAppDelegate>());
    application.launch();

    platform::console::Console console;
    int status = 0;
    if (options->script) {
        status = console.runScript(script, options->script->string(), std::cout, std::cerr);
    } else {
        std::cout << "tivola: type help for the commands\n";
        platform::console::CommandReader reader(STDIN_FILENO);
        status = console.runInteractive(reader, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
    }
    std::cout.flush();

    if (!drain()) {
        // A background queue is still busy (a stalled transfer): its threads may not be joined,
        // so the process ends here without running destructors.
        std::cerr << "tivola: background work did not finish; exiting without it\n";
        std::cerr.flush();
        std::_Exit(status);
    }
    // The delegate and the screens go now, before the platform's own statics do.
    application.setDelegate(nullptr);
    application.setKeyWindow(nullptr);
    platform::ui::Storyboard::setMain(nullptr);
    if (service) service->stop();
    return status;
}
