// The template and favourite pickers against the stand-in: the lists as the replies decode, odd
// and broken replies, the favourite button's request, and replies that come late.
#include "logging/ZamLog.h"
#include "messaging/screens/MsgFavoritViewController.h"
#include "messaging/screens/MsgPickerRequest.h"
#include "messaging/screens/MsgTemplateViewController.h"
#include "unit/messaging/screens/MsgScreensTestSupport.h"

namespace msgscreenstest {
namespace {

using Favorite = MsgPickerRequest::Favorite;

// Receives what a picker hands back.
class Receiver : public PassValueDelegate {
  public:
    void passValue(const Value& value) override { values.push_back(value); }
    std::vector<Value> values;
};

// Each row becomes one string, so a single comparison covers four fields. Empty fields leave their
// bars standing: "text|6101||" has a template id but neither a message id nor a date.
std::vector<std::string> contents(const std::vector<MsgTemplateViewController::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.content + "|" + r.msgTemplateId + "|" + r.msgId + "|" + r.createdate);
    return out;
}

class MsgPickersTest : public MsgScreensTest {
  protected:
    void SetUp() override {
        MsgScreensTest::SetUp();
        logIn();
    }
    // The delegate is set before the picker is shown, so it is in place for anything the picker
    // hands back. It is the address of a fixture member, and the fixture therefore has to outlive
    // the picker's use of it.
    template <class Picker>
    std::shared_ptr<Picker> openPicker(const std::string& scene) {
        auto picker = std::dynamic_pointer_cast<Picker>(
            platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(scene));
        picker->setDelegate(&receiver_);
        show(picker);
        return picker;
    }
    Receiver receiver_;
};

TEST_F(MsgPickersTest, FavouritesDecodeAsTheServiceSendsThem) {
    // The entries cover one oddity each. Ids may be numbers or strings. A closing signature in 【】
    // is cut off, and content that is nothing but a signature becomes empty, while null or absent
    // content gets the placeholder text. Times are milliseconds cut to whole seconds:
    // 1715220000123 is 02:00:00 UTC and shows as 10:00:00, and 999.7 ms change nothing. A time
    // given as a string yields no date.
    const Value reply = Value::parse(R"({"rs_list": [
        {"content": "升旗仪式请穿校服【王老师】", "msgid": 7301, "createdate": {"time": 1715220000123}},
        {"content": null, "msgid": "7302", "createdate": {"time": 1715223600999}},
        {"content": "没有编号", "msgid": null, "createdate": {"time": 1}},
        {"content": "也没有编号", "createdate": {"time": 1}},
        "not an object", 12,
        {"msgid": 7305, "createdate": {"time": "1715220000000"}},
        {"content": "【全是签名】", "msgid": 7306},
        {"content": "无日期", "msgid": 7307, "createdate": {"time": 1715220000999.7}}
    ]})");
    int skipped = 0;
    const auto favorites = MsgFavoritViewController::favoritesOf(reply, [&] { ++skipped; });
    std::vector<std::string> got;
    for (const auto& f : favorites) got.push_back(f.content + "|" + f.msgId + "|" + f.createdate);
    // The device is in UTC+8.
    EXPECT_EQ(got, (std::vector<std::string>{"升旗仪式请穿校服|7301|2024-05-09 10:00:00",
                                             "无内容|7302|2024-05-09 11:00:00", "无内容|7305|",
                                             "|7306|", "无日期|7307|2024-05-09 10:00:00"}));
    // Only objects whose msgid is null or absent are reported as skipped. The string and the
    // number in the list are dropped without a call.
    EXPECT_EQ(skipped, 2);
    EXPECT_TRUE(
        MsgFavoritViewController::favoritesOf(Value::parse(R"({"rs_list": 5})"), {}).empty());
    EXPECT_TRUE(MsgFavoritViewController::favoritesOf(Value::object(), {}).empty());
}

