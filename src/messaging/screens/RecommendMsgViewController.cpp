/*
 * Reads the stored recommendations into array_ when the view loads, and the table callbacks take
 * their rows from it through rowAt, the row number being the index. Row heights and cell frames
 * both come from calculateTextHeight. A tap combines the kPages table with the message's stored
 * attributes into an address for the web container. A long press keeps its row in longPressIndex_,
 * which the copy and forward actions read later.
 */
#include "messaging/screens/RecommendMsgViewController.h"

#include "contacts/ChooseContactViewController.h"
#include "core/Settings.h"
#include "h5/container/H5PageScreen.h"
#include "logging/ZamLog.h"
#include "messaging/screens/MsgCell.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/store/RecommendMsgDb.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"

using namespace platform::ui;
using msgsend::textOf;
using platform::Value;

namespace {

const std::string kCopyAction = "copyText:";
const std::string kForwardAction = "forward:";
const std::string kWebViewScene = "webViewVC";
// A message of one line: the rows out of view are counted with it until they come into view, so
// a long list is not measured text by text when it opens.
constexpr double kEstimatedRowHeight = 57;

// Each attribute name serves twice: as the key looked up in the message's attributes and as the
// parameter name in the address, in the listed order.
struct PageKind {
    int64_t kind;
    const char* path;
    std::vector<const char*> attributes;
};

// A kind that is not listed has no page: for 2, pageAddress finds no entry and returns nullopt.
const PageKind kPages[] = {
    {1, "/yul/videoplay.htm", {"courseId"}},
    {3, "/ubrix/index.htm", {"gradeId", "bookVersion", "subjectId", "chapterId"}},
    {4, "/ubrix/zokquestionanswer.htm", {"pid"}},
    {5, "/blog/art.htm", {"artId"}},
};

}  // namespace

// Kind 4 with pid "12" gives the mobilePages host followed by
// "/ubrix/zokquestionanswer.htm?pid=12". For kind 3 the first parameter is led by '?' and the next
// three by '&'.
std::optional<std::string> RecommendMsgViewController::pageAddress(int64_t kind,
                                                                   const Value& attributes) {
    for (const auto& page : kPages) {
        if (page.kind != kind) continue;
        std::string url = Settings::current().host("mobilePages") + page.path;
        char separator = '?';
        for (const char* name : page.attributes) {
            // The std::string around name matters: a char added to a plain const char* would move
            // the pointer instead of joining text.
            url += separator + std::string(name) + "=" +
                   platform::text::percentEncode(textOf(attributes, name));
            separator = '&';
        }
        return url;
    }
    return std::nullopt;
}

void RecommendMsgViewController::click(const std::string& name) const {
    ZamLog::LogGetLogEntity().ZamWriteClickLog(name, kClickSource, kPageId, std::string());
}

void RecommendMsgViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    setTitle("Tivola推荐");
    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(
        "返回", BarButtonItemStyle::Plain, this, &RecommendMsgViewController::goBack));
    tableView_ = std::make_shared<TableView>(root->bounds());
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(tableView_);
}

void RecommendMsgViewController::viewDidLoad() {
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setEstimatedRowHeight(kEstimatedRowHeight);
    // Has to be set before getRecArray, which dereferences it.
    recommendMsgDb_ = &RecommendMsgDb::recommendMsgDbInstance();
    getRecArray();
}

void RecommendMsgViewController::viewWillAppear(bool /*animated*/) {
    ZamLog::LogGetLogEntity().ZamWriteAccessLog(kPageName, kPageId);
}

// Replaces the whole list. A result that is not an array becomes an empty one, so the size and
// index operations elsewhere always work on rows.
void RecommendMsgViewController::getRecArray() {
    const Value records = recommendMsgDb_->getRecommedMsg();
    array_ = records.is_array() ? records : Value::array();
    tableView_->reloadData();
    // Brings the last, newest message into view: with 3 records the target is row 2. An empty list
    // has no row to scroll to, and a single row is already the first one shown.
    if (array_.size() >= 2) {
        tableView_->scrollToRowAtIndexPath({0, static_cast<long>(array_.size()) - 1},
                                           TableViewScrollPosition::Bottom, true);
    }
}

// The pointer leads into array_ and is good only until getRecArray replaces the list. An index out
// of range, such as the initial longPressIndex_ of -1, gives null, which callers must check.
const Value* RecommendMsgViewController::rowAt(long row) const {
    if (row < 0 || static_cast<size_t>(row) >= array_.size()) return nullptr;
    return &array_[static_cast<size_t>(row)];
}

