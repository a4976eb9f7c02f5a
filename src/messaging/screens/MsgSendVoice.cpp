// The conversation screen's voice side: the press-to-talk button with its overlays and meter,
// and the playback of voice messages (own files, the voice-file index, or a download).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "messaging/screens/MsgCell.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/screens/MsgSendViewController.h"
#include "messaging/store/MsgFileDB.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"

using namespace platform::ui;
using msgsend::numberOf;
using msgsend::textOf;
using platform::Value;

namespace {

// A voice file is a few hundred kilobytes; the download stops long before a stray large reply.
constexpr uint64_t kMaxVoiceBytes = 8u * 1024 * 1024;
// Gives up on a reply that stalls; the failure then takes the same path in voiceDownloaded as a
// refused or empty one.
constexpr auto kVoiceDownloadTimeout = std::chrono::seconds(30);

std::shared_ptr<Label> overlayLabel(const Rect& frame, const std::string& text, double size) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(platform::ui::Color::whiteColor());
    label->setFont(Font::systemFontOfSize(size));
    return label;
}

// A grey S x S box centred in `parent`.
std::shared_ptr<View> overlayBox(const View& parent, double S) {
    // Uses the parent's bounds rather than its frame, so the box is placed in the parent's own
    // coordinates: a 400 x 800 parent with S = 200 puts it at (100, 300).
    const Rect bounds = parent.bounds();
    auto box = std::make_shared<View>(
        Rect{(bounds.size.width - S) / 2, (bounds.size.height - S) / 2, S, S});
    // The translucency belongs to this separate backing view. Labels and images are added to the
    // box beside it, so they do not take on its alpha of 0.8.
    auto background = std::make_shared<View>(Rect{0, 0, S, S});
    background->setBackgroundColor(platform::ui::Color::grayColor());
    background->layer().setCornerRadius(10);
    background->setAlpha(0.8);
    box->addSubview(background);
    return box;
}

bool isWebAddress(const std::string& url) {
    return MsgCell::isOpenableLink(url);
}

}  // namespace

// Turns a peak in decibels, where 0 is full scale, into the picture number 1 to 7. A peak of 0
// gives 7.93, so 7; -6 gives about 4.47, so 4; -20 gives 1.69, so 1. The clamp matters for peaks
// above 0: +1 would give 8, for which the meter has no step.
int MsgSendViewController::meterLevel(double peakPower) {
    const double level = std::pow(10.0, peakPower * 0.05) * 7 * 0.99 + 1;
    return std::clamp(static_cast<int>(level), 1, 7);
}

platform::media::AudioRecorderSettings MsgSendViewController::recorderSettings() {
    platform::media::AudioRecorderSettings settings;
    settings.formatID = platform::media::kAudioFormatMPEG4AAC;
    settings.sampleRate = 44100;
    settings.numberOfChannels = 2;
    settings.linearPCMBitDepth = 16;
    settings.linearPCMIsBigEndian = true;
    settings.linearPCMIsFloat = true;
    return settings;
}

// Ends with a slash because callers append the file name directly. Recordings made here and files
// fetched from the server stay in separate folders.
std::string MsgSendViewController::ownVoiceDirectory() {
    return platform::Sandbox::documents().string() + "/bekt/sound1/";
}

std::string MsgSendViewController::downloadedVoiceDirectory() {
    return platform::Sandbox::documents().string() + "/bekt/sound/";
}

// --- recording -----------------------------------------------------------------------------------

