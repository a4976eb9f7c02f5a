// Opening a long conversation, what a user waits for after tapping it in the list: the screen
// made and shown on a navigation controller (its rows read from the store with their time
// headers, the table reloaded and scrolled to its newest message, the first page laid out), for a
// group of 1,000 and of 10,000 stored messages. The reference reads every row the screen reads
// with the sqlite3 library alone (the same query, every column into a plain struct). The screen's
// requests go to a service that refuses connections: their replies are not waited for.
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchPairs.h"
#include "ConversationFixture.h"
#include "app/ClientStoryboard.h"
#include "app/DBUpgrade.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UI.h"
#include "support/BuildPaths.h"

namespace {

using benchpairs::bindText;
using benchpairs::columnText;
using benchpairs::FreshFolder;
using benchpairs::Pair;
using benchpairs::RawDb;
using benchpairs::settle;
using benchpairs::storedMessages;
using platform::Value;

const std::string kGroup = "501";
const std::string kWebId = "20001";

const std::string kListMsgs =
    "select msg_id, file_type, file_id, file_name, file_path, file_time_long, content, msg_flag, "
    "data_source, createdate, msg_send_status, msg_template_id, msg_template_content, "
    "fixed_send_date from msg_info_table where msg_group_id=? and msg_send_status != 3 and "
    "delete_flag != 1 order by createdate, rowid";

struct RawRow {
    int64_t msgId, fileType, fileId, fileTimeLong, msgFlag, dataSource, sendStatus, templateId;
    std::string fileName, filePath, content, createdate, templateContent, fixedSendDate;
};

size_t referenceRead(const std::string& file) {
    RawDb db(file);
    std::vector<RawRow> rows;
    sqlite3_stmt* st = db.prepare(kListMsgs);
    bindText(st, 1, kGroup);
    while (sqlite3_step(st) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                        sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 5),
                        sqlite3_column_int64(st, 7), sqlite3_column_int64(st, 8),
                        sqlite3_column_int64(st, 10), sqlite3_column_int64(st, 11),
                        columnText(st, 3), columnText(st, 4), columnText(st, 6), columnText(st, 9),
                        columnText(st, 12), columnText(st, 13)});
    }
    sqlite3_finalize(st);
    return rows.size();
}

void BM_ConversationOpen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Value page = storedMessages(count);
    auto settings = Settings::defaults();
    settings.pointAllHostsAt("http://127.0.0.1:1");
    Settings::install(settings);
    platform::RunLoop::main().adoptCurrentThread();
    platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    platform::Bundle::setGeneratedResourcesPath(TIVOLA_GENERATED_RESOURCES_DIR);

    Pair pair;
    size_t shown = 0, read = 0;
    double closeSeconds = 0;
    for (auto _ : state) {
        FreshFolder folder("tivola-convbench-");
        platform::Sandbox::setRoot(folder.path());
        platform::RunLoop::main().reset();
        ZamLog::resetForTesting();
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        auto& defaults = platform::UserDefaults::standard();
        defaults.setString("webId", kWebId);
        defaults.setString("bektUserType", "0");
        ZamLog::LogGetLogEntity().LogInitRes();
        DBUpgrade::dealDBUpgrade();
        platform::ui::Storyboard::setMain(ClientStoryboard::create());
        (void)BektMsgGroupDB::getBektDBInstance().saveMsgInfoList(kGroup, page);
        settle();

        std::shared_ptr<MsgSendViewController> screen;
        std::shared_ptr<platform::ui::Window> window;
        pair.run(
            state,
            [&] {
                screen = std::dynamic_pointer_cast<MsgSendViewController>(
                    platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                        MsgSendViewController::kSceneIdentifier));
                screen->setMsgGroupId(kGroup);
                screen->setMsgType("gg");
                screen->setSourceType(1);
                screen->setWebId(kWebId);
                window = std::make_shared<platform::ui::Window>();
                window->setRootViewController(
                    std::make_shared<platform::ui::NavigationController>(screen));
                window->makeKeyAndVisible();
                window->layoutIfNeeded();
                // The first page as the user sees it: the cells of the rows in view.
                (void)screen->tableview()->visibleCells();
            },
            [&] { read = referenceRead(BektMsgGroupDB::filePath()); });
        shown = screen->msgRows().size();
        settle();
        // Leaving the screen: the window (the application holds it as its key window) and the
        // screen with its rows, table and cells go.
        closeSeconds += benchpairs::secondsOf([&] {
            window.reset();
            screen.reset();
            platform::ui::resetUiState();
        });
        ZamLog::resetForTesting();
        platform::RunLoop::main().reset();
        platform::ui::Storyboard::setMain(nullptr);
    }
    if (shown != read || read != static_cast<size_t>(count)) {
        state.SkipWithError("the screen or the reference did not read every row");
    }
    pair.report(state);
    state.counters["messages"] = count;
    // close_ms: the mean time of leaving the screen (outside the benchmark's time).
    if (state.iterations() > 0)
        state.counters["close_ms"] = closeSeconds / static_cast<double>(state.iterations()) * 1000;
}

}  // namespace

BENCHMARK(BM_ConversationOpen)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);
