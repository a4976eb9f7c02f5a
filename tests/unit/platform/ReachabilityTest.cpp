/*
 * Checks how the network status is derived from the settings and how changes reach monitors.
 * Setting a status takes effect at once for anyone who asks, while the notification is posted
 * through the main loop and arrives only when a test pumps it. The status belongs to the
 * Reachability class and not to one monitor, so the fixture resets it around each test.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/Settings.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/ClientTest.h"

namespace {

using platform::net::NetworkStatus;
using platform::net::Reachability;
using namespace std::chrono_literals;

class ReachabilityTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        Reachability::resetNetworkStatus();
    }
    // Undone in the reverse order of SetUp: the status first, while the client environment of the
    // base class is still in place.
    void TearDown() override {
        Reachability::resetNetworkStatus();
        ClientTest::TearDown();
    }

    // Counts the change notifications of one monitor.
    platform::ObserverToken count(const Reachability& monitor, std::vector<NetworkStatus>& seen) {
        // Filtered by sender, so only this monitor's notifications count. The callback holds
        // references to both arguments; they must outlive the returned token, which the caller has
        // to keep for the observer to stay registered.
        return platform::NotificationCenter::defaultCenter().addObserver(
            platform::net::kReachabilityChangedNotification, &monitor,
            [&seen, &monitor](const platform::Notification&) {
                // Records the status at the moment of delivery, not at the moment of the change.
                // Two changes without a pump in between would therefore show the later status.
                seen.push_back(monitor.currentReachabilityStatus());
            });
    }
};

TEST_F(ReachabilityTest, StartsFromTheDeviceFactsOfTheSettings) {
    struct Case {
        std::optional<std::string> wifi;
        std::optional<std::string> carrier;
        NetworkStatus expected;
    };
    // A Wi-Fi name wins over a carrier, a carrier alone means the mobile network, and with neither
    // there is no connection.
    const std::vector<Case> cases = {
        {"TivolaLab", "中国移动", NetworkStatus::ReachableViaWiFi},
        {std::nullopt, "中国移动", NetworkStatus::ReachableViaWWAN},
        {"", "中国移动", NetworkStatus::ReachableViaWWAN},
        {std::nullopt, std::nullopt, NetworkStatus::NotReachable},
    };
    for (const auto& c : cases) {
        // Works on a copy of the current settings and installs it, so only the two device facts
        // differ between the cases.
        auto settings = Settings::current();
        settings.device.wifiName = c.wifi;
        settings.device.carrier = c.carrier;
        Settings::install(settings);
        EXPECT_EQ(Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(),
                  c.expected);
    }
}

TEST_F(ReachabilityTest, ChangesReachStartedMonitorsOnTheMainLoop) {
    auto monitor = Reachability::reachabilityForInternetConnection();
    std::vector<NetworkStatus> seen;
    auto token = count(*monitor, seen);
    ASSERT_TRUE(monitor->startNotifier());

    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWWAN);
    // The new status can be read before any notification has gone out.
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::ReachableViaWWAN);
    EXPECT_TRUE(seen.empty());  // not from inside the setter
    pump(10ms);
    EXPECT_EQ(seen, std::vector<NetworkStatus>{NetworkStatus::ReachableViaWWAN});

    // Setting the state it already has is no change.
    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWWAN);
    pump(10ms);
    EXPECT_EQ(seen.size(), 1u);

    Reachability::setNetworkStatus(NetworkStatus::NotReachable);
    pump(10ms);
    EXPECT_EQ(seen.back(), NetworkStatus::NotReachable);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ReachabilityTest, StoppedAndGoneMonitorsHearNothing) {
    auto stopped = Reachability::reachabilityForInternetConnection();
    std::vector<NetworkStatus> seen;
    auto token = count(*stopped, seen);
    // Started and stopped again before any change; the token stays registered, so silence can only
    // come from the monitor.
    stopped->startNotifier();
    stopped->stopNotifier();
    EXPECT_FALSE(stopped->isNotifying());

    int gone = 0;
    // Has no sender filter and so hears any monitor, including the stopped one. That is needed
    // because the temporary monitor has no address yet to filter by.
    auto goneToken = platform::NotificationCenter::defaultCenter().addObserver(
        platform::net::kReachabilityChangedNotification, nullptr,
        [&gone](const platform::Notification&) { ++gone; });
    {
        auto temporary = Reachability::reachabilityForInternetConnection();
        temporary->startNotifier();
        Reachability::setNetworkStatus(NetworkStatus::NotReachable);
    }  // goes before the loop delivers
    pump(10ms);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(gone, 0);
}

}  // namespace
