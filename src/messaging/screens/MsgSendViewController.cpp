// The conversation screen: its outlets, opening and appearing, the draft kept on leaving, the
// title, the recipients and the hand-over from the pickers and choosers.
#include "messaging/screens/MsgSendViewController.h"

#include <chrono>

#include "core/Color.h"
#include "core/GlobalSets.h"
#include "core/ImageUtil.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "messaging/screens/MsgFavoritViewController.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/screens/MsgTemplateViewController.h"
#include "messaging/screens/SeeGroupDetailViewController.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Text.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"

using namespace platform::ui;
using msgsend::numberOf;
using msgsend::textOf;
using platform::Value;

namespace {

// The leading :: selects the application's Color helper; with the using directive above, the plain
// name would also match platform::ui::Color.
const platform::ui::Color kBorderColor = ::Color::colorWithHexString("#bcbcbc");

// Returns the piece from `at` to the next comma and moves `at` behind that comma. After the last
// piece `at` is size + 1, which ends the caller's loop. "12,34," gives "12" with `at` 3, "34" with
// `at` 6, then an empty piece with `at` 7. `at` must not exceed the size on entry, or substr
// throws.
std::string split(const std::string& text, size_t& at) {
    const size_t comma = text.find(',', at);
    std::string piece =
        text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? text.size() + 1 : comma + 1;
    return piece;
}

}  // namespace

MsgSendViewController::MsgSendViewController() = default;
MsgSendViewController::~MsgSendViewController() = default;

