#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/RequestRunLog.h"

// One fetch of the contact-data key from the messaging service. Made by ZamAESUtil::checkRefresh;
// it lives, held by its request, until the reply has been handled. The outcome is posted as
// "DealAESAfterNotification" with `flag` (1 stored, 0 not) as its object.
class GetAES : public std::enable_shared_from_this<GetAES> {
  public:
    static inline const std::string kNotificationName = "DealAESAfterNotification";
    static inline const std::string kPath = "/bekt/android/getper.action";
    static inline const std::string kPageId = "getAES.task";
    static inline const std::string kRequestName = "获取AES";

    static std::shared_ptr<GetAES> create();

    // Sends the request (POST without fields, UTF-8, 5 s, login cookies) and returns at once.
    void refresh();

    int64_t flag() const { return flag_; }
    void setFlag(int64_t flag) { flag_ = flag; }

  private:
    GetAES() = default;
    void requestDone(const RequestRunLog& runLog, const RequestRunLog::Reply& reply);
    void post() const;

    int64_t flag_ = 0;
};
