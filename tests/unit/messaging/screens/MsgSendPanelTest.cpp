// The conversation screen's function panel against the stand-in: its items by side, the
// attached picture's thumbnail and removal, the timed-send dialog and its bound, and the photo
// browser's list.
#include <filesystem>

#include "messaging/screens/MsgSendWire.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/Image.h"
#include "platform/media/ImagePicker.h"
#include "platform/media/MediaAccess.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using platform::ui::CustomAlertDialog;
using platform::ui::DatePicker;

// Joins title and image name into one string per item, so a single comparison covers both as well
// as the order.
std::vector<std::string> titles(const std::vector<MsgSendViewController::PanelItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.title + " " + item.image);
    return out;
}

TEST(MsgSendPanelItems, FiveOnTheTeacherSideFourOnTheParentSide) {
    EXPECT_EQ(titles(MsgSendViewController::panelItems(0)),
              (std::vector<std::string>{"拍照 ic_panel_camera", "图片 ic_panel_pic",
                                        "短信模板 ic_panel_template", "收藏夹 ic_panel_collection",
                                        "定时发送 ic_panel_timer"}));
    // 7 stands for a side the screen does not list: anything but 0 gets the shorter panel, without
    // the template item.
    for (const int64_t side : {2, 1, 7}) {
        EXPECT_EQ(
            titles(MsgSendViewController::panelItems(side)),
            (std::vector<std::string>{"拍照 ic_panel_camera", "图片 ic_panel_pic",
                                      "收藏夹 ic_panel_collection", "定时发送 ic_panel_timer"}))
            << side;
    }
}

TEST(MsgSendPictureBrowser, TheFullPictureDropsTheUnderscoreSBeforeTheExtension) {
    // One "_s" is dropped, and only right before the last extension of the file name. So
    // "a_s_s.png" keeps its first one, "my_s" as a folder is untouched, a query stays attached,
    // and in "1.5_s.jpg" the last dot counts. Without an extension nothing changes.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/pic/a_s.jpg", "http://h/pic/a.jpg"},
        {"http://h/pic/a.jpg", "http://h/pic/a.jpg"},
        {"http://h/pic/a_s.jpg?v=2", "http://h/pic/a.jpg?v=2"},
        {"http://h/my_s/a.jpg", "http://h/my_s/a.jpg"},
        {"http://h/pic/a_s_s.png", "http://h/pic/a_s.png"},
        {"http://h/showpic.action?fileId=3001", "http://h/showpic.action?fileId=3001"},
        {"/var/app/Documents/bekt/image1/1.5_s.jpg", "/var/app/Documents/bekt/image1/1.5.jpg"},
        {"a_s", "a_s"},
        {"_s.jpg", ".jpg"},
        {"", ""},
    };
    for (const auto& [path, full] : cases) {
        EXPECT_EQ(MsgSendViewController::fullPictureAddress(path), full) << path;
    }
}

TEST(MsgSendPictureBrowser, PhotosOfEveryPictureRowStartingAtTheLastMatch) {
    auto row = [](int type, const char* path, int source) {
        return Value{{"fileType", type}, {"filePath", path}, {"dataSource", source}};
    };
    // Rows that are no pictures are left out, so positions shift: the own picture is row 3 here
    // but photo 1. Data source 2 marks an own picture, whose path is a local file and not an
    // address.
    const Value rows = Value::array({row(2, "http://h/a_s.jpg", 1), row(0, "", 1),
                                     row(1, "http://h/v.mp4", 1), row(2, "/d/own.jpg", 2),
                                     row(2, "http://h/a.jpg", 1), row(2, "http://h/b_s.jpg", 1)});
    struct Case {
        const char* target;
        size_t current;
    };
    const Case cases[] = {
        {"http://h/a.jpg", 2}, {"/d/own.jpg", 1}, {"http://h/b.jpg", 3}, {"http://h/none.jpg", 0}};
    for (const auto& c : cases) {
        const auto [photos, current] = MsgSendViewController::browserPhotos(rows, c.target);
        ASSERT_EQ(photos.size(), 4u);
        EXPECT_EQ(photos[0].url, "http://h/a.jpg");
        EXPECT_FALSE(photos[0].isFileURL);
        EXPECT_EQ(photos[1].url, "/d/own.jpg");
        EXPECT_TRUE(photos[1].isFileURL);
        EXPECT_EQ(photos[3].url, "http://h/b.jpg");
        EXPECT_EQ(current, c.current) << c.target;
    }
}

