#include "core/InternetUtil.h"

#include "core/ClientLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"

namespace {

int32_t storedStatus() {
    // Kept as a signed 32-bit number, as the platform's integer default held it.
    return static_cast<int32_t>(
        platform::UserDefaults::standard().integer(InternetUtil::kStatusKey));
}

}  // namespace

InternetUtil::InternetUtil() = default;

InternetUtil::~InternetUtil() {
    if (reachability_) reachability_->stopNotifier();
}

void InternetUtil::setupAndMonitorConnectionStatus() {
    reachability_ = platform::net::Reachability::reachabilityForInternetConnection();
    updateConnectionStatus(*reachability_);
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::net::kReachabilityChangedNotification, reachability_.get(),
        [this](const platform::Notification& notification) { reachabilityChanged(notification); });
    reachability_->startNotifier();
}

void InternetUtil::reachabilityChanged(const platform::Notification& notification) {
    if (!reachability_ || notification.sender != reachability_.get()) return;
    updateConnectionStatus(*reachability_);
    // Any reachable state, a switch between Wi-Fi and cellular included, may mean a new address.
    if (storedStatus() != 0) ClientLog::shared().getPublicIpFromServer();
}

void InternetUtil::updateConnectionStatus(platform::net::Reachability& reachability) {
    platform::UserDefaults::standard().setInteger(
        kStatusKey, static_cast<int32_t>(reachability.currentReachabilityStatus()));
}

bool InternetUtil::checkInterenetConnection() {
    return storedStatus() != 0;
}

int32_t InternetUtil::getNetWorkType() {
    // Stored 0 none, 1 cellular, 2 Wi-Fi; kinds 0 none, 1 Wi-Fi, 2 cellular.
    static constexpr int32_t kKinds[] = {0, 2, 1};
    const auto stored = static_cast<uint32_t>(storedStatus());
    return stored < 3 ? kKinds[stored] : 0;
}