void MsgSendViewController::beginRecord(Object* /*sender*/) {
    voiceButton_->setTitle(kVoiceRecordingTitle);
    // Playback ends before the recorder starts, so a voice message is not sounding while the
    // microphone is open.
    stopPlaying();
    // The overlay is built on the first press and only re-added on later ones. The cancel overlay
    // may remain from an earlier gesture, so it is taken off first.
    if (!voiceTipView_) initVoiceTipView();
    if (cancelTipView_) cancelTipView_->removeFromSuperview();
    view()->addSubview(voiceTipView_);

    const std::string folder = ownVoiceDirectory();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The path goes into the draft before the recorder exists: the release sends the file from
    // there, and dropRecording deletes it by the same path.
    draft_.filePath = folder + msgsend::mediaFileName("mp4");
    recorder_ = platform::media::AudioRecorder::create(draft_.filePath, recorderSettings());
    if (recorder_) {
        recorder_->setMeteringEnabled(true);
        // The aliasing constructor shares ownership with the controller while pointing at its
        // delegate base. It needs the controller to be held by a shared_ptr already.
        recorder_->setDelegate(std::shared_ptr<platform::media::AudioRecorderDelegate>(
            shared_from_this(), static_cast<platform::media::AudioRecorderDelegate*>(this)));
        // The time limit ends the recording, not the press: the flag, the overlay and the draft
        // stay as they are until the finger is lifted.
        if (recorder_->prepareToRecord()) (void)recorder_->recordForDuration(kMaxRecordSeconds);
    }
    // Marks a press in progress. Releasing, cancelling and switching overlays all test this flag,
    // so a stray touch event without a press neither sends nor deletes.
    recorderFlag_ = true;
    // An earlier repeating timer has to be invalidated before its handle is overwritten, or
    // nothing here could stop it any more.
    stopMeter();
    // The repeating timer holds the controller weakly, so it does not keep a closed screen alive;
    // a tick after that does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    timer_ = platform::Timer::scheduled(
        std::chrono::duration_cast<platform::Duration>(
            std::chrono::duration<double>(kMeterInterval)),
        true, [weak](platform::Timer&) {
            if (auto self = std::static_pointer_cast<MsgSendViewController>(weak.lock())) {
                self->detectionVoice();
            }
        });
}

bool MsgSendViewController::metering() const {
    return timer_ && timer_->isValid();
}

// Can be called when no timer runs, which lets beginRecord, stopRecord and dropRecording call it
// without checking.
void MsgSendViewController::stopMeter() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// Runs on each timer tick. The level view exists only once initVoiceTipView has built the overlay,
// and the meters must be refreshed before the peak is read, otherwise the picture would show an
// old level.
void MsgSendViewController::detectionVoice() {
    if (!recorder_ || !voiceLevelImageView_) return;
    recorder_->updateMeters();
    const int level = meterLevel(recorder_->peakPowerForChannel(0));
    voiceLevelImageView_->setImage(
        platform::media::Image::named("voice_rcd_amp" + std::to_string(level) + ".png"));
}

void MsgSendViewController::stopRecord(Object* /*sender*/) {
    if (recorderFlag_) {
        // The recorder is stopped before the send so that the file is finished by the time it is
        // read.
        if (recorder_) recorder_->stop();
        removeTipView();
        voiceButton_->setTitle(kVoiceIdleTitle);
        // The recording borrows the composing state; one the send refuses gives it back (an
        // attached picture and the typed text stay for the next send).
        Composing composing = keepComposing();
        // The kept state was taken while the draft pointed at the recording. Without this line a
        // refused send would restore that path, and the voice file would stay attached to the next
        // message.
        composing.draft.filePath.clear();
        draft_.fileType = 1;
        stopMeter();
        // A voice message goes out without the typed text. The text is already in the kept state,
        // so a refusal can bring it back.
        msgContentText_->setText("");
        if (!sendComposing()) restoreComposing(composing);
        msgsend::click("停止录音后发送");
    }
    recorderFlag_ = false;
}

void MsgSendViewController::cancelRecord(Object* /*sender*/) {
    msgsend::click("取消录音");
    dropRecording();
}

void MsgSendViewController::dropRecording() {
    // Overlays go away even when no recording runs; the rest happens only for a press in progress.
    removeTipView();
    if (recorderFlag_) {
        voiceButton_->setTitle(kVoiceIdleTitle);
        msgsend::centredToast(kCancelledToast);
        stopMeter();
        if (recorder_) {
            (void)recorder_->deleteRecording();
            recorder_->stop();
        }
        // A recorder that stopped at its time limit has written its file already.
        std::error_code error;
        // The error code overload keeps a file that is already gone from raising an exception.
        if (!draft_.filePath.empty()) std::filesystem::remove(draft_.filePath, error);
        // An emptied path keeps the draft from naming a file that has just been deleted.
        draft_.filePath.clear();
    }
    recorderFlag_ = false;
}