// Creates and wires the views in code. The list, the input bar, the panel and the picture preview
// are all children of pageView_; borders and the hidden starting state follow in viewDidLoad.
void MsgSendViewController::loadView() {
    ViewController::loadView();
    auto root = view();
    const double W = root->bounds().size.width;
    const double H = root->bounds().size.height;

    pageView_ = std::make_shared<View>(Rect{0, 0, W, H});
    root->addSubview(pageView_);

    // Leaves 45 points at the bottom for the input bar.
    tableview_ = std::make_shared<TableView>(Rect{0, 0, W, H - 45});
    tableview_->setDataSource(this);
    tableview_->setDelegate(this);
    // Heights are asked as rows come into view: a long conversation opens without laying out
    // every message.
    tableview_->setEstimatedRowHeight(kEstimatedRowHeight);
    pageView_->addSubview(tableview_);

    // The bar as the storyboard draws it for a 320-point screen; the layout widens it.
    sendview_ = std::make_shared<View>(Rect{0, H - 45, W, 45});
    // The frames fill 320 points with gaps of 4: the two buttons take 4 to 40 and 44 to 80, the
    // text field 84 to 262 and the send button 266 to 316.
    keywordButton_ = std::make_shared<Button>(Rect{4, 5, 36, 35});
    keywordButton_->setImage(platform::media::Image::named("bg_btn_voice_normal.png"));
    keywordButton_->addTarget(this, &MsgSendViewController::keywordButtonClick,
                              ControlEvent::TouchUpInside);
    moreFuncButton_ = std::make_shared<Button>(Rect{44, 5, 36, 35});
    moreFuncButton_->setTitle("更多");
    moreFuncButton_->addTarget(this, &MsgSendViewController::moreFuncButtonClick,
                               ControlEvent::TouchUpInside);
    msgContentText_ = std::make_shared<TextView>(Rect{84, 5, 178, 35});
    msgContentText_->setFont(Font::systemFontOfSize(16));
    msgContentText_->setDelegate(this);
    // Has the same frame as the text field, as the two share one place in the bar; this one starts
    // hidden.
    voiceButton_ = std::make_shared<Button>(Rect{84, 5, 178, 35});
    voiceButton_->setTitle(kVoiceIdleTitle);
    voiceButton_->setHidden(true);
    // The button works while held: touching down calls beginRecord, letting go inside calls
    // stopRecord and letting go outside calls cancelRecord. Dragging out and back in calls the two
    // tip methods.
    voiceButton_->addTarget(this, &MsgSendViewController::beginRecord, ControlEvent::TouchDown);
    voiceButton_->addTarget(this, &MsgSendViewController::stopRecord, ControlEvent::TouchUpInside);
    voiceButton_->addTarget(this, &MsgSendViewController::cancelRecord,
                            ControlEvent::TouchUpOutside);
    voiceButton_->addTarget(this, &MsgSendViewController::showCancelTip,
                            ControlEvent::TouchDragExit);
    voiceButton_->addTarget(this, &MsgSendViewController::showVoiceTip,
                            ControlEvent::TouchDragEnter);
    sendButton_ = std::make_shared<Button>(Rect{266, 5, 50, 35});
    sendButton_->setTitle("发送");
    sendButton_->addTarget(this, &MsgSendViewController::msgSend, ControlEvent::TouchUpInside);
    // The element type is spelled out because the pointers have different types, from which a
    // plain braced list could not deduce one.
    for (const auto& v : std::vector<std::shared_ptr<View>>{
             keywordButton_, moreFuncButton_, msgContentText_, voiceButton_, sendButton_}) {
        sendview_->addSubview(v);
    }
    pageView_->addSubview(sendview_);

    auto panelLayout = std::make_shared<CollectionViewFlowLayout>();
    panelLayout->setItemSize({64, 80});
    panelLayout->setSectionInset({10, 10, 10, 10});
    // With these frames the panel lies over the bar and the end of the list; viewDidLoad hides it.
    collectionView_ = std::make_shared<CollectionView>(Rect{0, H - 216, W, 216}, panelLayout);
    collectionView_->registerCellFactory(kPanelCellIdentifier, [] {
        auto cell = std::make_shared<CollectionViewCell>(Rect{0, 0, 64, 80});
        auto image = std::make_shared<ImageView>(Rect{7, 4, 50, 50});
        // The cell is a plain CollectionViewCell without named members, so tag 1 for the image and
        // tag 2 for the label are the way to find them again.
        image->setTag(1);
        auto label = std::make_shared<Label>(Rect{0, 56, 64, 20});
        label->setTag(2);
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFontOfSize(13));
        cell->contentView()->addSubview(image);
        cell->contentView()->addSubview(label);
        return cell;
    });
    collectionView_->setDataSource(this);
    collectionView_->setDelegate(this);
    pageView_->addSubview(collectionView_);

    // Sits directly above the input bar, 90 points high.
    picView_ = std::make_shared<View>(Rect{0, H - 45 - 90, 90, 90});
    picImageView_ = std::make_shared<ImageView>(Rect{5, 5, 80, 80});
    picImageView_->setContentMode(ContentMode::ScaleAspectFit);
    // 66 + 24 reaches the preview's width of 90, which puts the button in the top right corner.
    picCloseBtn_ = std::make_shared<Button>(Rect{66, 0, 24, 24});
    picCloseBtn_->setTitle("删除图片");
    picCloseBtn_->addTarget(this, &MsgSendViewController::closePic, ControlEvent::TouchUpInside);
    picView_->addSubview(picImageView_);
    picView_->addSubview(picCloseBtn_);
    pageView_->addSubview(picView_);

    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(
        "返回", BarButtonItemStyle::Plain, this, &MsgSendViewController::goBack));
    // The item has no action of its own: the segue connected below opens the details, and
    // prepareForSegue fills them in.
    btnSeeDetail_ = std::make_shared<BarButtonItem>(std::string("详情"), BarButtonItemStyle::Plain);
    navigationItem().setRightBarButtonItem(btnSeeDetail_);
    connectSegue(btnSeeDetail_, kSeeDetailSegue);
}

