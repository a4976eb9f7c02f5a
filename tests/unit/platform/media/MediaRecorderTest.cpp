/*
 * Checks recording, the MPEG-4 files it writes, reading their duration, playback, and the audio
 * session that permits or forbids them. Recorder and player run on the virtual clock, so pumping
 * the loop makes recorded and played time pass with exact values. Files go to the scratch folder
 * and are read back through the duration reader or a small box walker defined here. Delegates are
 * told through the main loop, so a test must pump before expecting them. The session category
 * decides whether record and play are allowed, so it is set before either is called.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "MediaFixture.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Mpeg4.h"

using namespace std::chrono_literals;
using namespace platform::media;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // test reads them.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The caller must make sure four bytes are there. Each char goes through uint8_t first, because
// where char is signed a byte such as 0xE8 would widen to 0xFFFFFFE8 and spoil the higher bytes.
std::uint32_t be32(const std::string& s, size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) |
           (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// Walks a box tree, checking that every container is exactly filled by its children; answers
// the box types in order, nested ones as "parent/child".
bool walkBoxes(const std::string& s, size_t from, size_t to, const std::string& prefix,
               std::vector<std::string>& types) {
    // Boxes of these types are entered and all others are treated as leaves. stsd is a leaf here
    // because its payload begins with fields of its own and not with a box.
    static const std::set<std::string> containers = {"moov", "trak", "mdia",
                                                     "minf", "dinf", "stbl"};
    size_t at = from;
    while (at < to) {
        // A box header is a 4-byte size and a 4-byte type; checking for 8 bytes keeps be32 and
        // substr inside the range.
        if (at + 8 > to) return false;
        const std::uint32_t size = be32(s, at);
        // The size includes the header, so less than 8 is impossible, and a size of 0 would keep
        // the loop in place forever. The second test stops a box from reaching past its parent.
        // The special sizes 0 and 1 are therefore refused, which is stricter than the format.
        if (size < 8 || at + size > to) return false;
        const std::string type = s.substr(at + 4, 4);
        types.push_back(prefix + type);
        if (containers.count(type) && !walkBoxes(s, at + 8, at + size, prefix + type + "/", types))
            return false;
        at += size;
    }
    return at == to;
}

// The size field counts the 8 header bytes too: box("free", "xx") is 10 bytes long and declares
// 10. The type must have four characters.
std::string box(const std::string& type, const std::string& payload) {
    std::string s;
    const auto size = static_cast<std::uint32_t>(payload.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>((size >> shift) & 0xFF));
    return s + type + payload;
}

class MediaRecorderTest : public mediatest::MediaFixture {
  protected:
    void SetUp() override {
        // The base SetUp resets the audio session, so the category has to be chosen after it or it
        // would be lost.
        MediaFixture::SetUp();
        AudioSession::sharedInstance().setCategory(kAudioSessionCategoryPlayAndRecord);
    }

    std::shared_ptr<AudioRecorder> recorder(const std::string& name) {
        auto r = AudioRecorder::create(file(name), AudioRecorderSettings{});
        // A fatal ASSERT needs a function returning void, so a failed creation is reported here
        // and the test goes on with a null recorder.
        EXPECT_TRUE(r);
        return r;
    }
};

// Keeps one entry for each call, so comparing the whole vector catches missing and repeated calls
// alike.
struct RecordingDelegate : AudioRecorderDelegate {
    std::vector<bool> finished;
    void audioRecorderDidFinishRecording(AudioRecorder&, bool ok) override {
        finished.push_back(ok);
    }
};

TEST_F(MediaRecorderTest, WrittenDurationIsTheRecordedVirtualTimeWithoutPauses) {
    auto r = recorder("a.mp4");
    ASSERT_TRUE(r->record());
    pump(2500ms);
    EXPECT_DOUBLE_EQ(r->currentTime(), 2.5);
    r->pause();
    // Ten paused seconds must add nothing: 2.5 + 1.25 = 3.75 seconds are written.
    pump(10s);
    EXPECT_DOUBLE_EQ(r->currentTime(), 2.5);
    ASSERT_TRUE(r->record());
    pump(1250ms);
    r->stop();
    EXPECT_FALSE(r->isRecording());
    // stop ends the recording and the position goes back to zero; the length is then found in the
    // file.
    EXPECT_DOUBLE_EQ(r->currentTime(), 0);

    auto duration = readMpeg4Duration(file("a.mp4"));
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->timescale, 44100);
    // 3.75 seconds at 44100 units are 165375 whole units, so the exact comparison loses nothing to
    // rounding.
    EXPECT_DOUBLE_EQ(duration->seconds(), 3.75);
    EXPECT_DOUBLE_EQ(URLAsset::URLAssetWithURL("file://" + file("a.mp4")).duration().seconds(),
                     3.75);
}

TEST_F(MediaRecorderTest, WrittenFileIsAWellFormedAudioMovie) {
    auto r = recorder("b.mp4");
    r->record();
    pump(1s);
    r->stop();
    const std::string bytes = readAll(file("b.mp4"));
    std::vector<std::string> types;
    // Passes only if the boxes fill the file to the last byte at every level that the walker
    // enters.
    ASSERT_TRUE(walkBoxes(bytes, 0, bytes.size(), "", types));
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "ftyp");
    for (const char* required : {"moov/mvhd", "moov/trak/tkhd", "moov/trak/mdia/mdhd",
                                 "moov/trak/mdia/hdlr", "moov/trak/mdia/minf/stbl/stsd"})
        EXPECT_NE(std::find(types.begin(), types.end(), required), types.end()) << required;
    // The handler type and the sample format sit inside boxes the walker treats as leaves, so they
    // are searched for in the raw bytes.
    EXPECT_NE(bytes.find("soun"), std::string::npos);
    EXPECT_NE(bytes.find("mp4a"), std::string::npos);
}

TEST_F(MediaRecorderTest, RecordForDurationStopsByItselfAtTheLimit) {
    auto r = recorder("c.mp4");
    auto delegate = std::make_shared<RecordingDelegate>();
    r->setDelegate(delegate);
    ASSERT_TRUE(r->recordForDuration(60));
    // One second before the limit it still records. The next pump runs to 64 seconds, yet the file
    // must hold 60.0, so the recorder stops at its limit and not when the pump ends.
    pump(59s);
    EXPECT_TRUE(r->isRecording());
    pump(5s);
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(delegate->finished, std::vector<bool>{true});
    EXPECT_DOUBLE_EQ(readMpeg4Duration(file("c.mp4"))->seconds(), 60.0);
}

TEST_F(MediaRecorderTest, StopTellsTheDelegateOnTheMainLoopNotInsideTheCall) {
    auto r = recorder("d.mp4");
    auto delegate = std::make_shared<RecordingDelegate>();
    r->setDelegate(delegate);
    r->record();
    r->stop();
    // The call is queued by stop and delivered by the pump, so a caller can finish its own work
    // before the delegate runs.
    EXPECT_TRUE(delegate->finished.empty());
    pump(1ms);
    EXPECT_EQ(delegate->finished, std::vector<bool>{true});
}

TEST_F(MediaRecorderTest, RecordingFailsWhereThePlatformsWould) {
    // No folder: the file cannot be prepared.
    auto lost = AudioRecorder::create(file("missing/x.mp4"), AudioRecorderSettings{});
    // Creating a recorder does not need the folder; the failure shows up when the file is
    // prepared, and record fails with it.
    ASSERT_TRUE(lost);
    EXPECT_FALSE(lost->prepareToRecord());
    EXPECT_FALSE(lost->record());

    // A session that only plays does not record.
    AudioSession::sharedInstance().setCategory(kAudioSessionCategoryPlayback);
    // The category is checked when recording starts, so the recorder itself can still be created
    // under a session that only plays.
    auto r = recorder("e.mp4");
    EXPECT_FALSE(r->record());
    EXPECT_FALSE(r->isRecording());

    // Settings without channels are refused.
    AudioRecorderSettings bad;
    bad.numberOfChannels = 0;
    std::optional<MediaError> error;
    EXPECT_FALSE(AudioRecorder::create(file("f.mp4"), bad, &error));
    EXPECT_TRUE(error);
}

TEST_F(MediaRecorderTest, DeletingWhileRecordingLeavesNoFileAfterStop) {
    auto r = recorder("g.mp4");
    r->record();
    pump(2s);
    // The recording is still running here, so stop must not write the file back after it was
    // deleted.
    EXPECT_TRUE(r->deleteRecording());
    r->stop();
    EXPECT_FALSE(std::filesystem::exists(file("g.mp4")));
}

TEST_F(MediaRecorderTest, MetersReportTheScriptedLevelOnlyWhileRecordingWithMetering) {
    auto r = recorder("h.mp4");
    // The level is set on the class and not on one recorder, and the fixture resets it after the
    // test.
    AudioRecorder::setInputLevel(-20, -6);
    const struct {
        bool metering;
        bool recording;
        float average;
        float peak;
    } cases[] = {
        {true, true, -20, -6},
        {false, true, kSilencePower, kSilencePower},
        {true, false, kSilencePower, kSilencePower},
    };
    // One recorder goes through the cases in order, each building on the last: recording with
    // meters, still recording with metering off, then paused with metering on. Reordering them
    // changes what is tested.
    for (const auto& c : cases) {
        r->setMeteringEnabled(c.metering);
        if (c.recording)
            r->record();
        else
            r->pause();
        r->updateMeters();
        // Average is read on channel 0 and peak on channel 1, so both channels are shown to carry
        // the level.
        EXPECT_FLOAT_EQ(r->averagePowerForChannel(0), c.average);
        EXPECT_FLOAT_EQ(r->peakPowerForChannel(1), c.peak);
    }
    r->setMeteringEnabled(true);
    r->record();
    r->updateMeters();
    // Channels count from 0, so index 2 is the first one that does not exist; it reads as silence.
    EXPECT_FLOAT_EQ(r->peakPowerForChannel(2), kSilencePower) << "only two channels";
    // Both values lie above 0, the loudest level a meter reports, so the peak of 5 is cut to 0.
    AudioRecorder::setInputLevel(12, 5);
    r->updateMeters();
    EXPECT_FLOAT_EQ(r->peakPowerForChannel(0), 0) << "full scale is the top";
}

TEST_F(MediaRecorderTest, DurationReaderRefusesWhatIsNoMovie) {
    const std::string good = audioMpeg4Bytes(4.0);
    // The cut keeps "mvhd" and six payload bytes, which ends before the timescale. The oversized
    // box declares 0xFFFFFFF0 bytes in a string of 13. The zero timescale header is complete, with
    // 20 payload bytes for version, two times, timescale and duration, but turning it into seconds
    // would divide by zero.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a movie at all"},
        {"cut inside the movie header", good.substr(0, good.find("mvhd") + 10)},
        {"movie box without header", box("ftyp", "M4A ") + box("moov", box("free", "xx"))},
        {"box larger than the file", std::string("\xff\xff\xff\xf0", 4) + "moov" + "short"},
        {"zero timescale", box("moov", box("mvhd", std::string(20, '\0')))},
    };
    for (const auto& c : cases) {
        // The same bytes go through the parser, the file reader and the asset. The first two
        // answer nothing, while the asset has no way to say so and reports 0 seconds, just as for
        // a missing file.
        EXPECT_FALSE(parseMpeg4Duration(c.bytes)) << c.what;
        writeAll(file("case.mp4"), c.bytes);
        EXPECT_FALSE(readMpeg4Duration(file("case.mp4"))) << c.what;
        EXPECT_DOUBLE_EQ(URLAsset::URLAssetWithURL(file("case.mp4")).duration().seconds(), 0)
            << c.what;
    }
    EXPECT_DOUBLE_EQ(URLAsset::URLAssetWithURL(file("none.mp4")).duration().seconds(), 0);
    EXPECT_DOUBLE_EQ(parseMpeg4Duration(good)->seconds(), 4.0);
}

TEST_F(MediaRecorderTest, DurationReaderFollowsWideAndOpenEndedBoxes) {
    // A version-1 header (64-bit fields) inside a movie box of 64-bit size, after a media box
    // that runs to the end of the file.
    std::string mvhd(4, '\0');
    // The first payload byte is the version; 1 makes the two times and the duration 8 bytes wide,
    // while the timescale stays at 4.
    mvhd[0] = 1;
    mvhd += std::string(16, '\0');                               // times
    mvhd += std::string("\x00\x00\x03\xe8", 4);                  // timescale 1000
    // 0x1B58 is 7000, and 7000 units at 1000 per second give the 7 seconds expected below. The
    // explicit lengths keep the zero bytes that would end a plain literal.
    mvhd += std::string("\x00\x00\x00\x00\x00\x00\x1b\x58", 8);  // 7000
    const std::string mvhdBox = box("mvhd", mvhd);
    std::string moov;
    // The long header takes 16 bytes: 4 for the short size, 4 for the type and 8 for the long
    // size. The mvhd box is 8 + 32 = 40 bytes, so the total is 56.
    const std::uint64_t size = 16 + mvhdBox.size();
    // A short size of 1 says that the real size follows the type as a 64-bit number.
    moov += std::string("\x00\x00\x00\x01", 4) + "moov";
    for (int shift = 56; shift >= 0; shift -= 8)
        moov.push_back(static_cast<char>((size >> shift) & 0xFF));
    moov += mvhdBox;
    // A size of 0 means the box runs to the end of the file. It has to come last, since anything
    // after it would count as its content.
    const std::string openMdat =
        std::string("\x00\x00\x00\x00", 4) + "mdat" + std::string(100, 'x');
    writeAll(file("wide.mp4"), box("ftyp", "isom") + moov + openMdat);
    auto d = readMpeg4Duration(file("wide.mp4"));
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->seconds(), 7.0);
}

TEST_F(MediaRecorderTest, FileUrlsArePercentDecoded) {
    std::filesystem::create_directories(dir_.path() / "with space");
    // The file on disk has a real space in its folder name, while the URL spells it %20; the
    // duration is found only if the path is decoded.
    ASSERT_TRUE(writeAudioMpeg4(file("with space/v.mp4"), 2.0));
    const std::string url = "file://" + (dir_.path() / "with%20space/v.mp4").string();
    EXPECT_DOUBLE_EQ(URLAsset::URLAssetWithURL(url).duration().seconds(), 2.0);
    // A URL that does not point to a file has no path, which is shown as an empty string.
    EXPECT_EQ(filePathFromURL("http://host/v.mp4"), "");
}

// ---- audio player ----

struct PlayerDelegate : AudioPlayerDelegate {
    std::vector<std::pair<double, bool>> finished;  // virtual seconds since start, success
    // A test that checks times must set this before playing, because finished is measured from it.
    platform::TimePoint start;
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool ok) override {
        finished.emplace_back(
            std::chrono::duration<double>(platform::Clock::currentTime() - start).count(), ok);
    }
};

// Inherits the play-and-record category, under which playing is allowed, and gives the player
// tests a suite name of their own.
class MediaAudioPlayerTest : public MediaRecorderTest {};

TEST_F(MediaAudioPlayerTest, PlaysToTheEndOnTheVirtualClockAndTellsTheDelegateOnce) {
    ASSERT_TRUE(writeAudioMpeg4(file("v.mp4"), 3.0));
    std::optional<MediaError> error;
    auto player = AudioPlayer::create(file("v.mp4"), &error);
    ASSERT_TRUE(player);
    EXPECT_FALSE(error);
    EXPECT_DOUBLE_EQ(player->duration(), 3.0);
    auto delegate = std::make_shared<PlayerDelegate>();
    delegate->start = clock_->now();
    player->setDelegate(delegate);
    ASSERT_TRUE(player->prepareToPlay());
    ASSERT_TRUE(player->play());
    pump(1s);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.0);
    player->pause();
    // The pause lasts 5 seconds after 1 second of sound, with 2 seconds left to play. The delegate
    // must therefore hear of the end at 1 + 5 + 2 = 8.0, although the last pump runs on for 10
    // seconds.
    pump(5s);
    EXPECT_TRUE(delegate->finished.empty());
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.0);
    player->play();
    pump(10s);
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate->finished[0].first, 8.0);
    EXPECT_TRUE(delegate->finished[0].second);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(MediaAudioPlayerTest, StopAndDroppedPlayersTellNobody) {
    ASSERT_TRUE(writeAudioMpeg4(file("v.mp4"), 2.0));
    auto delegate = std::make_shared<PlayerDelegate>();
    auto stopped = AudioPlayer::create(file("v.mp4"));
    stopped->setDelegate(delegate);
    stopped->play();
    pump(500ms);
    // Stopping early is not finishing, so no call may follow, even once the 2 seconds would have
    // run out.
    stopped->stop();
    auto dropped = AudioPlayer::create(file("v.mp4"));
    dropped->setDelegate(delegate);
    dropped->play();
    // Releases the last reference while the player is playing, so anything still scheduled for it
    // must not reach the delegate.
    dropped.reset();
    auto orphan = AudioPlayer::create(file("v.mp4"));
    {
        // Destroyed at the end of this block, since the player does not keep it alive. The orphan
        // player must still run to its end and stop without a delegate.
        auto shortLived = std::make_shared<PlayerDelegate>();
        orphan->setDelegate(shortLived);
    }
    orphan->play();
    pump(5s);
    EXPECT_TRUE(delegate->finished.empty());
    EXPECT_FALSE(orphan->isPlaying());
}

TEST_F(MediaAudioPlayerTest, MissingOrUnreadableFilesGiveAnError) {
    writeAll(file("text.mp4"), "not audio");
    for (const std::string& url :
         {file("none.mp4"), file("text.mp4"), std::string("http://host/a.mp4")}) {
        // Declared afresh for each address, so an error left by the previous one cannot satisfy
        // the check.
        std::optional<MediaError> error;
        EXPECT_FALSE(AudioPlayer::create(url, &error)) << url;
        ASSERT_TRUE(error) << url;
        EXPECT_EQ(error->code, 2003334207);
    }
}

TEST_F(MediaAudioPlayerTest, PlaysAgainFromTheStartAndNotUnderARecordOnlySession) {
    ASSERT_TRUE(writeAudioMpeg4(file("v.mp4"), 1.0));
    auto player = AudioPlayer::create(file("v.mp4"));
    player->play();
    pump(2s);
    // The file lasts 1 second, so a pump of 2 runs past the end and the position returns to the
    // start.
    EXPECT_DOUBLE_EQ(player->currentTime(), 0);
    player->setCurrentTime(0.75);
    player->play();
    pump(100ms);
    // Starts at 0.75 and plays 0.1 more, which stays short of the 1-second end. The tolerance
    // allows for decimal fractions that binary numbers cannot hold exactly.
    EXPECT_NEAR(player->currentTime(), 0.85, 1e-9);
    player->stop();
    // Play looks at the category each time it is called, so a player created under another
    // category is refused here too.
    AudioSession::sharedInstance().setCategory(kAudioSessionCategoryRecord);
    EXPECT_FALSE(player->play());
}

// Runs without the fixture, so it resets the shared session itself, before and after, to keep
// other tests apart from it.
TEST(MediaAudioSessionTest, RecordsChangesAndRefusesUnknownCategories) {
    auto& session = AudioSession::sharedInstance();
    session.reset();
    std::optional<MediaError> error;
    EXPECT_FALSE(session.setCategory("AVAudioSessionCategoryLoud", &error));
    EXPECT_TRUE(error);
    EXPECT_TRUE(session.setCategory(kAudioSessionCategoryPlayAndRecord, &error));
    // The same variable still held the error of the refused call, so a successful call must clear
    // it.
    EXPECT_FALSE(error);
    EXPECT_EQ(session.currentOutputRoute(), "Receiver");
    session.setOverrideCategoryDefaultToSpeaker(true);
    session.setActive(true);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.currentOutputRoute(), "Speaker");
    // Lists accepted changes in the order they were made; the refused category leaves no entry.
    EXPECT_EQ(session.history(),
              (std::vector<std::string>{"category AVAudioSessionCategoryPlayAndRecord",
                                        "defaultToSpeaker 1", "active 1"}));
    session.reset();
}

}  // namespace
