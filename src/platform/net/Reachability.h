#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::net {

// The reachability of the internet as the platform reports it. The numbers are the monitor's raw
// states, which the client stores as they are.
enum class NetworkStatus : int32_t {
    NotReachable = 0,
    ReachableViaWWAN = 1,  // cellular
    ReachableViaWiFi = 2,
};

// Posted on the default notification centre, on the main loop, with the monitor as sender.
inline const std::string kReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

// A monitor of general internet reachability. This machine has no radio to watch: the network
// state is one process-wide value that starts from the settings' device facts (Wi-Fi when they
// name a Wi-Fi network, else cellular when they name a carrier, else none) and that tests and the
// console change with setNetworkStatus. Each change reaches every started monitor as a change
// notification on the main loop. Thread-safe.
class Reachability : public std::enable_shared_from_this<Reachability> {
  public:
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();

    // The state now (read at each call, as the platform reads its flags).
    NetworkStatus currentReachabilityStatus() const;
    // Starts posting change notifications; answers whether the monitor runs.
    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const;

    // The simulated network of this machine.
    static NetworkStatus networkStatus();
    // Changes the network; a real change notifies every started monitor (on the main loop).
    static void setNetworkStatus(NetworkStatus status);
    // Forgets a status that was set and goes back to the one the settings give (no notification).
    static void resetNetworkStatus();

    ~Reachability();

  private:
    Reachability() = default;
};

}  // namespace platform::net