// Set-up that is needed once per loaded view; what must be fresh at each appearance is in
// viewWillAppear.
void MsgSendViewController::viewDidLoad() {
    msgContentText_->layer().setBorderWidth(1);
    msgContentText_->layer().setBorderColor(kBorderColor);
    msgContentText_->layer().setCornerRadius(5);
    sendview_->layer().setBorderWidth(1);
    sendview_->layer().setBorderColor(kBorderColor);

    refreshControl_ = std::make_shared<RefreshControl>();
    refreshControl_->setTintColor(platform::ui::Color::orangeColor());
    refreshControl_->setAttributedTitle(AttributedString("下拉刷新"));
    // An exception while attaching the control is recorded, and the screen goes on loading.
    try {
        tableview_->addSubview(refreshControl_);
    } catch (const platform::Exception& exception) {
        ZamLog::saveException(exception);
    }
    refreshControl_->addTarget(this, &MsgSendViewController::doRefresh, ControlEvent::ValueChanged);
    // The block runs later on the main queue. The weak pointer keeps it from holding the control
    // when the screen is gone by then.
    std::weak_ptr<RefreshControl> control = refreshControl_;
    platform::dispatchMainAsync([control] {
        if (auto c = control.lock()) {
            c->beginRefreshing();
            c->endRefreshing();
        }
    });

    // A webId_ that is already set is kept; the identity record only fills an empty one.
    if (webId_.empty()) webId_ = msgsend::identity("webId");

    // Hidden so that the bare frames from loadView are not seen. viewDidAppear shows the list
    // again once its rows are reloaded.
    tableview_->setHidden(true);
    sendview_->setHidden(true);
    collectionView_->setHidden(true);
    picView_->setHidden(true);
    picView_->layer().setBorderWidth(1);
    picView_->layer().setBorderColor(::Color::colorWithHexString("#BCBCBC"));
    sendingMsg_ = false;
}

// Runs at each appearance, also on coming back from a pushed screen, so the rows and the loading
// flags start over. The recipients are settled first, then the messages are loaded, then the
// keyboard is observed.
void MsgSendViewController::viewWillAppear(bool /*animated*/) {
    loadingFlag_ = false;
    haveLoadNewestMsg_ = false;
    isFirstLoad_ = true;
    msgInfoArray_.clear();

    userType_ = platform::leadingInteger(msgsend::identity("bektUserType"));
    if (!barAllowed()) sendview_->setHidden(true);

    tapImageIndex_ = -1;
    collectionView_->reloadData();

    auto& session = platform::media::AudioSession::sharedInstance();
    // On its own the play-and-record category plays through the receiver, so the override to the
    // speaker goes with it.
    session.setCategory(platform::media::kAudioSessionCategoryPlayAndRecord);
    session.setActive(true);
    session.setOverrideCategoryDefaultToSpeaker(true);

    tableview_->setSeparatorStyle(TableViewCellSeparatorStyle::None);

    auto& store = BektMsgGroupDB::getBektDBInstance();
    // For source type 1 the store's recipients replace those in the fields; for other types the
    // values handed over by passValue stay.
    if (sourceType_ == 1) {
        auto recipients = store.getGroupRecipients(msgGroupId_);
        destId_ = std::move(recipients.destIds);
        destUserType_ = recipients.destUserType.value_or("");
        destCount_ = std::move(recipients.destCount);
    }
    // The answer comes later. The screen opens without waiting, and recipientsDone fills in the
    // fields if the same group is still shown.
    if (destId_.empty() || destUserType_.empty()) getDestInfo(webId_, msgGroupId_);

    // Rows a process that ended left "sending" have no reply to wait for.
    showMsg(1, sendsInFlight(msgGroupId_));

    auto& center = platform::NotificationCenter::defaultCenter();
    // The callbacks hold a plain `this`, so the registrations must not outlive the screen;
    // viewWillDisappear gives both up.
    keyboardShowObserver_ =
        center.addObserver(KeyboardWillShowNotification, nullptr,
                           [this](const platform::Notification& n) { keyboardWillShow(&n); });
    keyboardHideObserver_ =
        center.addObserver(KeyboardWillHideNotification, nullptr,
                           [this](const platform::Notification& n) { keyboardWillHide(&n); });

    ZamLog::LogGetLogEntity().ZamWriteAccessLog(
        kPageTitle, kPageId + "?sourceType=" + std::to_string(sourceType_));
    showTitle();
    msgContentText_->resignFirstResponder();
}

