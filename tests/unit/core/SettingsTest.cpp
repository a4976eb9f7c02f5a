/*
 * Checks how Settings come from defaults, from JSON text or from a file, how their hosts are
 * redirected to a local service, and how one object is installed for the whole process. Parsing
 * answers either an empty result with a reason, or the defaults overlaid with whatever the text
 * names. Settings::install changes state that Settings::current() and newly built
 * platform::net::Request objects read, so the tests that call it install the defaults again before
 * they end. The file test works in a temporary directory of its own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/Settings.h"
#include "platform/net/HttpRequest.h"

#include <nlohmann/json.hpp>

namespace {

// The lambda takes unsigned char because std::isalnum is undefined for negative values, which a
// plain char may hold. An empty text answers true, as all_of does for an empty range, so the
// caller checks the length separately.
bool isLetterOrDigit(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

TEST(SettingsTest, DefaultsPointEveryFamilyAtTheLocalServiceAndCarryTheKeys) {
    const Settings s = Settings::defaults();
    // Equal sizes together with the loop below show that hosts holds exactly the known families: a
    // missing one would answer "" and an extra one would break the count.
    ASSERT_EQ(s.hosts.size(), kHostFamilies.size());
    for (const auto& family : kHostFamilies) {
        EXPECT_EQ(s.host(family), "http://127.0.0.1:18080") << family;
    }
    // An unknown family is not an error; the look-up answers an empty text.
    EXPECT_EQ(s.host("nonsense"), "");
    EXPECT_EQ(s.contactKeyWrapKey, "Tv4la8Contact2Ky");
    EXPECT_EQ(s.contactKeyWrapIv, "3141592653589793");
    EXPECT_EQ(s.packageDigestSalt.size(), 64u);
    EXPECT_TRUE(isLetterOrDigit(s.packageDigestSalt));
    EXPECT_TRUE(s.bridgeAllowedHosts.empty());
    EXPECT_EQ(s.device.machine, "iPhone7,2");
    EXPECT_FALSE(s.device.isPad());
}

TEST(SettingsTest, AnEmptyObjectGivesTheDefaults) {
    // The error pointer may be left out, as here, when the reason is of no interest.
    auto s = Settings::parse("{}");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->hosts, Settings::defaults().hosts);
    EXPECT_EQ(s->packageDigestSalt, Settings::defaults().packageDigestSalt);
}

TEST(SettingsTest, ValuesInTheFileOverrideTheDefaults) {
    std::string error;
    // Each object names only some of its keys, so both sides are covered: named keys change, while
    // the content host, contactKeyWrapIv and wifiBssid keep their defaults.
    auto s = Settings::parse(R"({
        "hosts": {"login": "https://login.example.com/", "log": "HTTP://10.0.0.2:8080",
                  "event": "http://[::1]:9000"},
        "secrets": {"contactKeyWrapKey": "0123456789abcdef", "packageDigestSalt": "ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss"},
        "device": {"model": "iPad", "idiom": "pad", "screenWidth": 768, "screenHeight": 1024.5,
                   "carrier": null, "wifiName": "Office", "interface": null, "radio": "3G"},
        "bridgeAllowedHosts": ["example.com", "m.example.com"],
        "appStoreId": "987654321"
    })",
                             &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->host("login"), "https://login.example.com");
    EXPECT_EQ(s->host("log"), "http://10.0.0.2:8080");
    EXPECT_EQ(s->host("event"), "http://[::1]:9000");
    EXPECT_EQ(s->host("content"), "http://127.0.0.1:18080");
    EXPECT_EQ(s->contactKeyWrapKey, "0123456789abcdef");
    EXPECT_EQ(s->contactKeyWrapIv, "3141592653589793");
    EXPECT_EQ(s->packageDigestSalt, std::string(64, 's'));
    EXPECT_TRUE(s->device.isPad());
    EXPECT_EQ(s->device.model, "iPad");
    EXPECT_EQ(s->device.screenWidth, 768);
    // 1024.5 has an exact binary form, so comparing with == is reliable here.
    EXPECT_EQ(s->device.screenHeight, 1024.5);
    // A null clears an optional device field, which differs from leaving the key out: carrier ends
    // up empty, while the unnamed wifiBssid keeps its default.
    EXPECT_EQ(s->device.carrier, std::nullopt);
    EXPECT_EQ(s->device.wifiName, "Office");
    EXPECT_EQ(s->device.wifiBssid, "0:11:22:33:44:55");
    EXPECT_EQ(s->device.interfaceAddress, std::nullopt);
    EXPECT_EQ(s->device.radio, "3G");
    // The default differs from the parsed "3G", so the check above cannot pass by accident on an
    // ignored key.
    EXPECT_EQ(Settings::defaults().device.radio, "4G");
    EXPECT_EQ(s->bridgeAllowedHosts, (std::vector<std::string>{"example.com", "m.example.com"}));
    EXPECT_EQ(s->appStoreId, "987654321");
    EXPECT_FALSE(Settings::defaults().appStoreId.empty());
}

// One text that parse must refuse. The fragment is searched for inside the reason, so a short one
// such as "hosts.login" fixes only which key is blamed, while a longer one fixes the wording too.
struct BadCase {
    std::string text;
    std::string mentions;  // part of the reason
};

TEST(SettingsTest, BadFilesAreRejectedWithAReason) {
    // Each text has a single fault, so the reason can only concern that one. A host URL must be a
    // scheme, a host and an optional port: a path, a query, user information, an empty port, port
    // 0 and port 70000 (above 65535) are refused. Numeric limits are probed at their edges: key
    // lengths 15 and 17 lie on either side of 16, and 1048575 is one below the smallest
    // logFolderBytes.
    const std::vector<BadCase> cases = {
        {"", "not valid JSON"},
        {"{\"hosts\": ", "not valid JSON"},
        {"[]", "not a JSON object"},
        {R"({"hosts": []})", "hosts: expected an object"},
        {R"({"hosts": {"chat": "http://a"}})", "unknown host family \"chat\""},
        {R"({"hosts": {"login": 5}})", "hosts.login: expected a URL text, found a number"},
        {R"({"hosts": {"login": "ftp://a.example.com"}})", "hosts.login"},
        {R"({"hosts": {"login": "http://a.example.com/api"}})", "hosts.login"},
        {R"({"hosts": {"login": "http://a.example.com?x=1"}})", "hosts.login"},
        {R"({"hosts": {"login": "http://user@a.example.com"}})", "hosts.login"},
        {R"({"hosts": {"login": "http://"}})", "hosts.login"},
        {R"({"hosts": {"login": "http://a:0"}})", "hosts.login"},
        {R"({"hosts": {"login": "http://a:70000"}})", "hosts.login"},
        {R"({"hosts": {"login": "http://a:"}})", "hosts.login"},
        {R"({"hosts": {"login": "a.example.com"}})", "hosts.login"},
        {R"({"secrets": {"contactKeyWrapKey": 1}})", "secrets.contactKeyWrapKey: expected a text"},
        {R"({"secrets": {"salt": "x"}})", "secrets: unknown key \"salt\""},
        {R"({"secrets": {"contactKeyWrapKey": "0123456789abcde"}})",
         "secrets.contactKeyWrapKey: expected 16 characters, found 15"},
        {R"({"secrets": {"contactKeyWrapIv": "31415926535897930"}})",
         "secrets.contactKeyWrapIv: expected 16 characters, found 17"},
        {R"({"secrets": {"packageDigestSalt": "salt"}})",
         "secrets.packageDigestSalt: expected 64 characters, found 4"},
        {R"({"host": {"login": "http://a"}})", "settings: unknown key \"host\""},
        {R"({"device": {"screenWidth": "375"}})", "device.screenWidth: expected a number"},
        {R"({"device": {"screenWidth": 0}})", "device.screenWidth"},
        {R"({"device": {"model": null}})", "device.model: expected a text, found null"},
        {R"({"device": {"carrier": 5}})", "device.carrier: expected a text or null"},
        {R"({"device": {"idiom": "tablet"}})", "device.idiom"},
        {R"({"device": {"radio": 4}})", "device.radio: expected a text"},
        {R"({"device": {"colour": "red"}})", "device: unknown key \"colour\""},
        {R"({"bridgeAllowedHosts": "example.com"})", "bridgeAllowedHosts: expected an array"},
        {R"({"bridgeAllowedHosts": ["a", 2]})", "bridgeAllowedHosts[1]"},
        {R"({"bridgeAllowedHosts": [""]})", "bridgeAllowedHosts[0]: empty host"},
        {R"({"limits": {"packageEntries": 0}})", "limits.packageEntries"},
        {R"({"limits": {"packageEntries": -5}})", "limits.packageEntries"},
        {R"({"limits": {"packageDownloadBytes": "1"}})", "limits.packageDownloadBytes"},
        {R"({"limits": {"packageFiles": 5}})", "limits: unknown key \"packageFiles\""},
        {R"({"limits": {"logFolderBytes": 0}})", "limits.logFolderBytes"},
        {R"({"limits": {"logFolderBytes": 1.5}})", "limits.logFolderBytes"},
        {R"({"limits": {"logFolderBytes": 1}})",
         "limits.logFolderBytes: expected at least 1048576 (1 MiB), found 1"},
        {R"({"limits": {"logFolderBytes": 1048575}})",
         "limits.logFolderBytes: expected at least 1048576 (1 MiB), found 1048575"},
        {R"({"appStoreId": 123})", "appStoreId: expected a text of digits"},
        {R"({"appStoreId": "12a"})", "appStoreId: expected 1 to 20 digits"},
        {R"({"appStoreId": ""})", "appStoreId: expected 1 to 20 digits"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a reason left by the previous text cannot satisfy the
        // search below.
        std::string error;
        EXPECT_FALSE(Settings::parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(SettingsTest, AByteOrderMarkAtTheStartIsSkipped) {
    std::string error;
    // The three bytes are the UTF-8 form of U+FEFF. A hex escape runs on for as long as hex digits
    // follow, so \xBF ends properly only because the next character is a brace.
    auto s =
        Settings::parse("\xEF\xBB\xBF{\"hosts\": {\"log\": \"http://10.0.0.2:8080\"}}", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->host("log"), "http://10.0.0.2:8080");
}

// The flag records that the text named a host, not that a value changed. An empty hosts object
// therefore leaves it false.
TEST(SettingsTest, NamesHostsWhenTheTextNamesAnyHostEvenADefaultOne) {
    EXPECT_FALSE(Settings::defaults().namesHosts);
    EXPECT_FALSE(Settings::parse("{}")->namesHosts);
    EXPECT_FALSE(Settings::parse(R"({"hosts": {}})")->namesHosts);
    // Naming the default URL leaves hosts equal to the defaults, so comparing the two maps could
    // not reveal that the text chose it; only the flag does.
    const auto same = Settings::parse(R"({"hosts": {"login": "http://127.0.0.1:18080"}})");
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->namesHosts);
    EXPECT_EQ(same->hosts, Settings::defaults().hosts);
}

TEST(SettingsTest, LimitsHaveDefaultsThatADeploymentMayRaise) {
    // The byte limits work out as 67108864 for a download, 268435456 unpacked and 33554432 (32
    // MiB) for the log folder.
    const Settings defaults = Settings::defaults();
    EXPECT_EQ(defaults.limits.packageDownloadBytes, 64u * 1024 * 1024);
    EXPECT_EQ(defaults.limits.packageUnpackedBytes, 256u * 1024 * 1024);
    EXPECT_EQ(defaults.limits.packageEntries, 10000u);
    EXPECT_EQ(defaults.limits.logFolderBytes, 33554432u);
    const auto raised = Settings::parse(
        R"({"limits": {"packageDownloadBytes": 1073741824, "packageEntries": 200000,
                       "logFolderBytes": 1048576}})");
    // Limits are not checked against each other: a download limit of 1 GiB is accepted beside an
    // unpacked limit still at 256 MiB. The logFolderBytes value is the smallest one that parse
    // takes, so this is the accepting side of the edge tested above.
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->limits.packageDownloadBytes, 1073741824u);
    EXPECT_EQ(raised->limits.packageUnpackedBytes, defaults.limits.packageUnpackedBytes);
    EXPECT_EQ(raised->limits.packageEntries, 200000u);
    EXPECT_EQ(raised->limits.logFolderBytes, 1048576u);
}

TEST(SettingsTest, TheReplyCapOfEveryRequestIsASetting) {
    const auto raised = Settings::parse(R"({"limits": {"replyBytes": 67108864}})");
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->limits.replyBytes, 67108864u);
    EXPECT_FALSE(Settings::parse(R"({"limits": {"replyBytes": 0}})"));
    // Parsing alone changes nothing outside the returned object. The cap reaches requests only
    // after install, and it shows in the default values of a newly built Request, so each check
    // builds its own.
    Settings::install(*raised);
    EXPECT_EQ(platform::net::Request{}.maxBodyBytes, 67108864u);
    EXPECT_EQ(platform::net::Request{}.maxBodySetting, "limits.replyBytes");
    // Installed settings outlive the test, so the defaults go back in; the next check also shows
    // that the cap follows them down again.
    Settings::install(Settings::defaults());
    EXPECT_EQ(platform::net::Request{}.maxBodyBytes, platform::net::kDefaultMaxBodyBytes);
}

TEST(SettingsTest, LoadFileReadsAFileAndNamesItInErrors) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tivola-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "settings.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadFile opens it.
    std::ofstream(file) << R"({"hosts": {"messaging": "http://127.0.0.1:5000"}})";
    auto s = Settings::loadFile(file);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->host("messaging"), "http://127.0.0.1:5000");

    // Reopening truncates the file. The new text is valid JSON with a wrong type, so the reason
    // arises in parsing, yet it must still name the file.
    std::ofstream(file) << R"({"hosts": {"messaging": 1}})";
    std::string error;
    EXPECT_FALSE(Settings::loadFile(file, &error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;

    EXPECT_FALSE(Settings::loadFile(dir / "missing.json", &error));
    EXPECT_NE(error.find("cannot read " + (dir / "missing.json").string()), std::string::npos)
        << error;

    // A relative path is reported as the full path it was looked for at.
    const auto here = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is set back right after the call
    // and before the result is checked.
    std::filesystem::current_path(dir);
    EXPECT_FALSE(Settings::loadFile("absent.json", &error));
    std::filesystem::current_path(here);
    EXPECT_NE(error.find("cannot read " + (dir / "absent.json").string()), std::string::npos)
        << error;

    // A directory exists but holds no settings text, so it gets a reason of its own instead of
    // "cannot read".
    EXPECT_FALSE(Settings::loadFile(dir, &error));
    EXPECT_NE(error.find(dir.string() + " is a directory"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

TEST(SettingsTest, PointAllHostsAtOneService) {
    Settings s = Settings::defaults();
    // The final slash is dropped here too, just as for hosts that come from a file.
    s.pointAllHostsAt("http://127.0.0.1:40123/");
    for (const auto& family : kHostFamilies) {
        EXPECT_EQ(s.host(family), "http://127.0.0.1:40123");
    }
}

TEST(SettingsTest, EachFamilyGetsALoopbackNameOfItsOwnAndTheBridgeItsPageHosts) {
    Settings s = Settings::defaults();
    // event.localhost is listed beforehand, so the later check can show that it is not added a
    // second time.
    s.bridgeAllowedHosts = {"example.com", "event.localhost"};
    s.pointFamiliesAtLoopback(40123);
    EXPECT_EQ(s.host("login"), "http://login.localhost:40123");
    // Host names are the family names in lower case: groupMessage becomes groupmessage.
    EXPECT_EQ(s.host("groupMessage"), "http://groupmessage.localhost:40123");
    EXPECT_EQ(s.host("mobilePages"), "http://mobilepages.localhost:40123");
    // A set drops duplicates, so its size matches the number of families only if no two share a
    // host, even after lower-casing.
    std::set<std::string> names;
    for (const auto& family : kHostFamilies) names.insert(s.host(family));
    EXPECT_EQ(names.size(), kHostFamilies.size());
    // Added once each, after what the settings had.
    EXPECT_EQ(s.bridgeAllowedHosts,
              (std::vector<std::string>{"example.com", "event.localhost", "mobilepages.localhost",
                                        "website.localhost"}));
    // The result is a valid settings file's hosts.
    nlohmann::json file;
    // The null JSON value turns into an object on first use of []. Parsing the result puts each
    // family name and URL through the same checks as a file written by hand.
    for (const auto& [family, url] : s.hosts) file["hosts"][family] = url;
    std::string error;
    EXPECT_TRUE(Settings::parse(file.dump(), &error)) << error;
}

TEST(SettingsTest, TheBridgeServesOnlyWebAddressesOnItsHosts) {
    Settings s = Settings::defaults();
    // The second entry has capitals on purpose: case must not matter in the list any more than in
    // the address.
    s.bridgeAllowedHosts = {"pages.example.com", "Event.Example.COM"};
    struct Case {
        const char* url;
        bool allowed;
    };
    // The whole host has to match, so neither a parent, a child nor a longer name that merely
    // begins with an allowed host gets through. The port takes no part: 8080 passes although the
    // list holds bare names.
    const Case cases[] = {
        {"https://pages.example.com/web/index.html?a=1", true},
        {"http://pages.example.com:8080/", true},
        {"HTTPS://PAGES.Example.com/x", true},        // the address's host in capitals
        {"http://event.example.com/x", true},         // an allowed host written in capitals
        {"ftp://pages.example.com/x", false},         // not a web address
        {"file:///pages.example.com/x", false},       // no host
        {"https://other.example.com/x", false},       // a host not in the list
        {"https://example.com/x", false},             // a parent of an allowed host
        {"https://evil.pages.example.com/x", false},  // a child of an allowed host
        {"https://pages.example.com.evil.org/", false},
        {"pages.example.com/x", false},  // no scheme
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(s.bridgeAllows(c.url), c.allowed);
    }
    // An empty list allows nothing; it does not mean "no restriction".
    s.bridgeAllowedHosts.clear();
    EXPECT_FALSE(s.bridgeAllows("https://pages.example.com/"));
}

TEST(SettingsTest, InstalledSettingsReplaceTheCurrentOnesWhileOldReferencesStayValid) {
    // This reference is taken before the install and read after it, so install must neither
    // destroy nor overwrite the object it replaces.
    const Settings& before = Settings::current();
    Settings next = Settings::defaults();
    next.contactKeyWrapIv = "0000000000000000";
    Settings::install(next);
    EXPECT_EQ(Settings::current().contactKeyWrapIv, "0000000000000000");
    EXPECT_EQ(before.host("login"), "http://127.0.0.1:18080");  // still readable

    std::vector<std::thread> threads;
    // Thread 0 keeps installing while all four threads read, 200 reads in total. A reader that
    // caught a half-replaced object could see a wrong number of hosts.
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] {
            for (int k = 0; k < 50; ++k) {
                if (i == 0) Settings::install(Settings::defaults());
                EXPECT_EQ(Settings::current().hosts.size(), kHostFamilies.size());
            }
        });
    }
    // Destroying a std::thread that is still joinable ends the program, so all are joined before
    // the vector goes away.
    for (auto& thread : threads) thread.join();
    Settings::install(Settings::defaults());
}

}  // namespace
