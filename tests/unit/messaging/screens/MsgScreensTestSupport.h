#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ClientStoryboard.h"
#include "app/DBUpgrade.h"
#include "contacts/ChooseContactForwardViewController.h"
#include "messaging/screens/MsgGroupTableViewController.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/DealMsgGroup.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UI.h"
#include "support/BuildPaths.h"
#include "support/LogCapture.h"
#include "support/LoggedInIdentity.h"
#include "support/ScreenTest.h"
#include "unit/messaging/store/MsgStoreTestSupport.h"

// The conversation screens against the stand-in: a logged-in identity of the fixtures, the
// client's storyboard, the stores created as at start-up, and a window to show screens in.
namespace msgscreenstest {

using platform::Value;

inline const std::string kTeacherWebId = "20001";  // groups 501 "gg", 502 "cc", 503 "zok"
inline const std::string kParentWebId = "30002";   // group 701 "cc" to one teacher

class MsgScreensTest : public testsupport::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        DBUpgrade::dealDBUpgrade();
        platform::ui::Toast::reset();
        platform::ui::Storyboard::setMain(ClientStoryboard::create());
    }
    void TearDown() override {
        // Let replies still on their way end before the sandbox goes.
        pump(std::chrono::seconds(1));
        window_.reset();
        platform::ui::Storyboard::setMain(nullptr);
        ScreenTest::TearDown();
    }

    void logIn(const std::string& webId = kTeacherWebId, const std::string& userType = "0") {
        testsupport::LoggedInIdentity::logIn(service(), "teacher", {webId, userType, "王老师", ""});
        defaults().setString("personName", "王芳");
    }

    // The identity's conversation list synced from the stand-in.
    void sync(const std::string& webId) {
        bool done = false;
        auto run = DealMsgGroup::create();
        run->setCompletion([&done](int64_t) { done = true; });
        run->dealMsgGroupInfo(webId);
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }

    std::shared_ptr<MsgSendViewController> conversationScreen() {
        return std::dynamic_pointer_cast<MsgSendViewController>(
            platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                MsgSendViewController::kSceneIdentifier));
    }

    // A conversation screen for a stored group, set up as the list sets it up, not shown yet.
    std::shared_ptr<MsgSendViewController> conversationFor(const std::string& groupId,
                                                           const std::string& webId) {
        const Value groups = BektMsgGroupDB::getBektDBInstance().getMsgGroupInfo(webId);
        Value record = Value::object();
        for (const Value& g : groups) {
            if (g.value("msgGroupId", std::string()) == groupId) record = g;
        }
        auto screen = conversationScreen();
        screen->setMsgGroupId(groupId);
        screen->setDestInfo(record.value("destInfo", std::string()));
        screen->setDestCount(record.value("destCount", std::string()));
        screen->setDestUserType(record.value("destUserType", std::string()));
        screen->setMsgType(record.value("msgType", std::string()));
        screen->setSourceType(1);
        screen->setWebId(webId);
        return screen;
    }

    // A conversation screen for a stored group, opened as the list opens it, appeared, with its
    // first history load ended.
    std::shared_ptr<MsgSendViewController> openConversation(const std::string& groupId,
                                                            const std::string& webId) {
        auto screen = conversationFor(groupId, webId);
        show(screen);
        EXPECT_TRUE(pumpUntil([&] { return !screen->loadingFlag(); }));
        pump(std::chrono::milliseconds(200));
        return screen;
    }

    struct PresentedForward {
        std::shared_ptr<platform::ui::NavigationController> container;
        std::shared_ptr<ChooseContactForwardViewController> chooser;
    };
    // The forward chooser a forward presented: the top screen of the navigation container on
    // top of the window (a failure, and no chooser, when either is missing).
    PresentedForward presentedForwardChooser() const {
        PresentedForward presented;
        presented.container = std::dynamic_pointer_cast<platform::ui::NavigationController>(
            window_->topmostPresentedViewController());
        EXPECT_TRUE(presented.container) << "no navigation container presented";
        if (!presented.container) return presented;
        presented.chooser = std::dynamic_pointer_cast<ChooseContactForwardViewController>(
            presented.container->topViewController());
        EXPECT_TRUE(presented.chooser) << "the container's top screen is no forward chooser";
        return presented;
    }
};

// The texts of a shown row set, by key.
inline std::vector<std::string> column(const Value& rows, const char* key) {
    std::vector<std::string> out;
    for (const Value& row : rows) out.push_back(platform::describeKey(row, key));
    return out;
}

}  // namespace msgscreenstest