// Shows the loaded list and then fills the text field. A text handed over by passValue goes before
// the stored draft, which is not read in that case.
void MsgSendViewController::viewDidAppear(bool /*animated*/) {
    tableview_->reloadData();
    tableview_->setHidden(false);
    drawViewWithStatus(0);

    if (!forwardText_.empty()) {
        msgContentText_->setText(forwardText_);
        const size_t length = platform::text::utf16Length(forwardText_);
        // Scrolls to the last unit so that the end of a long text is in view: for length 5 the
        // range is {4, 1}. Ranges count UTF-16 units, hence utf16Length and not the byte size.
        if (length >= 2) msgContentText_->scrollRangeToVisible({length - 1, 1});
        setSendButtonEnabled(true);
        // Used once; kept, it would be put into the field again at the next appearance in place of
        // the draft.
        forwardText_.clear();
        caculateViewLocation();
        scrollTableViewToBottom();
        return;
    }
    restoreDraft();
    scrollTableViewToBottom();
}

// Brings back what saveDraft stored: the text into the field, the picture into the preview, and
// either of them enables the send button.
void MsgSendViewController::restoreDraft() {
    const Value draft = BektMsgGroupDB::getBektDBInstance().getGroupMsgDraft(msgGroupId_);
    // A group without a draft is recognised by the missing msgGroupId, and draft_ stays as it is.
    if (!draft.is_object() || !draft.contains("msgGroupId")) return;
    draft_.fileType = numberOf(draft, "fileType");
    // saveDraft stores imageSavePath in the row's filePath, so it is read back into imageSavePath
    // and not into draft_.filePath.
    draft_.imageSavePath = textOf(draft, "filePath");
    draft_.msgContent = textOf(draft, "content");
    draft_.msgTemplateId = textOf(draft, "msgTemplateId");
    draft_.msgTemplateContent = textOf(draft, "msgTemplateContent");
    if (!draft_.msgContent.empty()) {
        msgContentText_->setText(draft_.msgContent);
        const size_t length = platform::text::utf16Length(draft_.msgContent);
        if (length >= 2) msgContentText_->scrollRangeToVisible({length - 1, 1});
        setSendButtonEnabled(true);
        caculateViewLocation();
    }
    if (draft_.fileType == 2) {
        auto image = draft_.imageSavePath.empty()
                         ? nullptr
                         : platform::media::Image::fromFile(draft_.imageSavePath);
        if (image) {
            setSendButtonEnabled(true);
            showPictureThumbnail(image);
        } else {
            // A picture that is gone would fail every send: the text goes on alone.
            draft_.fileType = 0;
            draft_.imageSavePath.clear();
            // Without text nothing is left of the draft, so its stored row goes and the button is
            // disabled. With text the button stays enabled from the step above.
            if (draft_.msgContent.empty()) {
                BektMsgGroupDB::getBektDBInstance().delGroupMsgDraft(msgGroupId_);
                setSendButtonEnabled(false);
            }
        }
    }
}

// The scaled copy, worked out for a square of 80 points on an iPad and 60 elsewhere, serves the
// preview only; sendRow loads the picture again from its path.
void MsgSendViewController::showPictureThumbnail(const platform::media::ImagePtr& image) {
    const double side = GlobalSets::whetherDeviceIsIpad() ? 80 : 60;
    const Size fit =
        ImageUtil::getFitSizeWithOriginalSize({image->width(), image->height()}, {side, side});
    draft_.picImageToShow = ImageUtil::scaleImgae(image, fit);
    picImageView_->setImage(draft_.picImageToShow);
    picView_->setHidden(false);
}

void MsgSendViewController::viewWillDisappear(bool /*animated*/) {
    // The observers go before the keyboard is closed, so closing it no longer reaches
    // keyboardWillHide while the screen is leaving.
    keyboardShowObserver_.reset();
    keyboardHideObserver_.reset();
    msgContentText_->resignFirstResponder();
    stopPlaying();
    // A recording still held when the screen goes (back, a pushed or presented screen) has no
    // release to come: it ends as a cancel, and nothing is sent.
    if (recorderFlag_) dropRecording();
    // Follows dropRecording, so the draft is saved after a held recording has been dealt with, and
    // precedes the notification, so its observers find the draft already stored.
    saveDraft();
    platform::NotificationCenter::defaultCenter().post(kSendMsgAfterNotification);
}

