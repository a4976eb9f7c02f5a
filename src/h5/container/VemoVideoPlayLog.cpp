/*
 * Turns the play parameters of a video into JSON texts and run messages and hands them to ZamLog
 * as click, common or run records. A click record takes two calls: playLogContent builds the text,
 * and its result goes to writeClick, which does nothing without one. The position and watch-time
 * records are built and written in a single call. Nothing is remembered between calls, so the
 * caller keeps the play event id and passes it in again for each event that belongs to the same
 * play.
 */
#include "h5/container/VemoVideoPlayLog.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/GlobalSets.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/UserDefaults.h"

using platform::Value;

namespace {

// Read from the user defaults on each call, so a record carries the value stored at the moment it
// is built.
std::string uid() {
    return StringUtil::checkStringisNull(platform::UserDefaults::standard().object("uid"));
}

// A conversion that yields nothing becomes an empty text, so the optional contents built from this
// are missing only for empty parameters, not for a failed conversion.
std::string json(const Value& object) {
    return GlobalSets::dictToString(object).value_or(std::string());
}

}  // namespace

// Matches by case-sensitive substring, so a model text with a generation after the name still
// matches. The last return gives an unknown model the same flag as an iPhone.
std::string VemoVideoPlayLog::getModelFlagForLog() {
    const std::string& model = Settings::current().device.model;
    if (model.find("iPhone") != std::string::npos) return "01";
    if (model.find("iPad") != std::string::npos) return "02";
    if (model.find("iPod touch") != std::string::npos) return "03";
    return "01";
}

// On an iPhone at 1712345678901 ms with the random number 42 the id is "01" + "12345678901" + "0."
// + "42", that is "01123456789010.42".
std::string VemoVideoPlayLog::newPlayEventId() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        platform::Clock::currentTime().time_since_epoch())
                        .count();
    const std::string millis = std::to_string(static_cast<long long>(ms));
    // The remainder is at most 2147483646, so the cast to int below can't turn negative and put a
    // minus sign into the id.
    const uint32_t random = platform::Random::shared().next32() % 2147483647u;
    // The size test keeps substr(2) within the text when the clock stands so near the epoch that
    // the number has a single digit.
    return getModelFlagForLog() + (millis.size() > 2 ? millis.substr(2) : std::string()) + "0." +
           std::to_string(static_cast<int>(random));
}

// 2.5 gives "2" and 3.5 gives "4". NaN would be printed as a word, not a number, so the callers
// here replace it with 0 first.
std::string VemoVideoPlayLog::wholeSeconds(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%0.f", seconds);
    return buffer;
}

// "4" is among the types without an entry; the comparison is on the whole text, so "1" doesn't
// match "10".
std::string VemoVideoPlayLog::clickName(const std::string& playType) {
    static const std::pair<const char*, const char*> names[] = {
        {"2", "播放"},     {"3", "暂停"},      {"5", "快退"},
        {"6", "快进"},     {"7", "播放完成"},  {"8", "用户点击home键"},
        {"9", "进入全屏"}, {"10", "退出全屏"}, {"11", "回到视频播放界面"},
    };
    for (const auto& [type, name] : names) {
        if (playType == type) return name;
    }
    return std::string();
}

// A null or an array counts as empty too; the type is tested first, so empty() is asked of objects
// only.
bool VemoVideoPlayLog::isEmpty(const Value& params) {
    return !params.is_object() || params.empty();
}

void VemoVideoPlayLog::run(const std::string& content, const std::string& location,
                           const std::string& beginTime, const std::string& endTime,
                           const std::string& level) {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId, content, kRequestName, std::string(),
                                             location, beginTime, endTime, std::string(), level);
}

// The location comes from the caller, so the warning points to the record that found the
// parameters empty and not to this helper.
void VemoVideoPlayLog::warnEmpty(const std::string& location) {
    run(kEmptyParams, location, GlobalSets::getCurrentTime(), GlobalSets::getCurrentTime(),
        "WARNING");
}

// The prepared flag goes only into the warnings, never into the content. Each position is checked
// by itself: with both NaN two warnings are written, and the content still follows with "stime"
// and "ttime" as "0".
std::optional<std::string> VemoVideoPlayLog::playLogContent(const Value& params,
                                                            const std::string& eventId,
                                                            double sTime, double eTime,
                                                            const std::string& playType,
                                                            bool prepared) {
    if (isEmpty(params)) {
        warnEmpty(ZAM_LOCATION());
        return std::nullopt;
    }
    const std::string vid = StringUtil::textOf(params, "vid");
    const std::string preparedFlag = prepared ? "1" : "0";
    if (std::isnan(sTime)) {
        run("视频播放位置错误，sTime=nan, prearedToPlay=" + preparedFlag + ", videoId=" + vid,
            ZAM_LOCATION(), GlobalSets::getCurrentTime(), GlobalSets::getCurrentTime(), "WARNING");
        sTime = 0;
    }
    if (std::isnan(eTime)) {
        run("视频播放位置错误，eTime=nan, prearedToPlay=" + preparedFlag + ", videoId=" + vid,
            ZAM_LOCATION(), GlobalSets::getCurrentTime(), GlobalSets::getCurrentTime(), "WARNING");
        eTime = 0;
    }
    return json(Value{{"cid", StringUtil::textOf(params, "cid")},
                      {"chid", StringUtil::textOf(params, "chid")},
                      {"vid", vid},
                      {"stime", wholeSeconds(sTime)},
                      {"ttime", wholeSeconds(eTime)},
                      {"etype", playType},
                      {"u", eventId}});
}