// Swaps the overlays only; the recorder and the meter timer carry on, so sliding the finger back
// can still lead to a send.
void MsgSendViewController::showCancelTip(Object* /*sender*/) {
    if (!recorderFlag_) return;
    if (!cancelTipView_) initCancelTipView();
    if (voiceTipView_) voiceTipView_->removeFromSuperview();
    view()->addSubview(cancelTipView_);
}

// The way back from showCancelTip: the recording was never interrupted, so only the overlay
// changes.
void MsgSendViewController::showVoiceTip(Object* /*sender*/) {
    if (!recorderFlag_) return;
    if (!voiceTipView_) initVoiceTipView();
    if (cancelTipView_) cancelTipView_->removeFromSuperview();
    view()->addSubview(voiceTipView_);
}

void MsgSendViewController::removeTipView() {
    if (voiceTipView_) voiceTipView_->removeFromSuperview();
    if (cancelTipView_) cancelTipView_->removeFromSuperview();
}

void MsgSendViewController::initVoiceTipView() {
    // All sizes follow from half the screen width. The labels take about 30 points at the top and
    // at the bottom, leaving S - 60 for the pictures. On a screen 320 wide, S is 160 and w about
    // 67: the hint spans 10 to 77 and the level picture 90 to 157.
    const double S = Screen::mainScreen().bounds().size.width / 2;
    voiceTipView_ = overlayBox(*view(), S);
    voiceTipView_->addSubview(overlayLabel({0, 2, S, 30}, "松开发送", 22));
    voiceTipView_->addSubview(overlayLabel({0, S - 30, S, 30}, "手指上滑，取消发送", 15));
    const double w = 2 * (S - 60) / 3;
    auto hint = std::make_shared<ImageView>(Rect{10, 30, w, S - 60});
    hint->setContentMode(ContentMode::ScaleAspectFit);
    hint->setImage(platform::media::Image::named("voice_rcd_hint.png"));
    voiceTipView_->addSubview(hint);
    // Kept as a member because detectionVoice replaces its picture on every tick.
    voiceLevelImageView_ = std::make_shared<ImageView>(Rect{S / 2 + 10, 30, w, S - 60});
    voiceLevelImageView_->setImage(platform::media::Image::named("voice_rcd_amp1.png"));
    voiceTipView_->addSubview(voiceLevelImageView_);
}

void MsgSendViewController::initCancelTipView() {
    const double S = Screen::mainScreen().bounds().size.width / 2;
    cancelTipView_ = overlayBox(*view(), S);
    cancelTipView_->addSubview(overlayLabel({0, S - 30, S, 30}, "松开手指，取消发送", 15));
    auto image = std::make_shared<ImageView>(Rect{10, 30, S, S - 60});
    image->setImage(platform::media::Image::named("voice_rcd_cancel.png"));
    cancelTipView_->addSubview(image);
}

void MsgSendViewController::audioRecorderDidFinishRecording(platform::media::AudioRecorder&, bool) {
    // The release sends what was recorded; a recording that reached its limit waits for it.
}

// --- playback ------------------------------------------------------------------------------------

void MsgSendViewController::playRecorder(Control* sender) {
    if (!sender) return;
    // The tag carries the row index. The list may have changed since the cell was made, hence the
    // range check.
    const long row = sender->tag();
    if (row < 0 || static_cast<size_t>(row) >= msgInfoArray_.size()) return;
    const Value record = msgInfoArray_[static_cast<size_t>(row)].record(rowsGroupId_);
    const int64_t msgId = numberOf(record, "msgId");
    // A tap on the message being played only stops it; a tap on another one stops the first and
    // goes on to play the second. The comparison uses the message id because row numbers shift
    // when the list changes.
    if (playingMsgId_) {
        const bool same = *playingMsgId_ == msgId;
        stopPlaying();
        if (same) return;
    }
    // Rows with data source 2 carry a local path in filePath and are played directly, without the
    // index or a download.
    if (numberOf(record, "dataSource") == 2) {
        playFile(textOf(record, "filePath"), row, msgId);
        return;
    }
    const int64_t fileId = numberOf(record, "fileId");
    if (fileId > 0) {
        // A file indexed by an earlier download is played from disk, which spares a second
        // request.
        if (const auto kept = MsgFileDB::msgFileDBInstance().getMsgFileWithFid(fileId)) {
            msgsend::click("获取本地语音文件");
            playFile(textOf(*kept, "filePath"), row, msgId);
            return;
        }
    }
    // One download per message: a tap while it runs waits for it.
    if (voiceDownloads_.count(msgId)) return;
    msgsend::click("获取服务器语音文件");
    downloadVoice(record, row, sender);
}

