// The memory of the client in a process of its own: the application's launch on an empty
// sandbox up to the login scene against the stand-in service and a list sync of 1,000 groups;
// then the resident and peak resident sizes of this process in MiB on standard output. Then a
// conversation of 10,000 stored messages opened and held on screen: what it adds to the resident
// size, per held message.
//
//   build/default/tivola_bench_memory
#include <malloc.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../ConversationFixture.h"
#include "app/ClientStoryboard.h"
#include "app/QumAppDelegate.h"
#include "core/RequestHeaderConvention.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/DealMsgGroup.h"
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

using platform::Value;

// VmRSS and VmHWM of /proc/self/status, in MiB.
std::pair<double, double> residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    double rss = 0, hwm = 0;
    while (status >> key) {
        double kib = 0;
        if (key == "VmRSS:" && status >> kib) rss = kib / 1024;
        if (key == "VmHWM:" && status >> kib) hwm = kib / 1024;
    }
    return {rss, hwm};
}

Value groupReply(int groups) {
    Value list = Value::array();
    for (int i = 0; i < groups; ++i) {
        list.push_back({{"groupId", std::to_string(100000 + i)},
                        {"groupName", "三年级二班家长群 " + std::to_string(i)},
                        {"msgType", "gg"},
                        {"lastMsg", "明天上午九点开家长会，请准时参加"},
                        {"lastDate", "2024-05-20 09:00:00"},
                        {"unreadNum", i % 7}});
    }
    return list;
}

void settle() {
    platform::RunLoop::main().runUntil(
        [] { return platform::RunLoop::main().outstandingExternalWork() == 0; },
        std::chrono::seconds(30));
    platform::waitForBackgroundQueues();
}

}  // namespace

int main() {
    const auto root =
        std::filesystem::temp_directory_path() / ("tivola-memprobe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    standin::Server service;
    if (!service.loadFixtures(TIVOLA_FIXTURES_DIR) || !service.start("127.0.0.1", 0)) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    auto settings = Settings::defaults();
    settings.pointAllHostsAt(service.baseUrl());
    Settings::install(settings);
    RequestHeaderConvention::install(platform::net::HttpClient::shared());
    platform::RunLoop::main().adoptCurrentThread();
    platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    platform::Bundle::setGeneratedResourcesPath(TIVOLA_GENERATED_RESOURCES_DIR);
    platform::Sandbox::setRoot(root);
    platform::UserDefaults::setStandard(nullptr);
    ClientStoryboard::install();
    auto& application = platform::ui::Application::shared();
    application.setDelegate(std::make_shared<QumAppDelegate>());
    const bool atLogin = application.launch();
    settle();

    platform::UserDefaults::standard().setString("webId", "20001");
    const bool synced = DealMsgGroup::storeGroupList(groupReply(1000), "20001");
    settle();
    const auto [rss, hwm] = residentMiB();
    std::printf("start and a list sync of 1,000 groups: resident_MiB %.1f peak_MiB %.1f%s\n", rss,
                hwm, atLogin && synced ? "" : " (the start or the sync failed)");

    // A conversation the service does not know: its history requests change nothing.
    const std::string group = "990001";
    const int messages = 10000;
    const bool stored = BektMsgGroupDB::getBektDBInstance().saveMsgInfoList(
        group, benchpairs::storedMessages(messages));
    settle();
    // What the allocator keeps of freed memory is no one's: returned before each reading.
    ::malloc_trim(0);
    const double before = residentMiB().first;
    auto screen = std::dynamic_pointer_cast<MsgSendViewController>(
        platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
            MsgSendViewController::kSceneIdentifier));
    screen->setMsgGroupId(group);
    screen->setMsgType("gg");
    screen->setSourceType(1);
    screen->setWebId("20001");
    auto window = std::make_shared<platform::ui::Window>();
    window->setRootViewController(std::make_shared<platform::ui::NavigationController>(screen));
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    (void)screen->tableview()->visibleCells();
    settle();
    ::malloc_trim(0);
    const double held = residentMiB().first;
    const size_t shown = screen->msgRows().size();
    std::printf(
        "a conversation of %d messages held: resident_MiB %.1f (+%.1f MiB) KiB_per_message "
        "%.2f%s\n",
        messages, held, held - before, (held - before) * 1024 / messages,
        stored && shown == static_cast<size_t>(messages) ? "" : " (not every message is shown)");
    window.reset();
    screen.reset();

    ZamLog::resetForTesting();
    platform::RunLoop::main().reset();
    platform::ui::resetUiState();
    service.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return atLogin && synced ? 0 : 1;
}