// An event type that clickName doesn't know is still recorded, under an empty click name.
void VemoVideoPlayLog::writeClick(const std::string& playType,
                                  const std::optional<std::string>& content) {
    if (!content) return;
    ZamLog::LogGetLogEntity().ZamWriteClickLog(clickName(playType), kClickSource, kPageId,
                                               *content);
}

void VemoVideoPlayLog::writePosition(const Value& params, bool ended, double position,
                                     bool prepared) {
    if (isEmpty(params)) {
        warnEmpty(ZAM_LOCATION());
        return;
    }
    // "0" stands unless a usable position replaces it: an ended video leaves it without looking at
    // the position, and a NaN position leaves it after a warning. The record is written in all
    // these cases.
    std::string tid = "0";
    if (!ended) {
        if (std::isnan(position)) {
            run("获取视频播放位置失败：videoId=" + StringUtil::textOf(params, "vid") +
                    ", playTime=nan, prearetoPlay=" + (prepared ? "1" : "0"),
                ZAM_LOCATION(), GlobalSets::getCurrentTime(), GlobalSets::getCurrentTime(),
                "WARNING");
        } else {
            tid = wholeSeconds(position);
        }
    }
    ZamLog::LogGetLogEntity().ZamWriteCommonLog(
        kPageId, std::string("videoPlay"),
        json(Value{{"uid", uid()},
                   {"cid", StringUtil::textOf(params, "cid")},
                   {"chid", StringUtil::textOf(params, "chid")},
                   {"vid", StringUtil::textOf(params, "vid")},
                   {"tid", tid}}));
}

std::optional<std::string> VemoVideoPlayLog::watchTimeContent(const Value& params,
                                                              int64_t seconds) {
    if (isEmpty(params)) {
        warnEmpty(ZAM_LOCATION());
        return std::nullopt;
    }
    return json(Value{{"uid", uid()},
                      {"cid", StringUtil::textOf(params, "cid")},
                      {"chid", StringUtil::textOf(params, "chid")},
                      {"vid", StringUtil::textOf(params, "vid")},
                      {"wt", std::to_string(seconds)}});
}

// The warning for empty parameters has already been written by watchTimeContent, so returning here
// loses no message.
void VemoVideoPlayLog::writeWatchTime(const Value& params, int64_t seconds) {
    const auto content = watchTimeContent(params, seconds);
    if (!content) return;
    ZamLog::LogGetLogEntity().ZamWriteCommonLog(kPageId, std::string("videoWatchTime"), *content);
}

// There is no check for empty parameters here or in writePlaybackError: their run record is
// written anyway, with whatever describeKey gives for "vid".
void VemoVideoPlayLog::writeLoadState(const Value& params, unsigned loadState) {
    const std::string vid = platform::describeKey(params, "vid");
    std::string content;
    std::string level = "INFO";
    switch (loadState) {
        case 0:
            content = "视频处于未知状态状态,videoId=" + vid;
            level = "WARNING";
            break;
        case 1:
            content = "视频处于可以播放的状态MPMovieLoadStatePlayable：videoId=" + vid;
            break;
        case 2:
            content = "视频处于基本缓冲完毕的状态MPMovieLoadStatePlaythroughOK， videoId=" + vid;
            break;
        case 4:
            content = "视频处于缓冲中的状态MPMovieLoadStateStalled：videoId=" + vid;
            level = "WARNING";
            break;
        // Returning before run() keeps other values out of the log; 3, for example, is not split
        // into 1 and 2 but writes nothing.
        default:
            return;
    }
    run(content, ZAM_LOCATION(), GlobalSets::getCurrentTime(), GlobalSets::getCurrentTime(), level);
}

// The play position takes the place of the clock time in both the begin and the end field: an
// error at 12.4 s writes "12" twice. A NaN position becomes "0" without a warning of its own.
void VemoVideoPlayLog::writePlaybackError(const Value& params, double position) {
    const std::string at = wholeSeconds(std::isnan(position) ? 0 : position);
    run("videoId=" + platform::describeKey(params, "vid") +
            ", error=MPMovieFinishReasonPlaybackError",
        ZAM_LOCATION(), at, at, "WARNING");
}
