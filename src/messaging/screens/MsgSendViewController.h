#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/PassValueDelegate.h"
#include "messaging/screens/MsgCell.h"
#include "messaging/store/MsgRow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/ImagePicker.h"
#include "platform/ui/UI.h"

namespace platform {
class Timer;
}
namespace platform::net {
struct Response;
}
class RequestRunLog;

// The conversation screen: one conversation group of one identity, its messages as a table of
// bubbles and an input bar for text, voice and pictures. Opened by the conversation list
// (sourceType 1: recipients from the store) and by the recipient chooser (sourceType 2); the
// pickers and the forward chooser answer through passValue.
//
// Every reply is applied to the conversation its request was made for: the history merges into
// the requested group, a send reply updates its row by the row's own group id, and the recipients
// reply writes the store under the requested id; the shown rows and properties change only while
// the screen still shows that group. Replies hold the screen (a reply after leaving still updates
// the store and posts its notification). Main thread.
//
// The behaviour is split by concern over MsgSend*.cpp: opening and state (this class's main
// file), history and paging, sending, the input bar with the message table, voice recording and
// playback, and the function panel with pictures and the timed send.
class MsgSendViewController : public platform::ui::ViewController,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate,
                              public platform::ui::TextViewDelegate,
                              public platform::ui::GestureRecognizerDelegate,
                              public platform::ui::CollectionViewDataSource,
                              public platform::ui::CollectionViewDelegate,
                              public platform::media::ImagePickerDelegate,
                              public platform::media::AudioRecorderDelegate,
                              public platform::media::AudioPlayerDelegate,
                              public MsgCellTarget,
                              public PassValueDelegate {
  public:
    static inline const std::string kSceneIdentifier = "msgSendVC";
    static inline const std::string kPageId = "msgSend.view";
    static inline const std::string kPageTitle = "会话页面";
    static inline const std::string kSeeDetailSegue = "ToSeeDetail";
    static inline const std::string kFavMsgSegue = "ToFavMsg";
    static inline const std::string kTemplateMsgSegue = "ToTemplateMsg";
    static inline const std::string kForwardSegue = "ToForward";
    static inline const std::string kSendMsgAfterNotification = "SendMsgAfterNotification";
    static inline const std::string kRecipientsPath = "/client/getgroupsendee.do";
    static inline const std::string kHistoryPath = "/client/getgroupmsglist.do";
    // The record of a history page that the store did not take.
    static inline const std::string kHistoryNotStored = "error=保存会话信息失败";
    static inline const std::string kSaveFailed = "Save Data Failed";
    static inline const std::string kRecipientsFailed =
        "获取联系人信息失败，将无法发送信息，请刷新重试";
    static inline const std::string kBlankToast = "不能发送空白信息！";
    static inline const std::string kShortVoiceToast = "录音时间太短！";
    static inline const std::string kSendFailedToast = "发送失败";
    static inline const std::string kTextLimitToast = "您最多可以输入180个字";
    static inline const std::string kPictureTextLimitToast = "图文混合短信,您最多可以输入90个字";
    static constexpr size_t kTextLimit = 180;
    static constexpr size_t kPictureTextLimit = 90;
    static constexpr double kSendTimeoutSeconds = 30;
    static constexpr double kPictureMaxSide = 1280;

    MsgSendViewController();
    ~MsgSendViewController() override;

    // ---- set by the openers ----
    const std::string& webId() const { return webId_; }
    void setWebId(std::string v) { webId_ = std::move(v); }
    const std::string& msgGroupId() const { return msgGroupId_; }
    void setMsgGroupId(std::string v) { msgGroupId_ = std::move(v); }
    const std::string& msgType() const { return msgType_; }
    void setMsgType(std::string v) { msgType_ = std::move(v); }
    const std::string& destUserType() const { return destUserType_; }
    void setDestUserType(std::string v) { destUserType_ = std::move(v); }
    const std::string& destCount() const { return destCount_; }
    void setDestCount(std::string v) { destCount_ = std::move(v); }
    const std::string& destInfo() const { return destInfo_; }
    void setDestInfo(std::string v) { destInfo_ = std::move(v); }
    const std::string& destId() const { return destId_; }
    void setDestId(std::string v) { destId_ = std::move(v); }
    int64_t sourceType() const { return sourceType_; }
    void setSourceType(int64_t v) { sourceType_ = v; }
    const std::string& forwardText() const { return forwardText_; }
    void setForwardText(std::string v) { forwardText_ = std::move(v); }

    // ---- composing state (set by the pickers and the recorder; tests set it directly) ----
    int64_t fileType() const { return draft_.fileType; }
    void setFileType(int64_t v) { draft_.fileType = v; }
    const std::string& filePath() const { return draft_.filePath; }
    void setFilePath(std::string v) { draft_.filePath = std::move(v); }
    const std::string& imageSavePath() const { return draft_.imageSavePath; }
    void setImageSavePath(std::string v) { draft_.imageSavePath = std::move(v); }
    int64_t fileTimeLong() const { return draft_.fileTimeLong; }
    void setFileTimeLong(int64_t v) { draft_.fileTimeLong = v; }
    const std::string& msgContent() const { return draft_.msgContent; }
    void setMsgContent(std::string v) { draft_.msgContent = std::move(v); }
    const std::string& msgTemplateId() const { return draft_.msgTemplateId; }
    void setMsgTemplateId(std::string v) { draft_.msgTemplateId = std::move(v); }
    const std::string& msgTemplateContent() const { return draft_.msgTemplateContent; }
    void setMsgTemplateContent(std::string v) { draft_.msgTemplateContent = std::move(v); }
    const std::string& fixedSendDate() const { return draft_.fixedSendDate; }
    void setFixedSendDate(std::string v) { draft_.fixedSendDate = std::move(v); }
    int64_t waitingMsgId() const { return waitingMsgId_; }
    void setWaitingMsgId(int64_t v) { waitingMsgId_ = v; }

    // ---- screen state ----
    // The shown rows, oldest first, held compactly.
    const std::vector<MsgRow>& msgRows() const { return msgInfoArray_; }
    // The shown rows as message records, made on each call for an inspection of the screen and
    // kept until the next.
    const platform::Value& msgInfoArray() const;
    int64_t userType() const { return userType_; }
    const std::string& aliasName() const { return aliasName_; }
    const std::string& dateStr() const { return dateStr_; }
    long longPressIndex() const { return longPressIndex_; }
    void setLongPressIndex(long v) { longPressIndex_ = v; }
    long tapImageIndex() const { return tapImageIndex_; }
    long playAudioIndex() const { return playAudioIndex_; }
    bool sendingMsg() const { return sendingMsg_; }
    bool isFirstLoad() const { return isFirstLoad_; }
    bool loadingFlag() const { return loadingFlag_; }
    bool haveLoadNewestMsg() const { return haveLoadNewestMsg_; }
    bool keywordFlag() const { return keywordFlag_; }
    bool recorderFlag() const { return recorderFlag_; }
    // Whether the meter of a recording is ticking.
    bool metering() const;
    double keyboardHeight() const { return keyboardHeight_; }

    // ---- outlets ----
    const std::shared_ptr<platform::ui::Button>& keywordButton() const { return keywordButton_; }
    const std::shared_ptr<platform::ui::Button>& voiceButton() const { return voiceButton_; }
    const std::shared_ptr<platform::ui::Button>& sendButton() const { return sendButton_; }
    const std::shared_ptr<platform::ui::Button>& moreFuncButton() const { return moreFuncButton_; }
    const std::shared_ptr<platform::ui::TextView>& msgContentText() const {
        return msgContentText_;
    }
    const std::shared_ptr<platform::ui::TableView>& tableview() const { return tableview_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }
    const std::shared_ptr<platform::ui::View>& pageView() const { return pageView_; }
    const std::shared_ptr<platform::ui::View>& sendview() const { return sendview_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& btnSeeDetail() const {
        return btnSeeDetail_;
    }
    const std::shared_ptr<platform::ui::View>& picView() const { return picView_; }
    const std::shared_ptr<platform::ui::ImageView>& picImageView() const { return picImageView_; }
    const std::shared_ptr<platform::ui::Button>& picCloseBtn() const { return picCloseBtn_; }
    const std::shared_ptr<platform::ui::RefreshControl>& refreshControl() const {
        return refreshControl_;
    }
    const platform::media::ImagePtr& picImageToShow() const { return draft_.picImageToShow; }

    // ---- life cycle (MsgSendViewController.cpp) ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;
    void passValue(const platform::Value& value) override;
    void goBack(platform::ui::Object* sender);
    void showTitle();
    void getDestInfo(const std::string& webId, const std::string& msgGroupId);

    // ---- history and paging (MsgSendHistory.cpp) ----
    // Load modes of a history request.
    static constexpr int kModeNone = 0;
    static constexpr int kModeNewer = 1;
    static constexpr int kModeOlder = 2;
    // What a history request asks for: its mode and fields.
    struct HistoryQuery {
        int mode = kModeNone;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    static HistoryQuery historyQuery(bool haveLoadNewestMsg, bool sendingMsg,
                                     const std::string& groupLast, const std::string& localLast,
                                     const std::optional<std::string>& firstShownDate,
                                     const std::string& webId, const std::string& msgGroupId,
                                     const std::string& msgType);
    // Decides the time header of every row (a header opens each run more than 300 s after the
    // previous header), in one pass; answers the "createdate" of the last header. The records'
    // form sets "createdateFlag".
    static std::string markTimeHeaders(std::vector<MsgRow>& rows);
    static std::string markTimeHeaders(platform::Value& rows);
    // With `failLeftSendingExcept`, the rows left sending (but those ids) are failed first, in the
    // store operation that reads the rows.
    void showMsg(int64_t scroll,
                 const std::optional<std::vector<int64_t>>& failLeftSendingExcept = std::nullopt);
    void getMsgInfoArray(
        const std::optional<std::vector<int64_t>>& failLeftSendingExcept = std::nullopt);
    void dealMsgInfoArray(std::vector<MsgRow>& rows);
    void getMsgGroupList();
    void proRequestGetMsgList(int64_t count, int loadFlag);
    void doRefresh(platform::ui::Control* sender);

    // ---- sending (MsgSendSending.cpp) ----
    void msgSend(platform::ui::Object* sender);
    void dealMsgSend();
    void limitTextLenght(platform::ui::TextView* textView);
    bool shouldChangeTextInRange(platform::ui::TextView* textView, platform::ui::Range range,
                                 const std::string& replacement) override;
    void textViewDidChange(platform::ui::TextView* textView) override;
    void textViewDidChangeSelection(platform::ui::TextView* textView) override;
    // The ids of this process's sends still waiting for their reply, per group.
    static std::vector<int64_t> sendsInFlight(const std::string& msgGroupId);

    // ---- input bar, keyboard and message table (MsgSendInputBar.cpp) ----
    void keywordButtonClick(platform::ui::Object* sender);
    void moreFuncButtonClick(platform::ui::Object* sender);
    void drawViewWithStatus(int64_t status);
    void drawSendViewWithText();
    void drawSendViewWithVoice();
    void caculateViewLocation();
    void scrollTableViewToBottom();
    void keyboardWillShow(const platform::Notification* notification);
    void keyboardWillHide(const platform::Notification* notification);
    void moveUpViewWithHeight(double height);
    void moveDownViewWithHeight(double height);
    void setSendButtonEnabled(bool enabled);
    // The row height of a message on a screen `screenWidth` wide; remembered in and answered
    // from `heights` when given.
    static double rowHeightOf(const MsgRow& row, double screenWidth,
                              MsgRowHeights* heights = nullptr);
    static double rowHeightOf(const platform::Value& record, double screenWidth) {
        return rowHeightOf(MsgRow::fromRecord(record), screenWidth);
    }
    // The height the table counts a row with until it comes into view: a text of one line.
    static constexpr double kEstimatedRowHeight = 85;
    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView* tableView,
                                   const platform::ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView* tableView,
                                 const platform::ui::IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(platform::ui::ScrollView* scrollView) override;

    // ---- voice recording and playback (MsgSendVoice.cpp) ----
    static inline const std::string kVoiceIdleTitle = "按住 说话";
    static inline const std::string kVoiceRecordingTitle = "松开 结束";
    static inline const std::string kCancelledToast = "已取消发送";
    static inline const std::string kVoiceDownloadFailedToast = "下载失败，请检查网络连接并重试";
    static constexpr double kMaxRecordSeconds = 60;
    static constexpr double kMeterInterval = 0.03;
    // The level image (1 to 7) for a peak power in decibels.
    static int meterLevel(double peakPower);
    // The recorder's settings: AAC, 44100 Hz, two channels (the PCM keys ride along).
    static platform::media::AudioRecorderSettings recorderSettings();
    // The folder of the user's recordings and of downloaded voice files, in the documents folder.
    static std::string ownVoiceDirectory();
    static std::string downloadedVoiceDirectory();
    void beginRecord(platform::ui::Object* sender);
    void stopRecord(platform::ui::Object* sender);
    void cancelRecord(platform::ui::Object* sender);
    void showCancelTip(platform::ui::Object* sender);
    void showVoiceTip(platform::ui::Object* sender);
    void initVoiceTipView();
    void initCancelTipView();
    void removeTipView();
    void detectionVoice();
    // MsgCellTarget: plays the voice message of the control's row; a second tap stops it.
    void playRecorder(platform::ui::Control* sender) override;
    void startPlayAnimation();
    void stopPlayAnimation();
    void audioPlayerDidFinishPlaying(platform::media::AudioPlayer& player,
                                     bool successfully) override;
    void audioRecorderDidFinishRecording(platform::media::AudioRecorder& recorder,
                                         bool successfully) override;
    // The id of the message playing, if any.
    const std::optional<int64_t>& playingMsgId() const { return playingMsgId_; }
    const std::shared_ptr<platform::ui::View>& voiceTipView() const { return voiceTipView_; }
    const std::shared_ptr<platform::ui::View>& cancelTipView() const { return cancelTipView_; }
    const std::shared_ptr<platform::ui::ImageView>& voiceLevelImageView() const {
        return voiceLevelImageView_;
    }

    // ---- function panel, pictures and timed send (MsgSendPanel.cpp) ----
    static inline const std::string kPanelCellIdentifier = "MoreFuncCell";
    static inline const std::string kNothingToTimeToast = "请先输入内容";
    static inline const std::string kPictureRemovedToast = "图片已删除";
    static constexpr int kTimedSendDays = 30;
    struct PanelItem {
        std::string title;
        std::string image;
    };
    // The panel's items for a user type: five on the teacher side (0), four otherwise.
    static std::vector<PanelItem> panelItems(int64_t userType);
    // The full picture's address: the first "_s" before the extension taken out.
    static std::string fullPictureAddress(const std::string& path);
    // The browser's photos of the shown picture rows and the index to start at for `target`.
    static std::pair<std::vector<platform::ui::Photo>, size_t> browserPhotos(
        const std::vector<MsgRow>& rows, const std::string& target);
    static std::pair<std::vector<platform::ui::Photo>, size_t> browserPhotos(
        const platform::Value& rows, const std::string& target);
    long numberOfItemsInSection(platform::ui::CollectionView* collectionView,
                                long section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(
        platform::ui::CollectionView* collectionView,
        const platform::ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView* collectionView,
                                  const platform::ui::IndexPath& indexPath) override;
    void imagePickerController(platform::media::ImagePickerController& picker,
                               const platform::media::MediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::media::ImagePickerController& picker) override;
    void closePic(platform::ui::Object* sender);
    void showDatePicker();
    std::shared_ptr<platform::ui::View> createDatePicker();
    void dateChanged(platform::ui::Control* sender);
    // MsgCellTarget: the full-screen browser over the shown pictures.
    void tapSmallImageView(platform::ui::GestureRecognizer* sender) override;
    const std::shared_ptr<platform::ui::CustomAlertDialog>& datePickerDialog() const {
        return datePickerDialog_;
    }

    // ---- message actions (MsgSendActions.cpp) ----
    static inline const std::string kFavoritePath =
        "/bekt/android/message/msgFavoritesSave2.action";
    static inline const std::string kCopiedToast = "已复制";
    static inline const std::string kFavoriteDoneToast = "收藏成功！";
    static inline const std::string kFavoriteFailedToast = "收藏失败，请重试";
    // The edit-menu items of a message by its file type and send status, in menu order; a
    // read-only conversation (another identity's) offers no resend and no favourite.
    static std::vector<platform::ui::MenuItem> menuItemsFor(int64_t fileType, int64_t msgSendStatus,
                                                            bool readOnly = false);
    // Acts when the press begins: selects the row, shows its menu over the bubble.
    void longPress(platform::ui::GestureRecognizer* sender);
    bool canBecomeFirstResponder() const override { return true; }
    // False while the text view has the keyboard, else true exactly for the message actions
    // (without resend and favourite in a read-only conversation).
    bool canPerformAction(const std::string& action, platform::ui::Object* sender) override;
    bool performAction(const std::string& action, platform::ui::Object* sender) override;
    // Each works on the row at longPressIndex and does nothing when no row is there.
    void copyText(platform::ui::Object* sender);
    void forward(platform::ui::Object* sender);
    void addFav(platform::ui::Object* sender);
    void delMsg(platform::ui::Object* sender);
    void resendMsg(platform::ui::Object* sender);
    void showAddFavFailedTip();

  private:
    // The message being composed: its file, text, template and send date, and the picture shown
    // for it.
    struct Draft {
        int64_t fileType = 0;
        std::string filePath;
        std::string imageSavePath;
        int64_t fileTimeLong = 0;
        std::string msgContent;
        std::string msgTemplateId;
        std::string msgTemplateContent;
        std::string fixedSendDate;
        platform::media::ImagePtr originalImage;
        platform::media::ImagePtr picImageToShow;
    };

    // ---- opening ----
    void restoreDraft();
    void saveDraft();
    void showPictureThumbnail(const platform::media::ImagePtr& image);
    // Clears what is being composed: attached picture, template, timed date, resend.
    void resetComposingState();
    void recipientsDone(const std::string& webId, const std::string& msgGroupId,
                        const platform::net::Response& response, const RequestRunLog& runLog);
    // ---- requests ----
    using FormFields = std::vector<std::pair<std::string, std::string>>;
    using ReplyHandler =
        std::function<void(MsgSendViewController& screen, const platform::net::Response& response,
                           const RequestRunLog& runLog)>;
    // Posts `fields` to `url` as a GB18030 form (5 seconds at most, with the cookie store) after
    // the begin record, at `location`, of a run record named `requestName` whose address lists
    // the fields in order; the request keeps the screen alive until `done` has run on it.
    void postForm(const std::string& location, const std::string& url, const FormFields& fields,
                  const std::string& requestName, ReplyHandler done);
    // ---- history ----
    void historyDone(const std::string& msgGroupId, int mode,
                     const platform::net::Response& response, const RequestRunLog& runLog);
    // ---- sending ----
    bool passesGuards();
    // The pipeline of dealMsgSend; false when a guard refused the message.
    [[nodiscard]] bool sendComposing();
    void sendRow(platform::Value row, const std::string& summary);
    void sendDone(platform::Value row, const std::string& summary,
                  const platform::net::Response& response, const RequestRunLog& runLog);
    void finishSend(const platform::Value& row, int64_t status, int64_t serverId,
                    const std::string& summary);
    void markShownRows(const platform::Value& row, int64_t status, int64_t serverId);
    // ---- layout ----
    bool panelShown() const;
    void putKeyboardAway();
    bool barAllowed() const;
    // ---- voice ----
    void stopPlaying();
    void playFile(const std::string& path, long row, int64_t msgId);
    void downloadVoice(const platform::Value& row, long rowIndex, platform::ui::Control* control);
    void voiceDownloaded(int64_t fileId, int64_t msgId, const std::string& path,
                         const platform::net::Response& response);
    void stopMeter();
    // Ends a running recording unsent: the recorder stopped, its file deleted, the meter
    // stopped, the overlays removed.
    void dropRecording();
    // The voice icon of the shown row of message `msgId`, when its cell is on screen.
    std::shared_ptr<platform::ui::ImageView> voiceIconOf(int64_t msgId, bool& received);
    // ---- message actions ----
    // What is being composed, with the text view's text, kept across a resend.
    struct Composing {
        Draft draft;
        std::string text;
    };
    // The record of the row at longPressIndex, nothing when no row is there.
    std::optional<platform::Value> pressedRow() const;
    // The shown rows changed under the menu: its row is no longer known.
    void forgetLongPress();
    void favoriteDone(const platform::net::Response& response, const RequestRunLog& runLog);
    Composing keepComposing() const;
    void restoreComposing(const Composing& composing);

    // set by the openers
    std::string webId_;
    std::string msgGroupId_;
    std::string msgType_;
    std::string destUserType_;
    std::string destCount_;
    std::string destInfo_;
    std::string destId_;
    int64_t sourceType_ = 0;
    std::string forwardText_;
    bool webIdSet_ = false;

    // state
    std::vector<MsgRow> msgInfoArray_;
    std::string rowsGroupId_;  // the group the shown rows were read for
    MsgRowHeights rowHeights_;
    mutable platform::Value recordsView_;
    int64_t userType_ = 0;
    Draft draft_;
    int64_t waitingMsgId_ = 0;
    std::string aliasName_;
    std::string dateStr_;
    long longPressIndex_ = -1;
    long tapImageIndex_ = -1;
    long playAudioIndex_ = -1;
    bool sendingMsg_ = false;
    bool isFirstLoad_ = true;
    bool loadingFlag_ = false;
    bool haveLoadNewestMsg_ = false;
    bool keywordFlag_ = false;
    bool recorderFlag_ = false;
    double keyboardHeight_ = 0;

    // views and media
    std::shared_ptr<platform::ui::Button> keywordButton_;
    std::shared_ptr<platform::ui::Button> voiceButton_;
    std::shared_ptr<platform::ui::Button> sendButton_;
    std::shared_ptr<platform::ui::Button> moreFuncButton_;
    std::shared_ptr<platform::ui::TextView> msgContentText_;
    std::shared_ptr<platform::ui::TableView> tableview_;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<platform::ui::View> pageView_;
    std::shared_ptr<platform::ui::View> sendview_;
    std::shared_ptr<platform::ui::BarButtonItem> btnSeeDetail_;
    std::shared_ptr<platform::ui::View> picView_;
    std::shared_ptr<platform::ui::ImageView> picImageView_;
    std::shared_ptr<platform::ui::Button> picCloseBtn_;
    std::shared_ptr<platform::ui::RefreshControl> refreshControl_;

    // voice
    std::shared_ptr<platform::media::AudioRecorder> recorder_;
    std::shared_ptr<platform::media::AudioPlayer> player_;
    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<platform::ui::View> voiceTipView_;
    std::shared_ptr<platform::ui::View> cancelTipView_;
    std::shared_ptr<platform::ui::ImageView> voiceLevelImageView_;
    std::optional<int64_t> playingMsgId_;
    std::set<int64_t> voiceDownloads_;  // messages whose voice file is on its way
    // panel
    std::shared_ptr<platform::ui::CustomAlertDialog> datePickerDialog_;

    platform::ObserverToken keyboardShowObserver_;
    platform::ObserverToken keyboardHideObserver_;
};
