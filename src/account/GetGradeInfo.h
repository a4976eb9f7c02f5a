#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One fetch of the grade and textbook-edition catalogue from the content host. The request goes
// without cookies: none is sent and none of the reply is stored. A reply is announced by
// DealGradeInfoAfterNotification on the main thread, its object the fetch status; a failed
// connection announces nothing and leaves "refreshGradeInfo" as it was. Main thread.
class GetGradeInfo {
  public:
    static inline const std::string kPath = "/client/gradebv.do";
    static inline const std::string kNotification = "DealGradeInfoAfterNotification";
    static inline const std::string kRefreshFlag = "refreshGradeInfo";
    static inline const std::string kPageId = "gradeinfo.view";
    static inline const std::string kRequestName = "获取年级版本信息";

    // Fetch status: 0 not finished (no connection, or the store failed), 3 no usable entry,
    // 4 reply not JSON, refused, or its "resultList" not a list, 5 stored.
    static constexpr int64_t kNotFinished = 0;
    static constexpr int64_t kEmpty = 3;
    static constexpr int64_t kUnreadable = 4;
    static constexpr int64_t kStored = 5;

    GetGradeInfo();

    // Starts the fetch and returns at once; the reply is handled even when this object is gone.
    void getGradeInfo();

    // Runs, on the main thread, when this fetch ends without the notification (no connection,
    // or the store failed), so that a screen waiting for it can stop waiting.
    void setNotFinishedHandler(std::function<void()> handler) { notFinished_ = std::move(handler); }

    int64_t flag() const { return *flag_; }
    void setFlag(int64_t flag) { *flag_ = flag; }

    static std::string url();

  private:
    std::shared_ptr<int64_t> flag_;
    std::function<void()> notFinished_;
};