class MsgSendPanelTest : public MsgScreensTest {
  protected:
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
        sync(kTeacherWebId);
        // Dialogs are kept in static state shared by all tests, so they are cleared before each
        // test and again after it. Photo access is granted here too, as the tests pick pictures
        // without answering a permission question.
        CustomAlertDialog::reset();
        platform::media::MediaAccess::shared().setAuthorizationStatus(
            platform::media::AccessKind::photos, platform::media::AuthorizationStatus::authorized);
    }
    void TearDown() override {
        CustomAlertDialog::reset();
        MsgScreensTest::TearDown();
    }

    // Looks the item up by title because its index depends on the side: the timed send is 4 for a
    // teacher and 3 for a parent. The pump lets the tap's follow-up, such as a dialog or picker,
    // appear. An unknown title records a failure but does not end the test.
    void tapPanel(MsgSendViewController& screen, const std::string& title) {
        const auto items = MsgSendViewController::panelItems(screen.userType());
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].title != title) continue;
            screen.didSelectItemAtIndexPath(screen.collectionView().get(),
                                            {0, static_cast<long>(i)});
            pump(std::chrono::milliseconds(500));
            return;
        }
        ADD_FAILURE() << "no panel item " << title;
    }
    // Searches the direct subviews only and gives null if there is no picker. The pointer belongs
    // to the dialog's view, so it may be used only while the dialog lives.
    static DatePicker* pickerOf(const CustomAlertDialog& dialog) {
        for (const auto& v : dialog.containerView()->subviews()) {
            if (auto* p = dynamic_cast<DatePicker*>(v.get())) return p;
        }
        return nullptr;
    }
};

