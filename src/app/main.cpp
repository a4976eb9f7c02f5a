// Process entry of the tivola client: sets up the sandbox, the bundle and the settings (starting
// the embedded stand-in service when no settings file names a service), launches the application
// with its delegate and storyboard, and hands the screen to the console.
//
//   tivola [--root DIR] [--settings FILE] [--script FILE [--clock virtual]]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/ClientStoryboard.h"
#include "app/QumAppDelegate.h"
#include "core/ReplyCapRecord.h"
#include "core/RequestHeaderConvention.h"
#include "core/Settings.h"
#include "platform/console/CommandReader.h"
#include "platform/console/Console.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileAccess.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/web/WebLog.h"
#include "standin/Server.h"
#include "standin/ServiceCommand.h"
#include "standin/StaticFiles.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

struct Options {
    std::filesystem::path root = "tivola-data";
    std::optional<std::filesystem::path> settings;
    std::optional<std::filesystem::path> script;
    bool virtualClock = false;  // --clock virtual: a script's waits take no time
    bool verbose = false;       // --verbose: pages' console lines on standard error too
};

const char* const kUsage =
    "usage: tivola [--root DIR] [--settings FILE] [--script FILE [--clock virtual]] [--verbose]\n";

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        // --root DIR and --root=DIR alike.
        std::optional<std::string> inlineValue;
        if (const auto equals = arg.find('=');
            arg.starts_with("--") && equals != std::string::npos) {
            inlineValue = arg.substr(equals + 1);
            arg.resize(equals);
        }
        if (arg != "--root" && arg != "--settings" && arg != "--script" && arg != "--clock") {
            std::cerr << "tivola: unknown argument " << argv[i] << "\n" << kUsage;
            return std::nullopt;
        }
        if (!inlineValue && i + 1 < argc) inlineValue = argv[++i];
        if (!inlineValue || inlineValue->empty()) {
            std::cerr << "tivola: " << arg << " needs a value\n" << kUsage;
            return std::nullopt;
        }
        const std::filesystem::path value = *inlineValue;
        if (arg == "--root") options.root = value;
        if (arg == "--settings") options.settings = value;
        if (arg == "--script") options.script = value;
        if (arg == "--clock") {
            if (value != "virtual" && value != "real") {
                std::cerr << "tivola: --clock is virtual or real\n" << kUsage;
                return std::nullopt;
            }
            options.virtualClock = value == "virtual";
        }
    }
    if (options.virtualClock && !options.script) {
        std::cerr << "tivola: --clock virtual runs a --script\n" << kUsage;
        return std::nullopt;
    }
    return options;
}

// The path as given, made absolute against the working folder, for messages and use.
std::filesystem::path fullPath(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal();
}

// Answers why a folder cannot hold the sandbox ("" when it can): it has to be, or become, a folder
// this process can write in, or nothing the client saves would last.
// A folder the build names relative to the program (the same text in every clone of a commit).
std::filesystem::path besideProgram(const char* relative) {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fullPath(relative);
    return (program.parent_path() / relative).lexically_normal();
}

std::string unusableRoot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(root, ec) && !fs::is_directory(root, ec)) return "it is not a folder";
    fs::create_directories(root, ec);
    if (ec) return "it cannot be created (" + ec.message() + ")";
    const fs::path probe = root / (".tivola-probe-" + std::to_string(::getpid()));
    bool written = false;
    {
        std::ofstream out(probe, std::ios::binary);
        written = out && (out << "x") && out.flush();
    }
    fs::remove(probe, ec);
    return written ? "" : "it is not writable";
}

// Opens a script; a UTF-8 byte order mark at its start is skipped. Answers the reason it cannot.
std::string openScript(const std::filesystem::path& file, std::ifstream& in) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return file.string() + " is a directory, not a file";
    in.open(file, std::ios::binary);
    if (!in) {
        const std::string why = platform::whyUnreadable(file);
        return "cannot read the script " + file.string() + (why.empty() ? "" : ": " + why);
    }
    char mark[3] = {};
    in.read(mark, 3);
    if (!(in.gcount() == 3 && mark[0] == '\xEF' && mark[1] == '\xBB' && mark[2] == '\xBF')) {
        in.clear();
        in.seekg(0);
    }
    return "";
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