// Replaces the group's stored draft with what is in the field and the picture path. It reads the
// text from the field, not from draft_.msgContent, which msgSend fills only on sending.
void MsgSendViewController::saveDraft() {
    auto& store = BektMsgGroupDB::getBektDBInstance();
    const std::string text = msgContentText_->text();
    // A picture without text is still worth keeping. With neither, an older draft is removed, so
    // text the user has deleted does not come back.
    if (text.empty() && draft_.fileType != 2) {
        store.delGroupMsgDraftAndUpdateGroupInfo(msgGroupId_);
        return;
    }
    const std::string date = msgsend::now();
    // The insert below uses a new id and would not overwrite the old draft, so without this a
    // second draft row would be left beside it.
    store.delGroupMsgDraft(msgGroupId_);
    // Status "3" marks the row as a draft, next to 0 for sent, 1 for sending and 2 for failed; the
    // group entry below gets the same 3. The empty last argument is the fixed send date, which a
    // draft does not keep.
    store.insertMsgInfoTableWithMsgGroupId(
        msgGroupId_, store.newLocalMsgId(msgGroupId_), std::to_string(draft_.fileType), "0", "",
        draft_.imageSavePath, std::to_string(draft_.fileTimeLong), text, "1", "2", "3", date,
        draft_.msgTemplateId, draft_.msgTemplateContent, "");
    const std::string summary = BektMsgGroupDB::draftSummary(text);
    // As in sendComposing, a group that has no entry yet gets one, here with the draft's summary.
    if (store.isGroupExist(msgGroupId_, webId_)) {
        store.updateMsgGroupTable(msgGroupId_, summary, date, 3, "0");
    } else {
        store.insertMsgGroupTable(msgGroupId_, webId_, destInfo_, destUserType_, msgType_,
                                  destCount_, summary, date, 3, "0");
    }
}

// Picks the first name that is not empty: the alias, the dest info passed in, then the stored dest
// info.
void MsgSendViewController::showTitle() {
    // The alias and the stored dest info in one store operation; the dest info is read only
    // when the title shows it (no alias, none passed in).
    const bool readsAlias = !msgGroupId_.empty();
    const auto names = BektMsgGroupDB::getBektDBInstance().getGroupNames(
        msgGroupId_, destInfo_.empty() && (readsAlias || aliasName_.empty()));
    // With a group id the stored alias replaces the field even when it is empty, so an alias that
    // was removed leaves the title. Without a group id an alias set earlier stays.
    if (readsAlias) aliasName_ = names.alias.value_or("");
    if (!aliasName_.empty()) {
        setTitle(aliasName_);
    } else if (!destInfo_.empty()) {
        setTitle(destInfo_);
    } else {
        setTitle(names.destInfo.value_or(""));
    }
}

void MsgSendViewController::goBack(Object* /*sender*/) {
    msgsend::click("返回");
    // Pushed on the messaging tab's stack: dismissing would take the tab bar away instead.
    auto* navigation = navigationController();
    // Popping needs a screen underneath and this one on top. In all other cases, such as a
    // presented screen, it is dismissed.
    if (navigation && navigation->viewControllers().size() > 1 &&
        navigation->topViewController().get() == this) {
        navigation->popViewControllerAnimated(true);
        return;
    }
    dismissViewController(true);
}

// Puts the composing state back to empty. The text field is left to the caller, which passValue
// clears itself.
void MsgSendViewController::resetComposingState() {
    draft_ = Draft{};
    // The id names a row of the old conversation; kept, it would turn the next message into a
    // resend of that row.
    waitingMsgId_ = 0;
    // The outlets are created in loadView, and a value can be passed in before that.
    if (isViewLoaded()) {
        picImageView_->setImage(nullptr);
        picView_->setHidden(true);
    }
}

