// A fresh start to the login screen (the application's launch on an empty sandbox: schemas and
// their versions, the log, the start-up steps, the login scene) next to the sqlite3 library
// creating the same schema in empty files, each file's statements in one transaction as the
// client makes them. The stand-in service answers the start's requests. The memory of a start is
// measured in a process of its own: tivola_bench_memory.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchPairs.h"
#include "app/ClientStoryboard.h"
#include "app/QumAppDelegate.h"
#include "core/Database.h"
#include "core/RequestHeaderConvention.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/RecommendMsgDb.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/UI.h"
#include "standin/Server.h"
#include "support/BuildPaths.h"

namespace {

using benchpairs::FreshFolder;
using benchpairs::Pair;

// The schema statements of a file, in the order SQLite keeps them.
std::vector<std::string> schemaOf(const std::string& file) {
    std::vector<std::string> statements;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select sql from sqlite_master where sql is not null", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            statements.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return statements;
}

// The statements in one transaction, as the client creates a file's schema.
void createSchema(const std::string& file, const std::vector<std::string>& statements) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& sql : statements) sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_FreshStart(benchmark::State& state) {
    standin::Server service;
    if (!service.loadFixtures(TIVOLA_FIXTURES_DIR) || !service.start("127.0.0.1", 0)) {
        state.SkipWithError("the stand-in service did not start");
        return;
    }
    auto settings = Settings::defaults();
    settings.pointAllHostsAt(service.baseUrl());
    Settings::install(settings);
    RequestHeaderConvention::install(platform::net::HttpClient::shared());
    platform::RunLoop::main().adoptCurrentThread();
    platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    platform::Bundle::setGeneratedResourcesPath(TIVOLA_GENERATED_RESOURCES_DIR);

    Pair pair;
    bool atLogin = true;
    std::map<std::string, std::vector<std::string>> schemas;
    // One start before the timing learns the schema the reference is to create.
    for (int round = -1; round < 0 || state.KeepRunning(); ++round) {
        FreshFolder folder("tivola-startbench-");
        FreshFolder referenceFolder("tivola-startref-");
        platform::Sandbox::setRoot(folder.path());
        platform::RunLoop::main().reset();
        ZamLog::resetForTesting();
        // The defaults file under the fresh sandbox, as on a first start.
        platform::UserDefaults::setStandard(nullptr);
        ClientStoryboard::install();
        auto& application = platform::ui::Application::shared();
        application.setDelegate(std::make_shared<QumAppDelegate>());

        if (round < 0) {
            (void)application.launch();
            for (const std::string& file : {Database::dataFilePath(), BektMsgGroupDB::filePath(),
                                            RecommendMsgDb::filePath()}) {
                schemas[std::filesystem::path(file).filename().string()] = schemaOf(file);
            }
        } else {
            pair.run(
                state, [&] { atLogin = application.launch() && atLogin; },
                [&] {
                    for (const auto& [name, statements] : schemas) {
                        createSchema((referenceFolder.path() / name).string(), statements);
                    }
                });
            atLogin =
                atLogin && application.keyWindow() && application.keyWindow()->rootViewController();
        }
        platform::RunLoop::main().runUntil(
            [] { return platform::RunLoop::main().outstandingExternalWork() == 0; },
            std::chrono::seconds(30));
        platform::waitForBackgroundQueues();

        ZamLog::resetForTesting();
        platform::RunLoop::main().reset();
        platform::ui::resetUiState();
        platform::ui::Storyboard::setMain(nullptr);
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
    }
    if (!atLogin) state.SkipWithError("the start did not reach the login scene");
    pair.report(state);
    service.stop();
}

}  // namespace

BENCHMARK(BM_FreshStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