// The web views' log (script errors, pages' console lines) goes to a file of the sandbox, and with
// --verbose to standard error as well: pages write many lines that would bury the screen.
void logWebViews(bool verbose) {
    auto file = std::make_shared<std::ofstream>(platform::Sandbox::library() / "webview.log",
                                                std::ios::app);
    platform::web::setWebLogSink([file, verbose](const std::string& line) {
        if (*file) *file << line << std::endl;
        if (verbose) std::cerr << "WebView: " << line << std::endl;
    });
}

int main(int argc, char** argv) {
    // Line by line even when piped, so that what the client prints follows the echoed command
    // that caused it and the banner shows before the first command arrives.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    auto options = parseOptions(argc, argv);
    if (!options) return kExitUsage;

    Settings settings = Settings::defaults();
    // settings.json of the working folder is read at start unless --settings names another file.
    if (!options->settings && std::filesystem::is_regular_file("settings.json")) {
        options->settings = "settings.json";
    }
    if (options->settings) {
        std::string error;
        auto loaded = Settings::loadFile(*options->settings, &error);
        if (!loaded) {
            std::cerr << "tivola: " << error << "\n";
            return kExitUsage;
        }
        settings = std::move(*loaded);
    }

    std::ifstream script;
    if (options->script) {
        options->script = fullPath(*options->script);
        if (const std::string reason = openScript(*options->script, script); !reason.empty()) {
            std::cerr << "tivola: " << reason << "\n";
            return kExitUsage;
        }
    }

    // A start that stops on its arguments leaves no sandbox behind.
    const std::filesystem::path root = fullPath(options->root);
    if (const std::string reason = unusableRoot(root); !reason.empty()) {
        std::cerr << "tivola: cannot keep the sandbox in " << root.string() << ": " << reason
                  << "\n";
        return kExitUsage;
    }
    platform::Sandbox::setRoot(root);
    logWebViews(options->verbose);
    if (!std::getenv("TIVOLA_RESOURCES"))
        platform::Bundle::setResourcesPath(besideProgram(TIVOLA_RESOURCES_DIR));
#ifdef TIVOLA_GENERATED_RESOURCES_DIR
    // What the build makes of the bundle (the shipped package archives).
    platform::Bundle::setGeneratedResourcesPath(besideProgram(TIVOLA_GENERATED_RESOURCES_DIR));
#endif
    // The virtual clock starts at the real time and then moves only when the script waits.
    if (options->virtualClock)
        platform::Clock::install(
            std::make_shared<platform::VirtualClock>(platform::Clock::currentTime()));
    platform::RunLoop::main().adoptCurrentThread();

    std::unique_ptr<standin::Server> service;
    // A file that names hosts is honoured even when they equal the defaults.
    if (!settings.namesHosts) {
        service = std::make_unique<standin::Server>();
        const std::filesystem::path fixtures = besideProgram(TIVOLA_FIXTURES_DIR);
        if (!service->loadFixtures(fixtures.string()))
            std::cerr << "tivola: the stand-in's fixtures in " << fixtures.string()
                      << " could not all be read\n";
        if (!service->start("127.0.0.1", 0)) {
            std::cerr << "tivola: the embedded stand-in service did not start\n";
            return kExitFailure;
        }
        settings.pointFamiliesAtLoopback(service->port());
        standin::addServiceConsoleCommand(*service);
        // Addresses typed for a QR code name a host family without a port, as fixtures do.
        platform::console::Console::setQrTextFilter(
            [port = service->port()](const std::string& text) {
                return standin::pinFamilyAddress(text, port);
            });
        std::cout << "tivola: embedded stand-in service at " << service->baseUrl() << "\n";
        service->withModel([](standin::Model& model) { printDemoAccounts(model.data); });
    }
    Settings::install(settings);
    std::cout << "tivola: sandbox " << platform::Sandbox::root().string() << "\n";

    // Every request carries the client's header.
    RequestHeaderConvention::install(platform::net::HttpClient::shared());
    ReplyCapRecord::install(platform::net::HttpClient::shared());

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
    platform::console::Console::clearAddedCommands();
    platform::console::Console::setQrTextFilter(nullptr);
    if (service) service->stop();
    platform::web::setWebLogSink(nullptr);
    return status;
}