// Takes two kinds of value. An object switches the screen to another conversation; a non-empty
// string is text for the current one. Anything else is ignored. The text waits in forwardText_
// until viewDidAppear puts it into the field.
void MsgSendViewController::passValue(const Value& value) {
    if (value.is_object()) {
        // Another conversation: what was being composed belongs to the old one.
        resetComposingState();
        // saveDraft reads the field, so text left in it would be stored as a draft of the new
        // group.
        if (isViewLoaded()) msgContentText_->setText("");
        destId_ = textOf(value, "destId");
        destInfo_ = textOf(value, "destInfo");
        destUserType_ = textOf(value, "destUserType");
        sourceType_ = numberOf(value, "sourceType");
        msgType_ = textOf(value, "msgType");
        destCount_ = textOf(value, "destCount");
        forwardText_ = textOf(value, "forwardText");
        msgGroupId_ = textOf(value, "msgGroupId");
        // The forward chooser works for the logged-in identity.
        webId_ = msgsend::identity("webId");
        return;
    }
    if (value.is_string() && !value.get<std::string>().empty()) {
        forwardText_ = value.get<std::string>();
        // Also kept as the template content, so the row that is sent carries the chosen text even
        // if the user edits the field first.
        draft_.msgTemplateContent = forwardText_;
    }
}

// Closes the input area and hands the next screen what it needs: the conversation's data for the
// details, the chosen message for forwarding, or this screen as delegate for the two pickers.
void MsgSendViewController::prepareForSegue(StoryboardSegue& segue, Object* /*sender*/) {
    // Called directly and not by a notification, hence the null argument.
    keyboardWillHide(nullptr);
    const std::string& id = segue.identifier();
    auto destination = segue.destinationViewController();
    if (id == kSeeDetailSegue) {
        msgsend::click("会话信息");
        if (auto detail = segue.destination<SeeGroupDetailViewController>()) {
            detail->setMsgGroupId(msgGroupId_);
            detail->setDestId(destId_);
            detail->setDestInfo(destInfo_);
            detail->setMsgType(msgType_);
            detail->setDestUserType(destUserType_);
            detail->setAliasName(aliasName_);
        }
    } else if (id == kForwardSegue) {
        if (destination) destination->setHidesBottomBarWhenPushed(true);
        // The chooser is looked for as the first child of the destination. Without a destination
        // the list is empty and the step is skipped; the reference keeps the temporary vector
        // alive for the block.
        const auto& children = destination ? destination->childViewControllers()
                                           : std::vector<std::shared_ptr<ViewController>>{};
        // An index of -1 becomes a huge number in this cast, so longPressIndex_ >= 0 is tested as
        // well before `row` is used.
        const size_t row = static_cast<size_t>(longPressIndex_);
        if (!children.empty() && longPressIndex_ >= 0 && row < msgInfoArray_.size()) {
            // The cast gives null for a child that is no ForwardTextChooser, and then no text is
            // handed over.
            if (auto* chooser = dynamic_cast<ForwardTextChooser*>(children.front().get())) {
                chooser->setForwardText(msgInfoArray_[row].content);
                chooser->setDelegate(this);
            }
        }
    } else if (id == kFavMsgSegue) {
        if (auto picker = segue.destination<MsgFavoritViewController>()) picker->setDelegate(this);
    } else if (id == kTemplateMsgSegue) {
        if (auto picker = segue.destination<MsgTemplateViewController>()) picker->setDelegate(this);
    }
}

// --- recipients from the service ----------------------------------------------------------------

