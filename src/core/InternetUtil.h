#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace platform::net {
class Reachability;
}

// Keeps the network's reachability in the user defaults (`currentReachablityStatus`, the
// monitor's raw state: 0 none, 1 cellular, 2 Wi-Fi) so that any part of the client can ask
// without a monitor of its own. The application delegate makes one at start-up and keeps it;
// everything runs on the main thread.
class InternetUtil {
  public:
    static inline const std::string kStatusKey = "currentReachablityStatus";

    InternetUtil();
    ~InternetUtil();
    InternetUtil(const InternetUtil&) = delete;
    InternetUtil& operator=(const InternetUtil&) = delete;

    // Creates the internet monitor, stores its state, observes its changes and starts it.
    void setupAndMonitorConnectionStatus();
    // A change of the monitor: stores the new state; a reachable one asks the log entity for the
    // public address again.
    void reachabilityChanged(const platform::Notification& notification);
    // Stores the monitor's current state.
    void updateConnectionStatus(platform::net::Reachability& reachability);

    // True when the stored state is not 0.
    static bool checkInterenetConnection();
    // The network kind: 0 none, 1 Wi-Fi, 2 cellular (unknown stored states give 0).
    static int32_t getNetWorkType();

  private:
    std::shared_ptr<platform::net::Reachability> reachability_;
    platform::ObserverToken observer_;
};