void MsgSendViewController::downloadVoice(const Value& row, long /*rowIndex*/, Control* control) {
    const std::string url = textOf(row, "filePath");
    const int64_t fileId = numberOf(row, "fileId");
    const int64_t msgId = numberOf(row, "msgId");
    // Only web addresses are fetched: a row never makes the client read one of its own files.
    if (!isWebAddress(url)) {
        msgsend::centredToast(kVoiceDownloadFailedToast);
        return;
    }
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    const Rect bounds = control->bounds();
    spinner->setFrame({(bounds.size.width - 20) / 2, (bounds.size.height - 20) / 2, 20, 20});
    control->addSubview(spinner);
    spinner->startAnimating();

    const std::string folder = downloadedVoiceDirectory();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // File id 42 is stored as 42.mp4. Without a file id, message 7 becomes unkept-7.mp4; the
    // prefix stops a message id from landing on the name of an equal file id.
    const std::string path = fileId > 0 ? folder + std::to_string(fileId) + ".mp4"
                                        : folder + "unkept-" + std::to_string(msgId) + ".mp4";
    // Entered before the request is sent, so the completion finds the mark to erase however early
    // it runs.
    voiceDownloads_.insert(msgId);
    auto request = platform::net::Request::get(url);
    request.timeout = kVoiceDownloadTimeout;
    request.maxBodyBytes = kMaxVoiceBytes;
    // The request holds the controller strongly, so the reply can still be stored and indexed
    // after the screen closes. The spinner is held weakly, since its cell may be gone by then.
    auto self = std::static_pointer_cast<MsgSendViewController>(shared_from_this());
    std::weak_ptr<ActivityIndicatorView> weakSpinner = spinner;
    platform::net::HttpClient::shared().send(
        std::move(request),
        [self, weakSpinner, fileId, msgId, path](const platform::net::Response& response) {
            if (auto s = weakSpinner.lock()) {
                s->stopAnimating();
                s->removeFromSuperview();
            }
            self->voiceDownloaded(fileId, msgId, path, response);
        });
}

void MsgSendViewController::voiceDownloaded(int64_t fileId, int64_t msgId, const std::string& path,
                                            const platform::net::Response& response) {
    // Erased ahead of the checks so that every outcome, failures included, lets the message be
    // tapped again.
    voiceDownloads_.erase(msgId);
    // A successful status with an empty body counts as a failure; it would otherwise be indexed as
    // a playable file.
    const bool ok = response.succeeded() && response.statusCode >= 200 &&
                    response.statusCode < 300 && !response.body.empty();
    // Written under a passing name and renamed, so the index never names half a file.
    const std::string partial = path + ".part";
    bool stored = false;
    if (ok) {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
        // Closing flushes the last bytes, so the stream test below also catches a write that fails
        // only at the end, as on a full disk.
        out.close();
        std::error_code error;
        if (out) std::filesystem::rename(partial, path, error);
        stored = out && !error;
        // Runs after the result has been computed, so reusing the error variable does not affect
        // it. Failed writes leave no partial file behind.
        if (!stored) std::filesystem::remove(partial, error);
    }
    if (!stored) {
        msgsend::centredToast(kVoiceDownloadFailedToast);
        return;
    }
    if (fileId > 0)
        (void)MsgFileDB::msgFileDBInstance().insertOrUpdateMsgFileDBWithFid(fileId, path);
    // The row is looked up again by message id because rows may have been added or removed during
    // the download; -1 means the message is no longer listed.
    long row = -1;
    for (size_t i = 0; i < msgInfoArray_.size(); ++i) {
        if (msgInfoArray_[i].msgId == msgId) row = static_cast<long>(i);
    }
    // Starts only if the screen is visible and nothing else plays. Otherwise a file with an id
    // simply waits in the index for the next tap.
    if (row >= 0 && !playingMsgId_ && isVisible()) playFile(path, row, msgId);
    if (fileId <= 0) {
        // Played from memory; an id the index cannot hold keeps no file either.
        std::error_code error;
        std::filesystem::remove(path, error);
    }
}

