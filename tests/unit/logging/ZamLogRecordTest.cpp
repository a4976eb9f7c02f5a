/*
 * Checks the content of single log records: which keys they carry, how device facts, page
 * addresses and free text are turned into values, and how a line is encoded on disk. A test sets
 * up the device, identity, defaults or stored configuration first, calls LogInitRes and then the
 * write methods. It looks at the outcome either in the temporary folder, after drain, or through a
 * LogCapture created before the writes. Some static helpers of ZamLog are also tested directly
 * with tables of input and expected output. Records written before LogInitRes are held back, and
 * two tests depend on that.
 */
#include <gtest/gtest.h>

#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

class ZamLogRecordTest : public LogTest {
  protected:
    // The lines of the one current file of a type.
    std::vector<platform::Value> writtenRecords(const std::string& type) {
        // The files are read after drain, because a write call can return before its line is on
        // disk.
        drain();
        std::vector<platform::Value> records;
        for (const auto& name : names(tempFolder(type))) {
            // Splitting before parsing makes the number of records equal the number of lines, so a
            // record spread over two lines would show up as a wrong count.
            for (const auto& line : lines(readLogText(tempFolder(type) / name))) {
                records.push_back(platform::Value::parse(line, nullptr, false));
            }
        }
        return records;
    }
};

// Walks one run record from the device facts to the written JSON. Several values change on the
// way: the machine code becomes a model name, the vendor id is put in upper case, and the width
// 414.5 is rounded to the text "415". A missing carrier still yields the key op, with an empty
// string.
TEST_F(ZamLogRecordTest, EveryRecordCarriesTheEighteenFixedFields) {
    platform::DeviceFacts device;
    device.machine = "iPhone7,2";
    device.systemVersion = "9.3.2";
    device.screenWidth = 414.5;
    device.screenHeight = 568;
    device.vendorId = "6f1d5a3c-2b7e-4c9a-8d10-3e5f7a9b1c2d";
    device.carrier = std::nullopt;
    device.wifiName = std::string("TivolaLab");
    device.wifiBssid = std::string("0:11:22:33:44:55");
    device.interfaceAddress = std::string("192.168.1.23");
    installDevice(device);
    setWebId("1234567");
    // The value 2 stands for Wi-Fi here. It decides nt and also lets the Wi-Fi name through to wn,
    // which stays empty for the other values.
    defaults().setInteger("currentReachablityStatus", 2);

    log().LogInitRes();
    log().ZamWriteRunLog(std::string("login.view"), std::string("abc"), std::string("登录"),
                         std::string("http://x/y.do"), ZAM_LOCATION(), std::string("1"),
                         std::string("2"), std::string("SUCCESS"), std::string("INFO"));
    const auto records = writtenRecords("run");
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];

    const std::vector<std::string> fixed = {"wid", "tm", "tb",  "ti",  "ov", "di",
                                            "dh",  "dw", "av",  "op",  "wn", "nt",
                                            "ng",  "ad", "bid", "sid", "pi", "hid"};
    for (const auto& key : fixed) EXPECT_TRUE(r.contains(key)) << key;
    EXPECT_EQ(r["wid"], "1234567");
    EXPECT_EQ(r["tm"], "iPhone 6");
    EXPECT_EQ(r["tb"], "Apple");
    EXPECT_EQ(r["ti"], "192.168.1.23");
    EXPECT_EQ(r["ov"], "9.3.2");
    EXPECT_EQ(r["di"], "6F1D5A3C-2B7E-4C9A-8D10-3E5F7A9B1C2D");
    EXPECT_EQ(r["dw"], "415");
    EXPECT_EQ(r["dh"], "568");
    EXPECT_EQ(r["op"], "");
    EXPECT_EQ(r["wn"], "TivolaLab");
    EXPECT_EQ(r["nt"], "Wifi");
    EXPECT_EQ(r["ng"], "");
    // This compares with a time taken now, so it holds as long as the clock has not moved since
    // the record was written.
    EXPECT_EQ(r["ad"], GlobalSets::getCurrentTime());
    EXPECT_EQ(r["bid"], "0:11:22:33:44:55");
    EXPECT_EQ(r["sid"], "");
    EXPECT_EQ(r["pi"], "");
    // The other fixed values checked here are strings; hid is a JSON number, so its type is
    // asserted before its value.
    ASSERT_TRUE(r["hid"].is_number());
    EXPECT_EQ(r["hid"], 4);
    // The run record's own fields.
    EXPECT_EQ(r["aurl"], Settings::current().host("appDownload") + "/ios/login.view");
    // Plain text is wrapped in an object and stored as that object's serialized text. The value of
    // co is therefore a string holding JSON, not a nested object.
    EXPECT_EQ(r["co"], "{\"content\":\"abc\"}");
    EXPECT_EQ(r["rn"], "登录");
    EXPECT_EQ(r["ru"], "http://x/y.do");
    EXPECT_EQ(r["bt"], "1");
    EXPECT_EQ(r["et"], "2");
    EXPECT_EQ(r["re"], "SUCCESS");
    EXPECT_EQ(r["le"], "INFO");
}

