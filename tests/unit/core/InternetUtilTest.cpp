/*
 * Drives InternetUtil against a settable Reachability status and checks the three results it
 * produces: an integer stored in the user defaults, the answers of its static queries, and
 * requests for the public address. A status passes through setupAndMonitorConnectionStatus into
 * the defaults, and the queries are expected to follow that stored value. The status outlives a
 * single test, so the fixture resets it on both sides of each one.
 */
#include "core/InternetUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "support/ClientTest.h"

namespace {

using platform::net::NetworkStatus;
using platform::net::Reachability;
using namespace std::chrono_literals;

const std::string kPublicIpPath = "/util/json/ip";

class InternetUtilTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        Reachability::resetNetworkStatus();
    }
    void TearDown() override {
        Reachability::resetNetworkStatus();
        ClientTest::TearDown();
    }
    size_t ipRequests() { return service().requestsTo(kPublicIpPath).size(); }
};

// The stored state and the reported kind number the networks differently: WiFi is stored as 2 but
// reported as 1, WWAN is stored as 1 but reported as 2.
TEST_F(InternetUtilTest, SetupStoresTheStateOfEachNetwork) {
    struct Case {
        NetworkStatus network;
        int64_t stored;
        bool connected;
        int32_t kind;
    };
    const std::vector<Case> cases = {
        {NetworkStatus::ReachableViaWiFi, 2, true, 1},
        {NetworkStatus::ReachableViaWWAN, 1, true, 2},
        {NetworkStatus::NotReachable, 0, false, 0},
    };
    for (const auto& c : cases) {
        // Set before setup runs, so that the row checks the initial read and not a later change
        // notification.
        Reachability::setNetworkStatus(c.network);
        InternetUtil util;
        util.setupAndMonitorConnectionStatus();
        EXPECT_EQ(defaults().integer(InternetUtil::kStatusKey), c.stored);
        EXPECT_EQ(InternetUtil::checkInterenetConnection(), c.connected);
        EXPECT_EQ(InternetUtil::getNetWorkType(), c.kind);
    }
}

// Any stored value but 0 counts as connected, yet only 1 and 2 map to a kind. So 3 gives connected
// with kind 0, and an absent key behaves like 0.
TEST_F(InternetUtilTest, NetworkKindComesFromTheStoredState) {
    struct Case {
        std::optional<int64_t> stored;
        int32_t kind;
        bool connected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0, false},
        {0, 0, false},
        {1, 2, true},
        {2, 1, true},
        {3, 0, true},
        {5, 0, true},
        {-1, 0, true},
    };
    for (const auto& c : cases) {
        if (c.stored) {
            defaults().setInteger(InternetUtil::kStatusKey, *c.stored);
        } else {
            defaults().remove(InternetUtil::kStatusKey);
        }
        // -99 marks the absent key in failure output, as no row stores that number.
        EXPECT_EQ(InternetUtil::getNetWorkType(), c.kind) << c.stored.value_or(-99);
        EXPECT_EQ(InternetUtil::checkInterenetConnection(), c.connected) << c.stored.value_or(-99);
    }
}

TEST_F(InternetUtilTest, ReachableChangesAskForThePublicAddressAndLosingTheNetworkDoesNot) {
    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWiFi);
    InternetUtil util;
    util.setupAndMonitorConnectionStatus();
    // Lets requests caused by setup arrive first, so they fall into the baseline and not into the
    // counts below.
    pump(100ms);
    const size_t before = ipRequests();

    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWWAN);
    ASSERT_TRUE(pumpUntil([&] { return ipRequests() == before + 1; }));
    EXPECT_EQ(defaults().integer(InternetUtil::kStatusKey), 1);
    EXPECT_EQ(InternetUtil::getNetWorkType(), 2);

    Reachability::setNetworkStatus(NetworkStatus::NotReachable);
    // A request that must not come cannot be waited for by condition, so a fixed time has to pass
    // before the count is compared.
    pump(1s);
    EXPECT_EQ(defaults().integer(InternetUtil::kStatusKey), 0);
    EXPECT_FALSE(InternetUtil::checkInterenetConnection());
    EXPECT_EQ(ipRequests(), before + 1);

    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWiFi);
    ASSERT_TRUE(pumpUntil([&] { return ipRequests() == before + 2; }));
    EXPECT_EQ(InternetUtil::getNetWorkType(), 1);
}

TEST_F(InternetUtilTest, AGoneMonitorOwnerStopsListening) {
    Reachability::setNetworkStatus(NetworkStatus::ReachableViaWiFi);
    {
        InternetUtil util;
        util.setupAndMonitorConnectionStatus();
    }
    Reachability::setNetworkStatus(NetworkStatus::NotReachable);
    pump(100ms);
    // Still the 2 written by setup for WiFi; a live listener would have replaced it with 0.
    EXPECT_EQ(defaults().integer(InternetUtil::kStatusKey), 2);
}

}  // namespace
