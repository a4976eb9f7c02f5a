#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::net {
struct Response;
}
class RequestRunLog;

// One download of the current identity's contact directory: the reply's units go to the
// directory store (PremissionUnitDB), which replaces its content with them, and the outcome is
// posted as DealContactAfterNotification with the fetch status as its object. Every download
// posts exactly once. A reply that arrives after the identity changed is not written (status 4):
// the directory is only ever stored under the identity it was asked for.
//
// Made anew for each download (create()); the pending request keeps it alive. Main thread.
class DealContact : public std::enable_shared_from_this<DealContact> {
  public:
    // Fetch statuses. Failed also covers a directory the store did not take.
    static constexpr int64_t kFailed = 0;
    static constexpr int64_t kEmpty = 3;
    static constexpr int64_t kRefused = 4;
    static constexpr int64_t kStored = 5;

    static inline const std::string kNotificationName = "DealContactAfterNotification";
    static inline const std::string kPageId = "deal_contact.view";
    static inline const std::string kRequestName = "获取联系人";
    static inline const std::string kPath = "/bekt/android/message/getUnitList.action";
    // The record of a directory that the store did not take.
    static inline const std::string kNotStored = "error=保存联系人失败";
    static inline const std::string kSaveFailed = "Save Data Failed";

    static std::shared_ptr<DealContact> create();

    // Starts the download and returns; the outcome arrives as the notification.
    void dealContact();

    int64_t flag() const { return flag_; }
    void setFlag(int64_t flag) { flag_ = flag; }

    // The unit data elements of a reply's unit list for `userType`; nothing when a unit, a
    // member list or a member has another shape than the service's.
    static std::optional<platform::Value> unitDataElements(const platform::Value& unitList,
                                                           const std::string& userType);

    DealContact(const DealContact&) = delete;
    DealContact& operator=(const DealContact&) = delete;

  private:
    DealContact() = default;
    void replied(const std::string& webId, const platform::net::Response& response,
                 const RequestRunLog& runLog);
    void post();

    int64_t flag_ = kFailed;
};
