/*
 * Keeps one simulated network state for the whole process and tells started monitors when it
 * changes. A status set by hand wins; without one, the state is worked out from the device facts
 * at each call. Monitors hold no state of their own: they are entries in a shared list, guarded by
 * the same mutex as the status. A change copies that list under the lock and then posts one task
 * per monitor to the main loop.
 */
#include "platform/net/Reachability.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace platform::net {

namespace {

struct Network {
    std::mutex mutex;
    std::optional<NetworkStatus> set;  // nothing: follow the settings
    // The raw pointer only identifies the entry and is not followed. It still matches in the
    // destructor, when the weak pointer has already expired.
    std::vector<std::pair<const Reachability*, std::weak_ptr<Reachability>>> notifying;
};

Network& network() {
    static Network n;
    return n;
}

NetworkStatus fromSettings() {
    const auto& device = DeviceFacts::current();
    // Wi-Fi is asked first, so it wins when both names are present. An empty name counts as none.
    if (device.wifiName && !device.wifiName->empty()) return NetworkStatus::ReachableViaWiFi;
    if (device.carrier && !device.carrier->empty()) return NetworkStatus::ReachableViaWWAN;
    return NetworkStatus::NotReachable;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::shared_ptr<Reachability>(new Reachability());
}

Reachability::~Reachability() {
    // Removes the entry, so a later monitor at the same address is not taken for this one.
    stopNotifier();
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    return networkStatus();
}

bool Reachability::startNotifier() {
    auto& n = network();
    std::lock_guard lock(n.mutex);
    // A second start adds no second entry, so a change is announced once per monitor.
    const bool running = std::any_of(n.notifying.begin(), n.notifying.end(),
                                     [this](const auto& entry) { return entry.first == this; });
    if (!running) n.notifying.emplace_back(this, weak_from_this());
    return true;
}

void Reachability::stopNotifier() {
    auto& n = network();
    std::lock_guard lock(n.mutex);
    std::erase_if(n.notifying, [this](const auto& entry) { return entry.first == this; });
}

bool Reachability::isNotifying() const {
    auto& n = network();
    std::lock_guard lock(n.mutex);
    return std::any_of(n.notifying.begin(), n.notifying.end(),
                       [this](const auto& entry) { return entry.first == this; });
}

NetworkStatus Reachability::networkStatus() {
    auto& n = network();
    {
        std::lock_guard lock(n.mutex);
        if (n.set) return *n.set;
    }
    return fromSettings();
}

void Reachability::setNetworkStatus(NetworkStatus status) {
    auto& n = network();
    // Must come before the lock below, since networkStatus() takes the same non-recursive mutex.
    const NetworkStatus before = networkStatus();
    std::vector<std::weak_ptr<Reachability>> monitors;
    {
        std::lock_guard lock(n.mutex);
        // Stored even when nothing changes: setting Wi-Fi while the settings already give Wi-Fi
        // notifies nobody, but later changes to the settings no longer show.
        n.set = status;
        if (status == before) return;
        for (const auto& entry : n.notifying) monitors.push_back(entry.second);
    }
    for (auto& weak : monitors) {
        // The monitor may be stopped or gone by the time the loop gets here: then nothing is said.
        RunLoop::main().post([weak] {
            auto monitor = weak.lock();
            if (!monitor || !monitor->isNotifying()) return;
            NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, nullptr,
                                                     nullptr, monitor.get());
        });
    }
}

void Reachability::resetNetworkStatus() {
    auto& n = network();
    std::lock_guard lock(n.mutex);
    n.set.reset();
}

}  // namespace platform::net