void MsgSendViewController::playFile(const std::string& path, long row, int64_t msgId) {
    auto player = platform::media::AudioPlayer::create(path);
    if (!player) return;
    player->setDelegate(std::shared_ptr<platform::media::AudioPlayerDelegate>(
        shared_from_this(), static_cast<platform::media::AudioPlayerDelegate*>(this)));
    // The members change only after preparation succeeds, so a file that cannot be played leaves
    // no message marked as playing.
    if (!player->prepareToPlay()) return;
    player_ = std::move(player);
    playAudioIndex_ = row;
    // Set before the animation starts, because startPlayAnimation finds its icon through this id.
    playingMsgId_ = msgId;
    (void)player_->play();
    startPlayAnimation();
}

// The id is cleared last: stopPlayAnimation needs it to find the icon, which would otherwise keep
// moving.
void MsgSendViewController::stopPlaying() {
    if (player_) player_->stop();
    stopPlayAnimation();
    playingMsgId_.reset();
}

// Finds the icon through the message id instead of a remembered view, since cells come and go
// while scrolling. Returns null if the message is gone, is not a voice message or has no cell at
// the moment; callers then skip the animation while the sound plays on.
std::shared_ptr<ImageView> MsgSendViewController::voiceIconOf(int64_t msgId, bool& received) {
    for (size_t i = 0; i < msgInfoArray_.size(); ++i) {
        const MsgRow& shown = msgInfoArray_[i];
        if (shown.msgId != msgId) continue;
        if (shown.fileType != 1) return nullptr;
        // Message flag 2 selects the received icon set. The output is written only for a voice
        // row, so callers start it as false.
        received = shown.msgFlag == 2;
        auto cell = tableview_->cellForRowAtIndexPath({0, static_cast<long>(i)});
        if (!cell) return nullptr;
        cell->layoutIfNeeded();
        return cell->viewWithTag<ImageView>(MsgCell::kVoiceIconTag);
    }
    return nullptr;
}

void MsgSendViewController::startPlayAnimation() {
    if (!playingMsgId_) return;
    bool received = false;
    auto icon = voiceIconOf(*playingMsgId_, received);
    if (!icon) return;
    // A received message cycles through icon_voice_receive_1 to icon_voice_receive_3, a sent one
    // through the matching send pictures. One cycle lasts a second, and the repeat count of 0
    // means it runs until stopPlayAnimation.
    const std::string stem = received ? "icon_voice_receive_" : "icon_voice_send_";
    std::vector<platform::media::ImagePtr> frames;
    for (int i = 1; i <= 3; ++i)
        frames.push_back(platform::media::Image::named(stem + std::to_string(i)));
    icon->setAnimationImages(std::move(frames));
    icon->setAnimationDuration(1);
    icon->setAnimationRepeatCount(0);
    icon->startAnimating();
}

void MsgSendViewController::stopPlayAnimation() {
    if (!playingMsgId_) return;
    bool received = false;
    auto icon = voiceIconOf(*playingMsgId_, received);
    if (!icon) return;
    // Stopping alone does not choose the resting picture, so the still icon for the message's side
    // is set as well.
    icon->stopAnimating();
    icon->setImage(platform::media::Image::named(received ? "icon_voice_receive_normal"
                                                          : "icon_voice_send_normal"));
}

void MsgSendViewController::audioPlayerDidFinishPlaying(platform::media::AudioPlayer& /*player*/,
                                                        bool /*successfully*/) {
    // Same order as in stopPlaying, without stopping a player that has already ended. With the id
    // cleared, the next tap on this message plays it again instead of counting as a stop.
    stopPlayAnimation();
    playingMsgId_.reset();
}
