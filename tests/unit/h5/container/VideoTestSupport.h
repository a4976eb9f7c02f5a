/*
 * Shared ground for the video player tests: a fixture that starts a player on a scripted movie,
 * and readers for the log records it leaves. SetUp clears process-wide movie and alert state,
 * shows a screen and only then starts capturing logs. A test calls start(), drives time with the
 * pump helpers, then reads the counters in the delegate and the captured records.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "h5/container/VemoVideoPlayerController.h"
#include "logging/ZamLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/UI.h"
#include "support/LogCapture.h"
#include "support/ScreenTest.h"

namespace videotest {

// What a run record says: its "co" holds {"content": ...}.
inline std::string runContent(const testsupport::CapturedRecord& r) {
    // Parsed without exceptions: a "co" that is plain text comes back as it stands, and a missing
    // one counts as {} and gives an empty text.
    const platform::Value co = platform::Value::parse(r.text("co").value_or("{}"), nullptr, false);
    return co.is_object() ? co.value("content", "") : r.text("co").value_or("");
}

// What the player tells the page.
struct Delegate : CustomDelegate {
    int playing = 0;
    int ends = 0;
    void playingState() override { ++playing; }
    // Counts each call whatever its argument, so a test sees how often an end was reported but not
    // of which kind.
    void playBackEnd(bool) override { ++ends; }
};

// A player of a scripted movie (60 s by default) shown in a key window, with the records it
// writes.
class PlayerTest : public testsupport::ScreenTest {
  protected:
    // Serves both as the key of the scripted movie and as the "v" parameter, so the two must stay
    // the same address.
    static inline const std::string kVideo = "http://video.example/lesson.mp4";

    void SetUp() override {
        ScreenTest::SetUp();
        platform::media::MoviePlayerController::clearScriptedMovies();
        platform::ui::AlertController::resetHistory();
        defaults().setString("uid", "9001");
        show(std::make_shared<platform::ui::ViewController>());
        log_ = std::make_unique<testsupport::LogCapture>();
    }
    void TearDown() override {
        // Dropped while the capture still runs; the log goes second.
        player_.reset();
        log_.reset();
        platform::media::MoviePlayerController::clearScriptedMovies();
        ScreenTest::TearDown();
    }

    static platform::Value params(platform::Value tid = nullptr) {
        platform::Value p{
            {"v", kVideo}, {"vn", "第一课"}, {"vid", "701"}, {"cid", "7"}, {"chid", "70"}};
        // Without a `tid` the key is left out altogether, rather than sent as null.
        if (!tid.is_null()) p["tid"] = tid;
        return p;
    }

    // A new player started on `p`, playing once `playing` is true (after the 0.5 s load).
    std::shared_ptr<VemoVideoPlayerController> start(const platform::Value& p, double duration = 60,
                                                     bool playing = true) {
        // The script has to be in place before initPlayParams names the address.
        platform::media::MoviePlayerController::setScriptedMovie(
            kVideo, platform::media::ScriptedMovie{duration, 0.5, false});
        player_ = VemoVideoPlayerController::initWithFrame(platform::ui::Rect{0, 0, 320, 180});
        player_->setPlayStateDelegate(delegate_);
        player_->initPlayParams(p);
        if (playing) {
            // EXPECT rather than ASSERT, because ASSERT needs a function that returns void; a test
            // goes on after this failure.
            EXPECT_TRUE(pumpUntil([&] { return player_->isPlaying(); }));
        }
        pump(std::chrono::milliseconds(1));
        return player_;
    }

    std::vector<testsupport::CapturedRecord> clicks() { return log_->records(ZamLog::kClickLog); }
    std::vector<testsupport::CapturedRecord> commons(const std::string& type) {
        std::vector<testsupport::CapturedRecord> out;
        for (auto& r : log_->records(ZamLog::kCommonLog))
            if (r.text("lt") == type) out.push_back(r);
        return out;
    }
    // The content of a record as JSON.
    static platform::Value content(const testsupport::CapturedRecord& r) {
        return platform::Value::parse(r.text("co").value_or("null"));
    }

    std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
    std::shared_ptr<VemoVideoPlayerController> player_;
    std::unique_ptr<testsupport::LogCapture> log_;
};

}  // namespace videotest