// Font size 14 and width 200 must match the text label made in cellForRowAtIndexPath; otherwise
// the measured height would not fit the wrapped text. A missing row is measured as empty text.
Size RecommendMsgViewController::calculateTextHeight(const IndexPath& indexPath) const {
    const Value* row = rowAt(indexPath.row);
    return TextMetrics::sizeOfText(row ? textOf(*row, "content") : std::string(),
                                   Font::systemFontOfSize(14), {200, 20000});
}

long RecommendMsgViewController::numberOfRowsInSection(TableView* /*tableView*/, long /*section*/) {
    return static_cast<long>(array_.size());
}

std::shared_ptr<TableViewCell> RecommendMsgViewController::cellForRowAtIndexPath(
    TableView* /*tableView*/, const IndexPath& indexPath) {
    auto cell = std::make_shared<TableViewCell>();
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    const Value* row = rowAt(indexPath.row);
    if (!row) return cell;
    // All frames follow from the text height. For H = 34 the bubble spans 20 to 64 and the text 25
    // to 59, while the row is 34 + 40 = 74 high, which leaves 10 below the bubble. A change here
    // needs the matching change in heightForRowAtIndexPath.
    const double H = calculateTextHeight(indexPath).height;
    auto bubble = std::make_shared<ImageView>(Rect{10, 20, 220, H + 10});
    bubble->setImage(platform::media::Image::named("bubble_left"));
    bubble->setTag(kBubbleTag);
    auto time = std::make_shared<Label>(Rect{25, 5, 200, 15});
    time->setFont(Font::systemFontOfSize(11));
    time->setTextColor(platform::ui::Color::darkGrayColor());
    time->setTextAlignment(TextAlignment::Left);
    time->setBackgroundColor(platform::ui::Color::clearColor());
    time->setText(textOf(*row, "createdate"));
    auto text = std::make_shared<LinkLabel>(Rect{25, 25, 200, H});
    text->setFont(Font::systemFontOfSize(14));
    text->setTextAlignment(TextAlignment::Left);
    text->setLineBreakMode(LineBreakMode::WordWrap);
    text->setNumberOfLines(0);
    text->setBackgroundColor(platform::ui::Color::clearColor());
    text->setEnabledTextCheckingTypes(TextCheckingTypeLink | TextCheckingTypePhoneNumber);
    text->setText(textOf(*row, "content"));
    text->setDelegate(this);
    // Only a message without a page keeps its links; on the others a tap selects the row.
    if (msgsend::numberOf(*row, "recType") != 0) text->setUserInteractionEnabled(false);
    cell->contentView()->addSubview(bubble);
    cell->contentView()->addSubview(time);
    cell->contentView()->addSubview(text);
    // The recognizer sits on the cell itself because longPress finds the row through the
    // recognizer's view.
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->addTarget(this, &RecommendMsgViewController::longPress);
    cell->addGestureRecognizer(press);
    return cell;
}

double RecommendMsgViewController::heightForRowAtIndexPath(TableView* /*tableView*/,
                                                           const IndexPath& indexPath) {
    return calculateTextHeight(indexPath).height + 40;
}

void RecommendMsgViewController::didSelectRowAtIndexPath(TableView* /*tableView*/,
                                                         const IndexPath& indexPath) {
    const Value* row = rowAt(indexPath.row);
    if (!row) return;
    // A platform::Exception raised while looking up the attributes or opening the page is logged
    // and ends the tap.
    try {
        const int64_t kind = msgsend::numberOf(*row, "recType");
        // The attributes are not part of the row; they are fetched from the store by the message's
        // msgId.
        const Value attributes = recommendMsgDb_->getExtendAttr(textOf(*row, "msgId"));
        const auto url = pageAddress(kind, attributes);
        if (!url) return;
        platform::OrderedValue content = platform::OrderedValue::object();
        content["url"] = *url;
        ZamLog::LogGetLogEntity().ZamWriteClickLogContentDict("点击推荐消息", kClickSource, kPageId,
                                                              content);
        auto board = Storyboard::main();
        auto page = board ? board->instantiateViewControllerWithIdentifier(kWebViewScene) : nullptr;
        auto* screen = dynamic_cast<H5PageScreen*>(page.get());
        // Without the scene, an H5PageScreen behind it or a navigation stack nothing opens, though
        // the click has been logged by then.
        if (!screen || !navigationController()) return;
        screen->setPathStr(*url);
        navigationController()->pushViewController(page, true);
    } catch (const platform::Exception& exception) {
        ZamLog::saveException(exception);
    }
}