void MsgSendViewController::postForm(const std::string& location, const std::string& url,
                                     const FormFields& fields, const std::string& requestName,
                                     ReplyHandler done) {
    // This address is for the run log only; the request posts to `url` with the fields as form
    // data. Fields webId 5 and groupId 9 are logged as ?webId=5&groupId=9 behind the address.
    std::string recordUrl = url;
    char separator = '?';
    for (const auto& [name, value] : fields) {
        recordUrl += separator + name + "=" + value;
        separator = '&';
    }
    auto request = platform::net::Request::post(url, fields, platform::net::FormEncoding::GB18030);
    request.timeout = std::chrono::seconds(5);
    request.useCookieStore = true;
    RequestRunLog runLog(kPageId, requestName, recordUrl);
    runLog.begin(location);
    // Keeps the controller alive until the handler has run. The handler can therefore meet a
    // screen that is hidden or shows another group, and has to check for it.
    auto self = std::static_pointer_cast<MsgSendViewController>(shared_from_this());
    platform::net::HttpClient::shared().send(
        std::move(request),
        [self, runLog, done = std::move(done)](const platform::net::Response& response) {
            done(*self, response, runLog);
        });
}

// The ids are copied into the handler, so the reply is tied to the group it was asked for even if
// msgGroupId_ has changed since.
void MsgSendViewController::getDestInfo(const std::string& webId, const std::string& msgGroupId) {
    postForm(
        ZAM_LOCATION(), Settings::current().host("groupMessage") + kRecipientsPath,
        {{"webId", webId}, {"groupId", msgGroupId}}, "获取信息发送对象信息",
        [webId, msgGroupId](MsgSendViewController& screen, const platform::net::Response& response,
                            const RequestRunLog& runLog) {
            screen.recipientsDone(webId, msgGroupId, response, runLog);
        });
}

// Stores the recipients from the reply and copies them into the fields if the group is still the
// current one. The store is updated in either case, because it is addressed by the requested
// group's id.
void MsgSendViewController::recipientsDone(const std::string& /*webId*/,
                                           const std::string& msgGroupId,
                                           const platform::net::Response& response,
                                           const RequestRunLog& runLog) {
    const auto reply = runLog.finish(ZAM_LOCATION(), response);
    // After a failed request the stored recipients and the fields stay as they were, and no alert
    // is shown.
    if (reply.outcome != RequestRunLog::Outcome::Success) return;
    const auto sendee = reply.json.find("groupSendee");
    // A reply without groupSendee becomes an empty object, so the user type reads as empty and
    // takes the failure path below.
    const Value group = sendee != reply.json.end() ? *sendee : Value::object();
    const std::string userType = textOf(group, "objectUserType");
    const std::string count = textOf(group, "destCount");
    // Only while the screen still shows the group the request was made for.
    const bool current = msgGroupId == msgGroupId_;
    if (userType.empty()) {
        // The stored set, the type and the ids stay as they were.
        ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId, "getDestInfo failed", "", "",
                                                 ZAM_LOCATION(), GlobalSets::getCurrentTime(),
                                                 GlobalSets::getCurrentTime(), "FAILED", "WARNING");
        // The alert makes sense only to a user who is still looking at this conversation.
        if (current && isVisible()) {
            auto alert = AlertController::alertControllerWithTitle("提示", kRecipientsFailed,
                                                                   AlertControllerStyle::Alert);
            alert->addAction(AlertAction::actionWithTitle("确定", AlertActionStyle::Default));
            presentViewController(alert, true);
        }
        return;
    }
    auto& store = BektMsgGroupDB::getBektDBInstance();
    store.updateMsgGroupDest(msgGroupId, userType, count);
    const std::string ids = textOf(group, "objectIds");
    std::vector<std::string> recipients;
    // The condition is <= so that the piece starting at the very end is read too; split then moves
    // `at` beyond the size and the loop ends. An empty list gives one empty piece, which is
    // skipped.
    for (size_t at = 0; at <= ids.size();) {
        // The empty piece after the trailing comma would read back as a recipient "0".
        std::string id = split(ids, at);
        if (!id.empty()) recipients.push_back(std::move(id));
    }
    // Reached with an empty list as well when the reply names a user type but no ids.
    store.replaceGroupInfo(msgGroupId, recipients);
    if (current) {
        // destId_ keeps the ids as the one comma-separated text that came in, trailing comma
        // included; only the store gets them singly.
        destUserType_ = userType;
        destCount_ = count;
        destId_ = ids;
    }
}
