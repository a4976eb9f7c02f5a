#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// The records of a video: the play-event click records, the position record "videoPlay", the
// watch-time record "videoWatchTime" and the player's run records, built from the play
// parameters of the current video. Empty parameters turn every record into the warning
// "H5传递的视频播放参数为空"; a position that is not a number is written as "0" with its warning.
// Positions are written as whole seconds rounded half to even ("%0.f"). Main thread.
class VemoVideoPlayLog {
  public:
    VemoVideoPlayLog() = delete;

    static inline const std::string kPageId = "videoPlay.view";
    static inline const std::string kClickSource = "视频播放界面";
    static inline const std::string kRequestName = "视频播放";
    static inline const std::string kEmptyParams = "H5传递的视频播放参数为空";

    // "01" for an iPhone, "02" for an iPad, "03" for an iPod touch, else "01".
    static std::string getModelFlagForLog();
    // The model flag, the time in milliseconds without its first two digits, "0." and a random
    // number.
    static std::string newPlayEventId();
    // "%0.f" of the seconds.
    static std::string wholeSeconds(double seconds);
    // The click name of an event type ("2" 播放 ... "11" 回到视频播放界面); "" for another.
    static std::string clickName(const std::string& playType);

    // The click record content, or nothing (after the warning) when the parameters are empty.
    static std::optional<std::string> playLogContent(const platform::Value& params,
                                                     const std::string& eventId, double sTime,
                                                     double eTime, const std::string& playType,
                                                     bool prepared);
    // The click record of the event type with the content, when there is one.
    static void writeClick(const std::string& playType, const std::optional<std::string>& content);
    // The position record; `ended` writes "tid" "0".
    static void writePosition(const platform::Value& params, bool ended, double position,
                              bool prepared);
    // The watch-time content, or nothing (after the warning) when the parameters are empty.
    static std::optional<std::string> watchTimeContent(const platform::Value& params,
                                                       int64_t seconds);
    static void writeWatchTime(const platform::Value& params, int64_t seconds);
    // The run record of a load state 0, 1, 2 or 4; nothing for another value.
    static void writeLoadState(const platform::Value& params, unsigned loadState);
    static void writePlaybackError(const platform::Value& params, double position);

  private:
    static bool isEmpty(const platform::Value& params);
    static void warnEmpty(const std::string& location);
    static void run(const std::string& content, const std::string& location,
                    const std::string& beginTime, const std::string& endTime,
                    const std::string& level);
};