void RecommendMsgViewController::longPress(GestureRecognizer* sender) {
    // A long press passes through several states; acting on Began alone opens the menu once per
    // press, while the finger is still down.
    if (!sender || sender->state() != GestureRecognizerState::Began) return;
    auto* cell = dynamic_cast<TableViewCell*>(sender->view());
    if (!cell) return;
    const auto path = tableView_->indexPathForCell(cell);
    if (!path) return;
    // Clears the earlier selection first, so that the pressed row becomes the selected one.
    if (const auto selected = tableView_->indexPathForSelectedRow()) {
        tableView_->deselectRowAtIndexPath(*selected, false);
    }
    tableView_->selectRowAtIndexPath(*path, false, TableViewScrollPosition::None);
    // A plain cell takes no first responder: the screen, which performs the two actions, does.
    if (!cell->becomeFirstResponder()) becomeFirstResponder();
    // The menu actions run later and get no row, so it is kept here. It is a row number, not a
    // message: it names the same message only while array_ is unchanged.
    longPressIndex_ = path->row;
    MenuController& menu = MenuController::sharedMenuController();
    menu.setMenuVisible(false);
    menu.setMenuItems({{"复制", kCopyAction}, {"转发", kForwardAction}});
    Rect target;
    if (const auto bubble = cell->viewWithTag(kBubbleTag)) target = bubble->frame();
    // Moves the bubble's frame into the coordinates of the cell's superview, which the menu is
    // given. For a cell at y 300 the target's y is 20 + 300 - 5 = 315.
    target.origin.y += cell->frame().origin.y - 5;
    menu.setTargetRect(target, cell->superview());
    menu.setMenuVisible(true, true);
    click("长按消息");
}

// Refuses every other action, without asking the base class, so the menu is limited to the two
// items.
bool RecommendMsgViewController::canPerformAction(const std::string& action, Object* /*sender*/) {
    return action == kCopyAction || action == kForwardAction;
}

bool RecommendMsgViewController::performAction(const std::string& action, Object* sender) {
    if (action == kCopyAction) {
        copyText(sender);
        return true;
    }
    if (action == kForwardAction) {
        forward(sender);
        return true;
    }
    return ViewController::performAction(action, sender);
}

// Works on the row kept by longPress; if that row does not exist, nothing is copied, shown or
// logged.
void RecommendMsgViewController::copyText(Object* /*sender*/) {
    const Value* row = rowAt(longPressIndex_);
    if (!row) return;
    Pasteboard::generalPasteboard().setString(textOf(*row, "content"));
    msgsend::centredToast("已复制");
    click("点击复制");
}

void RecommendMsgViewController::forward(Object* sender) {
    // The text is not passed here: the segue calls prepareForSegue, which reads it from the row of
    // the long press.
    performSegueWithIdentifier(kChooseContactSegue, sender);
    click("点击转发");
}

void RecommendMsgViewController::prepareForSegue(StoryboardSegue& segue, Object* /*sender*/) {
    if (segue.identifier() != kChooseContactSegue) return;
    const Value* row = rowAt(longPressIndex_);
    if (auto chooser = segue.destination<ChooseContactViewController>()) {
        // A row that no longer exists gives the chooser an empty text instead of stopping the
        // segue.
        chooser->setForwardText(row ? textOf(*row, "content") : std::string());
    }
}

void RecommendMsgViewController::didSelectLinkWithURL(LinkLabel* /*label*/,
                                                      const std::string& url) {
    // A link that MsgCell does not accept is ignored without a message.
    if (MsgCell::isOpenableLink(url)) Application::shared().openURL(url);
}

void RecommendMsgViewController::didSelectLinkWithPhoneNumber(LinkLabel* /*label*/,
                                                              const std::string& number) {
    if (const auto digits = MsgCell::dialableNumber(number)) {
        Application::shared().openURL("tel://" + *digits);
    }
}

void RecommendMsgViewController::goBack(Object* /*sender*/) {
    ZamLog::LogGetLogEntity().ZamWriteClickLog("返回", kPageName, kPageId, std::string());
    dismissViewController(true);
}