// The stored number selects both the network text and whether the Wi-Fi name is reported. An
// unknown number such as 7 gives the same text as 0.
TEST_F(ZamLogRecordTest, NetworkTypeFollowsTheStoredReachability) {
    struct Case {
        std::optional<int> stored;
        std::string netType;
        std::string wifiName;
    };
    const Case cases[] = {
        {0, "无服务", ""},
        {1, "4G", ""},
        {2, "Wifi", "TivolaLab"},
        {7, "无服务", ""},
    };
    platform::DeviceFacts device;
    // The radio kind is not set in this test, so the "4G" expected for the stored value 1 rests on
    // the default radio of the test device.
    device.wifiName = std::string("TivolaLab");
    device.wifiBssid = std::string("aa:bb");
    installDevice(device);
    for (const auto& c : cases) {
        // The rows share one defaults store, so each row replaces the value left by the row before
        // it.
        if (c.stored) defaults().setInteger("currentReachablityStatus", *c.stored);
        const auto fields = log().LogGetFixedFilelds();
        EXPECT_EQ(fields["nt"], c.netType) << *c.stored;
        EXPECT_EQ(fields["wn"], c.wifiName) << *c.stored;
        // The BSSID is written whatever the network.
        EXPECT_EQ(fields["bid"], "aa:bb");
    }
}

TEST_F(ZamLogRecordTest, CellularNetworkTypeFollowsTheRadioKind) {
    // Four radio kinds are passed through as they are. Others, such as "5G" or an empty string,
    // become "Unknown", so supporting a new kind means changing this table too.
    const std::pair<std::string, std::string> table[] = {{"2G", "2G"},      {"3G", "3G"},
                                                         {"4G", "4G"},      {"LTE", "LTE"},
                                                         {"5G", "Unknown"}, {"", "Unknown"}};
    // The value 1 means cellular, the one state in which the radio kind is consulted by these
    // checks.
    defaults().setInteger("currentReachablityStatus", 1);
    for (const auto& [radio, netType] : table) {
        platform::DeviceFacts device;
        device.radio = radio;
        installDevice(device);
        // The direct call and the nt field are both checked, so the two ways of getting the
        // network type cannot drift apart.
        EXPECT_EQ(log().LogGetNetType(), netType) << radio;
        EXPECT_EQ(log().LogGetFixedFilelds()["nt"], netType) << radio;
    }
    // On Wi-Fi the radio kind does not matter.
    defaults().setInteger("currentReachablityStatus", 2);
    // The last device installed has an empty radio kind, which would give "Unknown" on cellular.
    // "Wifi" here shows that the stored reachability is decided first.
    EXPECT_EQ(log().LogGetNetType(), "Wifi");
}