TEST_F(MsgPickersTest, TemplateSegmentsFetchOnceAndFillTheSegmentTheyWereAskedFor) {
    testsupport::LogCapture log;
    auto picker =
        openPicker<MsgTemplateViewController>(MsgTemplateViewController::kSceneIdentifier);
    ASSERT_TRUE(pumpUntil([&] { return !picker->list(0).empty(); }));
    EXPECT_EQ(service().lastRequestTo(MsgPickerRequest::kTemplatePath).value().field("mtFlag"),
              "1");
    EXPECT_EQ(service().lastRequestTo(MsgPickerRequest::kTemplatePath).value().formCharset,
              "UTF-8");
    EXPECT_EQ(contents(picker->list(0))[0], "明天上午九点开家长会，请准时参加。|6101||");

    // The ranking's reply comes late: the user is back on segment 0 by then.
    service().delayNext(MsgPickerRequest::kTemplatePath, std::chrono::milliseconds(300));
    picker->segmentedControl()->selectSegment(1);
    picker->segmentedControl()->selectSegment(0);
    ASSERT_TRUE(pumpUntil([&] { return !picker->list(1).empty(); }));
    EXPECT_EQ(service().requestsTo(MsgPickerRequest::kTemplatePath).size(), 2u)
        << "a segment with rows only reloads";
    EXPECT_EQ(service().lastRequestTo(MsgPickerRequest::kTemplatePath).value().field("mtFlag"),
              "2");
    // The late reply belongs to the segment it was asked for, not to the one on screen: list 1
    // gets its two rows while list 0 keeps its three.
    EXPECT_EQ(picker->list(1).size(), 2u);
    EXPECT_EQ(picker->list(0).size(), 3u);
    EXPECT_EQ(picker->segmentIndex(), 0);

    // Favourites: dates from milliseconds, a null id as "".
    picker->segmentedControl()->selectSegment(2);
    ASSERT_TRUE(pumpUntil([&] { return !picker->list(2).empty(); }));
    // This picker keeps a favourite that has no id, while the favourite picker leaves such entries
    // out.
    EXPECT_EQ(contents(picker->list(2))[2], "这一条没有编号|||2024-05-09 12:00:00");

    // "收藏" on the third template sends its id and shows the service's text.
    picker->segmentedControl()->selectSegment(0);
    auto cell = picker->tableView()->cellAt({0, 2});
    ASSERT_TRUE(cell);
    // The button is recognised by its type among the content view's direct subviews. If a cell had
    // several, the last one would be used.
    platform::ui::Button* button = nullptr;
    for (const auto& v : cell->contentView()->subviews()) {
        if (auto* b = dynamic_cast<platform::ui::Button*>(v.get())) button = b;
    }
    ASSERT_TRUE(button);
    button->touch(platform::ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(pumpUntil([&] { return !toasts().empty(); }));
    const auto saved = service().lastRequestTo(MsgPickerRequest::kFavoriteSavePath);
    ASSERT_TRUE(saved);
    // Row 2 is the third template, so its id shows that the button acts on the row it sits in. The
    // field names are compared exactly as they are sent, onlick_type included; renaming one in the
    // request fails here.
    EXPECT_EQ(saved->field("msgTemplateId"), "6103");
    EXPECT_EQ(saved->field("newflag"), "1");
    EXPECT_EQ(saved->field("onclick_sor_type"), "1");
    EXPECT_EQ(saved->field("onlick_type"), "2");
    EXPECT_EQ(toasts(), std::vector<std::string>{"已添加到收藏夹"});
    const auto record = log.lastRunRecord(MsgTemplateViewController::kPageId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text("rn"), "添加信息收藏");
    EXPECT_EQ(record->text("re"), "SUCCESS");

    // A row hands exactly its text back and closes.
    ASSERT_TRUE(picker->tableView()->tapRow({0, 1}));
    ASSERT_EQ(receiver_.values.size(), 1u);
    EXPECT_EQ(receiver_.values[0], Value("本周作业已布置，请家长督促孩子按时完成。"));
}

TEST_F(MsgPickersTest, RepliesThatCannotBeReadLeaveTheListsAsTheyWere) {
    // An empty toast means that none may appear, and rows is the length the list must have once
    // the reply has been dealt with.
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* toast;
        size_t rows;
    };
    const Case cases[] = {
        {"not JSON",
         [&] {
             service().script(MsgPickerRequest::kFavoritesPath,
                              standin::Reply::text("<html>", "text/html"));
         },
         "加载失败，获取数据异常", 0},
        {"no reply (a transport failure)",
         [&] {
             // The header promises gzip but the body is plain text, so decoding fails below the
             // JSON step. The picker reports that as a network problem, with another toast than
             // for a readable reply that is not JSON.
             standin::Reply broken = standin::Reply::text("not gzip at all");
             broken.headers.emplace("Content-Encoding", "gzip");
             service().script(MsgPickerRequest::kFavoritesPath, broken);
         },
         "加载失败，请检查网络连接并重试", 0},
        {"a list that is no list",
         [&] {
             // This reply is valid JSON whose rs_list is a string. It counts as an empty list, so
             // no toast is expected.
             service().script(MsgPickerRequest::kFavoritesPath,
                              standin::Reply::json({{"rs_list", "none"}}));
         },
         "", 0},
        {"the fixture", [] {}, "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Old toasts are cleared and the reply is scripted before the picker opens, because
        // opening it sends the request.
        platform::ui::Toast::reset();
        c.script();
        auto picker =
            openPicker<MsgFavoritViewController>(MsgFavoritViewController::kSceneIdentifier);
        pumpUntil([&] { return !platform::ui::ProgressOverlay::visibleOverlays().size(); },
                  std::chrono::seconds(10));
        pump(std::chrono::milliseconds(500));
        EXPECT_EQ(picker->favMsgArray().size(), c.rows);
        EXPECT_EQ(toasts(),
                  *c.toast ? std::vector<std::string>{c.toast} : std::vector<std::string>{});
        // Dropping the window and pumping for a second lets this case's picker go before the next
        // one opens. Clearing the scripts keeps an unused reply from reaching a later case.
        window_.reset();
        pump(std::chrono::seconds(1));
        service().clearScripts();
    }
}

// Favourites without an id: a record for each of the first five of a reply, and one that counts
// them all when there were more.
TEST_F(MsgPickersTest, FavouritesWithoutAnIdWriteAFewRecordsAndACount) {
    struct Case {
        int withoutId;
        size_t records;
        std::string summary;  // the last record's content when there is a count
    };
    const Case cases[] = {
        {0, 0, ""},
        {5, 5, ""},
        {6, 6, "获取Msgid失败: 6 favourites without msgid, the first 5 recorded"},
        {100, 6, "获取Msgid失败: 100 favourites without msgid, the first 5 recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withoutId);
        Value list = Value::array();
        // Favourites with an id stand at both ends of the list. Seeing both arrive shows that the
        // entries between them were skipped without ending the reading early.
        list.push_back({{"content", "第一条"}, {"msgid", 7301}, {"createdate", {{"time", 1}}}});
        for (int i = 0; i < c.withoutId; ++i) {
            Value favorite{{"content", "无编号" + std::to_string(i)}};
            // Even entries have a null msgid and odd ones none at all, so both forms count towards
            // the same limit: of six entries, three are of each kind.
            if (i % 2 == 0) favorite["msgid"] = nullptr;
            list.push_back(std::move(favorite));
        }
        list.push_back({{"content", "最后一条"}, {"msgid", 7302}, {"createdate", {{"time", 1}}}});
        service().script(MsgPickerRequest::kFavoritesPath,
                         standin::Reply::json({{"rs_list", list}}));
        testsupport::LogCapture log;
        auto picker =
            openPicker<MsgFavoritViewController>(MsgFavoritViewController::kSceneIdentifier);
        // Two is the final size whatever the number of entries without an id, since only the first
        // and the last favourite can be kept.
        ASSERT_TRUE(pumpUntil([&] { return picker->favMsgArray().size() == 2; }));
        const auto records = log.runRecords(MsgFavoritViewController::kPageId,
                                            MsgFavoritViewController::kSkippedResult);
        // Up to five skipped entries give one record each. From six on there are five and a
        // closing count, so 6 and 100 both end with 6 records. The size is asserted because the
        // loop takes the last record for the count.
        ASSERT_EQ(records.size(), c.records);
        for (size_t i = 0; i < records.size(); ++i) {
            const bool count = !c.summary.empty() && i + 1 == records.size();
            EXPECT_EQ(msgstoretest::contentOf(records[i]),
                      count ? c.summary : MsgFavoritViewController::kSkippedContent);
            EXPECT_EQ(records[i].text("le"), "WARNING");
        }
        window_.reset();
        pump(std::chrono::seconds(1));
        service().clearScripts();
    }
}

// The location of a record without its line: "FILE:<file> FUNCTION:<function>".
std::string withoutLine(const std::optional<std::string>& location) {
    const std::string text = location.value_or("<none>");
    // Cutting off the line number lets the asking function move within its file without failing a
    // test. A location that has no line part is kept whole, because find then returns npos.
    return text.substr(0, text.find(" LINE:"));
}

// Each list request's begin record names the picker function that asked for it.
TEST_F(MsgPickersTest, ListRequestsNameTheFunctionThatAsked) {
    struct Case {
        const char* name;
        std::string scene;
        int64_t segment;  // the template picker's segment chosen after opening, -1 for none
        std::string pageId;
        std::string requestUrl;
        std::string location;
    };
    const std::string favorites = MsgPickerRequest::url(MsgPickerRequest::kFavoritesPath);
    // Two pickers ask for the same favourites address, so the file in the location is what tells
    // them apart. The templates' address is expected with its query, since the record holds the
    // full request.
    const Case cases[] = {
        {"the favourite picker", MsgFavoritViewController::kSceneIdentifier, -1,
         MsgFavoritViewController::kPageId, favorites,
         "FILE:MsgFavoritViewController.cpp FUNCTION:getFavMsgList"},
        {"the template picker's favourites", MsgTemplateViewController::kSceneIdentifier, 2,
         MsgTemplateViewController::kPageId, favorites,
         "FILE:MsgTemplateViewController.cpp FUNCTION:getFavMsgList"},
        {"the template picker's templates", MsgTemplateViewController::kSceneIdentifier, -1,
         MsgTemplateViewController::kPageId,
         MsgPickerRequest::url(MsgPickerRequest::kTemplatePath) + "?mtFlag=1",
         "FILE:MsgTemplateViewController.cpp FUNCTION:getTemplateMsgList"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        auto picker = openPicker<MsgPickerScreen>(c.scene);
        ASSERT_TRUE(picker);
        if (c.segment >= 0) {
            // The template picker first loads segment 0. That request has to end before the
            // segment changes, so that the wait below is for the chosen segment's list.
            ASSERT_TRUE(
                pumpUntil([] { return platform::ui::ProgressOverlay::visibleOverlays().empty(); }));
            auto templates = std::dynamic_pointer_cast<MsgTemplateViewController>(picker);
            ASSERT_TRUE(templates);
            templates->segmentedControl()->selectSegment(c.segment);
        }
        ASSERT_TRUE(
            pumpUntil([] { return platform::ui::ProgressOverlay::visibleOverlays().empty(); }));
        std::vector<std::string> locations;
        // The template picker's first request is filtered out by its address when the case is
        // about favourites. Comparing with a list of one also fails when the same request was
        // recorded twice.
        for (const auto& r : log.runRecords(c.pageId, "")) {
            if (r.text("ru") == c.requestUrl) locations.push_back(withoutLine(r.text("li")));
        }
        EXPECT_EQ(locations, std::vector<std::string>{c.location});
        window_.reset();
        pump(std::chrono::seconds(1));
    }
}

TEST_F(MsgPickersTest, AFavouriteTapHandsItsTextBackWithItsIdInTheRecord) {
    testsupport::LogCapture log;
    auto picker = openPicker<MsgFavoritViewController>(MsgFavoritViewController::kSceneIdentifier);
    ASSERT_TRUE(pumpUntil([&] { return picker->favMsgArray().size() == 3; }));
    EXPECT_TRUE(log.hasRunRecord(MsgFavoritViewController::kPageId, "MsgId无效"));
    ASSERT_TRUE(picker->tableView()->tapRow({0, 1}));
    ASSERT_EQ(receiver_.values.size(), 1u);
    // Row 1 has no content of its own, so the placeholder it displays is what gets handed back.
    EXPECT_EQ(receiver_.values[0], Value("无内容"));
    bool clicked = false;
    // The id is looked for in the dumped fields of every click record, so the test does not depend
    // on which field holds it or on how many clicks were logged.
    for (const auto& r : log.records(ZamLog::kClickLog)) {
        clicked = clicked || r.fields.dump().find("msgId=7302") != std::string::npos;
    }
    EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace msgscreenstest