TEST_F(MsgSendPanelTest, APickedPictureShowsItsThumbnailAndRemovingItKeepsTheFile) {
    struct Case {
        double w, h;
        double thumbW, thumbH;
    };
    // The longer side becomes 60 and the other keeps the ratio: 2000x1000 is scaled by 0.03 to
    // 60x30. Small pictures are enlarged as well, 40x40 to 60x60.
    const Case cases[] = {{2000, 1000, 60, 30}, {300, 600, 30, 60}, {40, 40, 60, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto screen = openConversation("502", kTeacherWebId);
        platform::media::ImagePickerController::setNextPickedImage(
            platform::media::Image::withSize(c.w, c.h, {10, 200, 10, 255}));
        tapPanel(*screen, "图片");
        auto picker = platform::media::ImagePickerController::current();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(picker->pick());
        pump(std::chrono::seconds(1));
        EXPECT_EQ(screen->fileType(), 2);
        ASSERT_TRUE(screen->picImageToShow());
        EXPECT_EQ(screen->picImageToShow()->width(), c.thumbW);
        EXPECT_EQ(screen->picImageToShow()->height(), c.thumbH);
        EXPECT_FALSE(screen->picView()->isHidden());
        // Copied before closePic empties the screen's path, so the file can still be looked for
        // afterwards.
        const std::string file = screen->imageSavePath();
        EXPECT_EQ(file.rfind(platform::Sandbox::documents().string() + "/bekt/image1/", 0), 0u);
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_TRUE(screen->sendButton()->isEnabled());

        screen->closePic(nullptr);
        EXPECT_EQ(screen->fileType(), 0);
        EXPECT_EQ(screen->imageSavePath(), "");
        EXPECT_TRUE(screen->picView()->isHidden());
        EXPECT_FALSE(screen->sendButton()->isEnabled());
        EXPECT_TRUE(std::filesystem::exists(file)) << "a removed picture's file stays";
        // Lets go of the window and gives pending work a second to finish before the next case
        // opens its own screen.
        window_.reset();
        pump(std::chrono::seconds(1));
    }
}

TEST_F(MsgSendPanelTest, TimedSendCases) {
    struct Case {
        const char* name;
        std::string typed;
        std::string pick;  // "" to leave the wheel alone
        const char* button;
        bool dialog;
        std::optional<std::vector<std::string>> timed;  // send_date, send_hour, send_minute
        const char* toast;
    };
    // Empty text is stopped before the dialog opens, while blanks get past that and are refused on
    // confirming. Confirming with the wheel untouched sends at once, without any timing fields.
    const Case cases[] = {
        {"nothing typed", "", "", "", false, std::nullopt, "请先输入内容"},
        {"blank typed", "   ", "", "确定", true, std::nullopt, "不能发送空白信息！"},
        {"tomorrow 08:30", "明天见", "2024-05-11 08:30", "确定", true,
         std::vector<std::string>{"2024-05-11", "08", "30"}, ""},
        {"wheel left alone", "马上发", "", "确定", true, std::nullopt, ""},
        {"chosen then cancelled", "取消了", "2024-05-12 09:00", "取消", true, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::Toast::reset();
        CustomAlertDialog::reset();
        service().clearRequests();
        auto screen = openConversation("502", kTeacherWebId);
        screen->msgContentText()->setText(c.typed);
        tapPanel(*screen, "定时发送");
        ASSERT_EQ(CustomAlertDialog::visibleDialogs().size(), c.dialog ? 1u : 0u);
        if (c.dialog) {
            auto dialog = CustomAlertDialog::visibleDialogs().front();
            if (!c.pick.empty()) {
                auto* picker = pickerOf(*dialog);
                ASSERT_TRUE(picker);
                ASSERT_TRUE(
                    picker->chooseDate(*platform::dates::parse(c.pick, "yyyy-MM-dd HH:mm")));
            }
            ASSERT_TRUE(dialog->tapButton(c.button));
            EXPECT_FALSE(dialog->isShowing());
            if (std::string(c.button) == "取消") {
                // A normal send afterwards goes at once.
                screen->msgContentText()->setText(c.typed);
                // The earlier choice of 2024-05-12 09:00 must be forgotten on cancelling; if it
                // were kept, this send would carry the three timing fields.
                screen->msgSend(nullptr);
            }
        }
        pump(std::chrono::seconds(1));
        const auto sent = service().lastRequestTo(MsgSendWire::kTextPath);
        if (*c.toast) {
            EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
            EXPECT_FALSE(sent);
        } else {
            ASSERT_TRUE(sent);
            std::vector<std::string> timed;
            for (const char* field : {"send_date", "send_hour", "send_minute"}) {
                // Fields that are absent are skipped, so an immediate send leaves the list empty
                // and a field sent with an empty value would be noticed.
                if (auto v = sent->field(field)) timed.push_back(*v);
            }
            if (c.timed) {
                EXPECT_EQ(timed, *c.timed);
            } else {
                EXPECT_TRUE(timed.empty());
            }
            // A sent message must clear the chosen time, or the next one would be delayed as well.
            EXPECT_EQ(screen->fixedSendDate(), "");
        }
        window_.reset();
        pump(std::chrono::seconds(1));
    }
}

TEST_F(MsgSendPanelTest, TheLatestTimeIsThirtyCalendarDaysAfterTheDialogOpened) {
    struct Case {
        const char* zone;  // POSIX rules, so the test does not depend on the tz database
        const char* opened;
        const char* latest;
        int64_t hours;
    };
    // Thirty days keep the time of day, so the hours vary: 30 x 24 = 720 without a clock change,
    // 719 when the clocks go forward on 10 March 2024, and 721 when they go back on 3 November.
    // Adding a fixed 720 hours would miss the last two. In POSIX notation "CST-8" lies eight hours
    // ahead of UTC.
    const Case cases[] = {
        {"CST-8", "2024-05-10 10:00", "2024-06-09 10:00", 720},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-03-01 12:00", "2024-03-31 12:00", 719},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-10-20 12:00", "2024-11-19 12:00", 721},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.opened);
        // The zone has to be set before the opening time is parsed, because that text is read as
        // local time.
        setenv("TZ", c.zone, 1);
        tzset();
        clock().set(*platform::dates::parse(c.opened, "yyyy-MM-dd HH:mm"));
        auto screen = openConversation("502", kTeacherWebId);
        screen->msgContentText()->setText("下个月");
        CustomAlertDialog::reset();
        tapPanel(*screen, "定时发送");
        ASSERT_EQ(CustomAlertDialog::visibleDialogs().size(), 1u);
        auto* picker = pickerOf(*CustomAlertDialog::visibleDialogs().front());
        ASSERT_TRUE(picker);
        ASSERT_TRUE(picker->minimumDate() && picker->maximumDate());
        const auto opened = *picker->minimumDate();
        // The picker's minimum is the moment the dialog opened. The clock may have moved on since,
        // so it is compared with "not later than", and the span is measured from that minimum.
        EXPECT_LE(opened, platform::Clock::currentTime());
        EXPECT_EQ(platform::dates::format(*picker->maximumDate(), "yyyy-MM-dd HH:mm"), c.latest);
        EXPECT_EQ(*picker->maximumDate() - opened, std::chrono::hours(c.hours));
        // A later choice stops at the latest time.
        ASSERT_TRUE(picker->chooseDate(opened + std::chrono::hours(24 * 45)));
        // Forty-five days ahead is cut back to the latest time. The choice is already on the
        // screen although no button was tapped, which is why cancelling has to clear it.
        EXPECT_EQ(screen->fixedSendDate(), c.latest);
        window_.reset();
        pump(std::chrono::seconds(1));
    }
}

}  // namespace
}  // namespace msgscreenstest