TEST_F(ZamLogRecordTest, NetTypeCodesMapToTheirTexts) {
    // These codes are a different scale from the stored reachability: there 2 means Wi-Fi, while
    // here 2 is "3G" and Wi-Fi is 5. Codes on either side of the range 0 to 5 give "Unknown".
    const std::pair<int, std::string> table[] = {{0, "无服务"},  {1, "2G"},      {2, "3G"},
                                                 {3, "4G"},      {4, "LTE"},     {5, "Wifi"},
                                                 {6, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [code, text] : table) EXPECT_EQ(ZamLog::netTypeText(code), text) << code;
}

TEST_F(ZamLogRecordTest, PageAddressKeepsFullAddressesAndPrefixesIds) {
    const std::string prefix = Settings::current().host("appDownload") + "/ios/";
    const std::pair<std::string, std::string> table[] = {
        {"login.view", prefix + "login.view"},
        {"http://h/p.html", "http://h/p.html"},
        {"https://h/p.html", "https://h/p.html"},
        {"http:/", prefix + "http:/"},
        {"", prefix},
        {"HTTP://h/p", prefix + "HTTP://h/p"},
    };
    for (const auto& [pageId, address] : table) EXPECT_EQ(ZamLog::getLogUrl(pageId), address);
}

TEST_F(ZamLogRecordTest, ContentIsKeptWhenJsonAndWrappedOtherwise) {
    // Arrays and objects pass through unchanged. A number or a quoted string is valid JSON as
    // well, but is wrapped like plain text, so 42 becomes {"content":"42"}. Empty text stays empty
    // and an absent value stays absent, which lets the caller tell the two apart.
    const std::pair<std::optional<std::string>, std::optional<std::string>> table[] = {
        {std::string("abc"), std::string("{\"content\":\"abc\"}")},
        {std::string("[1,2]"), std::string("[1,2]")},
        {std::string("{\"gradeId\":\"3\"}"), std::string("{\"gradeId\":\"3\"}")},
        {std::string("42"), std::string("{\"content\":\"42\"}")},
        {std::string("\"text\""), std::string("{\"content\":\"\\\"text\\\"\"}")},
        {std::string("a\nb"), std::string("{\"content\":\"a\\nb\"}")},
        {std::string(""), std::string("")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(ZamLog::dealStringInJSON(in), out);
}

TEST_F(ZamLogRecordTest, OneLinePerRecordInGb18030) {
    log().LogInitRes();
    // The line break inside this text must be escaped, because a raw one would split the record in
    // two.
    log().ZamWriteCommonLog(std::string("video.view"), std::string("play"),
                            std::string("第一行\n第二行"));
    log().ZamWriteCommonLog(std::string("video.view"), std::string("stop"), std::string("中"));
    drain();
    const auto files = names(tempFolder("common"));
    ASSERT_EQ(files.size(), 1u);
    // The raw bytes are needed to see the encoding; readLogText below gives text that can be
    // compared with the UTF-8 literals of this test.
    const std::string bytes = readBytes(tempFolder("common") / files[0]);
    // GB 18030 writes 中 as D6 D0, not as UTF-8's E4 B8 AD.
    EXPECT_NE(bytes.find("\xD6\xD0"), std::string::npos);
    EXPECT_EQ(bytes.find("\xE4\xB8\xAD"), std::string::npos);
    const std::string text = readLogText(tempFolder("common") / files[0]);
    // Two records give two line ends. A raw line break from the first content would make it three.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(text.back(), '\n');
    const auto first = platform::Value::parse(lines(text)[0]);
    EXPECT_EQ(first["co"], "{\"content\":\"第一行\\n第二行\"}");
    EXPECT_EQ(first["lt"], "play");
}

// An absent argument and an empty one are different: the missing content and address leave out co
// and ru, while the empty request name is written as rn with an empty value.
TEST_F(ZamLogRecordTest, AbsentArgumentsLeaveTheirKeysOut) {
    testsupport::LogCapture capture;
    log().LogInitRes();
    log().ZamWriteRunLog(std::string("a.view"), std::nullopt, std::string(""), std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const auto runs = capture.records(ZamLog::kRunLog);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].fields.contains("co"));
    EXPECT_FALSE(runs[0].fields.contains("ru"));
    EXPECT_EQ(runs[0].text("rn"), "");
}

TEST_F(ZamLogRecordTest, SwitchedOffTypesWriteNothing) {
    // The configuration has to be stored before LogInitRes reads it. Both 0 and 2 switch a type
    // off here, while the run and location types, not named in this call, are still written.
    storeConfig({{"IsClickLogOutPut", 0}, {"IsAccessLogOutPut", 2}});
    testsupport::LogCapture capture;
    log().LogInitRes();
    log().ZamWriteClickLog(std::string("tap"), std::string("首页"), std::string("home.view"),
                           std::string("x"));
    log().ZamWriteAccessLog(std::string("首页"), std::string("home.view"));
    log().ZamWriteRunLog(std::string("home.view"), std::string("x"), std::string(""),
                         std::string(""), ZAM_LOCATION(), std::string(""), std::string(""),
                         std::string(""), std::string("INFO"));
    log().ZamWriteLocationLog(std::string("1"), std::string("gps"), std::string("2"),
                              std::string("3"));
    drain();
    EXPECT_TRUE(capture.records(ZamLog::kClickLog).empty());
    EXPECT_TRUE(capture.records(ZamLog::kAccessLog).empty());
    EXPECT_EQ(capture.records(ZamLog::kRunLog).size(), 1u);
    EXPECT_EQ(capture.records(ZamLog::kLocationLog).size(), 1u);
    // The capture and the folder are both checked, so a record that is switched off reaches
    // neither the log output nor a file.
    EXPECT_TRUE(names(tempFolder("click")).empty());
    EXPECT_EQ(names(tempFolder("run")).size(), 1u);
}

TEST_F(ZamLogRecordTest, RecordsBeforeSetUpAreWrittenOnceTheEntityIsReady) {
    storeConfig({{"IsClickLogOutPut", 0}});
    // Nothing is set up yet, so this record has no file to go to and must wait in memory until
    // LogInitRes.
    log().ZamWriteRunLog(std::string("db.view"), std::string("early"), std::string(""),
                         std::string(""), ZAM_LOCATION(), std::string(""), std::string(""),
                         std::string("Create Table Failed"), std::string("WARNING"));
    log().ZamWriteClickLog(std::string("tap"), std::string(""), std::string("x.view"),
                           std::string("early click"));
    // After drain no write is pending, so the missing folder shows that the early records were
    // held back and not merely slow.
    drain();
    EXPECT_FALSE(fs::exists(tempFolder("run")));

    log().LogInitRes();
    log().ZamWriteRunLog(std::string("db.view"), std::string("later"), std::string(""),
                         std::string(""), ZAM_LOCATION(), std::string(""), std::string(""),
                         std::string(""), std::string("INFO"));
    // Held records are written ahead of later ones, so the file keeps the order of the calls.
    const auto runs = writtenRecords("run");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["co"], "{\"content\":\"early\"}");
    EXPECT_EQ(runs[1]["co"], "{\"content\":\"later\"}");
    // The click switch, known now, keeps the early click record out.
    EXPECT_TRUE(names(tempFolder("click")).empty());
}

TEST_F(ZamLogRecordTest, EarlyRecordsAreBounded) {
    // Five records more than the limit are written before set-up, which puts the buffer past its
    // bound.
    for (size_t i = 0; i < ZamLog::kEarlyRecordLimit + 5; ++i) {
        log().ZamWriteCommonLog(std::string("x.view"), std::string("n"), std::to_string(i));
    }
    log().LogInitRes();
    const auto records = writtenRecords("common");
    ASSERT_EQ(records.size(), ZamLog::kEarlyRecordLimit);
    // Record 0 is still first, so a full buffer turns away newcomers instead of dropping its
    // oldest entry.
    EXPECT_EQ(records.front()["co"], "{\"content\":\"0\"}");
}

TEST_F(ZamLogRecordTest, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    log().LogInitRes();
    log().ZamWriteCommonLog(std::string("x.view"), std::string("bad\xff"), std::string("ok"));
    const auto records = writtenRecords("common");
    ASSERT_EQ(records.size(), 1u);
    // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, which is EF BF BD in UTF-8, and
    // that character also survives the way through GB 18030 and back.
    EXPECT_EQ(records[0]["lt"], "bad\xEF\xBF\xBD");
}

// A dictionary given as content is serialized straight into co, without the content wrapper that
// plain text gets. The first two arguments end up in cn and src.
TEST_F(ZamLogRecordTest, ClickContentDictionaryKeepsItsKeyOrder) {
    testsupport::LogCapture capture;
    log().LogInitRes();
    platform::OrderedValue content = platform::OrderedValue::object();
    content["bookVersion"] = "2";
    content["gradeId"] = "7";
    log().ZamWriteClickLogContentDict(std::string("选择年级"), std::string("个人资料"),
                                      std::string("profile.view"), content);
    const auto clicks = capture.records(ZamLog::kClickLog);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].text("co"), "{\"bookVersion\":\"2\",\"gradeId\":\"7\"}");
    EXPECT_EQ(clicks[0].text("cn"), "选择年级");
    EXPECT_EQ(clicks[0].text("src"), "个人资料");
}

TEST_F(ZamLogRecordTest, LocationNamesFileFunctionAndLine) {
    // The directory part of the path is dropped and the last component kept.
    EXPECT_EQ(ZamLog::locationInfo("/a/b/LoginViewController.cpp", "loginSSOFinished", 42),
              "FILE:LoginViewController.cpp FUNCTION:loginSSOFinished LINE:42");
    const std::string here = ZAM_LOCATION();
    // The search is anchored at position 0, so it tests how the text starts. The line number is
    // left out, because any edit above would change it; TestBody is the function GoogleTest
    // generates for a test's body.
    EXPECT_EQ(here.rfind("FILE:ZamLogRecordTest.cpp FUNCTION:TestBody LINE:", 0), 0u) << here;
}

}  // namespace
}  // namespace logtest
