#include <gtest/gtest.h>

#include <limits>

#include "logging/UploadLogFile.h"
#include "platform/foundation/RunLoop.h"
#include "unit/logging/LogTestSupport.h"

namespace logtest {
namespace {

using namespace std::chrono_literals;

class UploadLogFileTest : public LogTest {
  protected:
    void TearDown() override {
        // timer() is null after a start with an upload interval of 0 or less, so both pointers are
        // checked. The timer stops before the base fixture is torn down, so that no tick comes
        // into a half-dismantled test.
        if (upload_ && upload_->timer()) upload_->timer()->invalidate();
        LogTest::TearDown();
    }

    // Starts the upload timer as the start-up sequence does.
    std::shared_ptr<UploadLogFile> start() {
        // A second start() replaces the instance that TearDown knows, so a test that starts
        // repeatedly has to stop the earlier timer itself.
        upload_ = UploadLogFile::create();
        upload_->uploadLogFileTimer();
        return upload_;
    }

    // Runs the main loop for `d` and lets the upload queue finish what it began.
    void run(platform::Duration d) {
        // The order matters: pumping lets due timers hand work to the upload queue, the wait lets
        // that work end, and the last short pump gives the main loop a turn for anything handed
        // back to it.
        pump(d);
        UploadLogFile::queue().waitUntilIdle();
        pump(1ms);
    }

    std::vector<standin::RecordedRequest> uploads() {
        return service().requestsTo(UploadLogFile::kPath);
    }

    // Keeps the order of uploads(), on which the ordering tests rely. A request without the field
    // appears as an empty name instead of vanishing from the list.
    std::vector<std::string> sentNames() {
        std::vector<std::string> result;
        for (const auto& request : uploads())
            result.push_back(request.field("fileName").value_or(""));
        return result;
    }

    std::shared_ptr<UploadLogFile> upload_;
};

TEST_F(UploadLogFileTest, AFileIsSentAsAMultipartFormAndDeletedWhenConfirmed) {
    setWebId("1234567");
    // Chinese text in GB18030 makes the later comparison of the part's content strict: reading the
    // file as text and encoding it again could change these bytes.
    std::string content = *platform::text::encodeGb18030("{\"co\":\"中文\"}\n{\"co\":\"2\"}\n");
    const fs::path file = uploadFolder("access") / "access_20160101000000_1_0000.log";
    writeFile(file, content);
    // Capturing begins before the start, so the record written ahead of the request is caught too.
    testsupport::LogCapture capture;
    start();
    run(5s);

    const auto sent = uploads();
    // An assertion that ends the test, because sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u);
    const auto& request = sent[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Client-Type"), "Zam-iOS-Client");
    EXPECT_EQ(request.field("fileName"), "access_20160101000000_1_0000.log");
    EXPECT_EQ(request.field("logType"), "access");
    EXPECT_EQ(request.field("deviceId"),
              platform::text::toUpperAscii(Settings::current().device.vendorId));
    EXPECT_EQ(request.field("webId"), "1234567");
    // Looked up by name, so the test does not depend on the position of the file among the form's
    // parts.
    const auto part =
        std::find_if(request.parts.begin(), request.parts.end(),
                     [](const standin::Part& p) { return p.name == "clientLogFile"; });
    ASSERT_NE(part, request.parts.end());
    // The part carries a fixed file name; the real name of the log travels in the field fileName.
    EXPECT_EQ(part->filename, "clientLogFile");
    EXPECT_EQ(part->contentType, "text/plain");
    EXPECT_EQ(part->content, content);
    EXPECT_FALSE(fs::exists(file));

    const auto records = capture.runRecords(UploadLogFile::kPageId);
    // One record announces the upload with an empty result, the second reports the outcome. Both
    // name the file.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("co"),
              *ZamLog::dealStringInJSON("上传开始：fileName=access_20160101000000_1_0000.log"));
    EXPECT_EQ(records[0].text("rn"), "上传日志文件");
    EXPECT_EQ(records[0].text("re"), "");
    EXPECT_EQ(records[1].text("re"), "SUCCESS");
    EXPECT_EQ(
        records[1].text("co"),
        *ZamLog::dealStringInJSON("接口返回上传成功：fileName=access_20160101000000_1_0000.log"));
}

TEST_F(UploadLogFileTest, TheFormsWebIdIsZeroWithoutAUsableOne) {
    // Any stored text that holds "null" counts as no id, even "12null"; a plain "77" goes out
    // unchanged.
    const std::pair<std::optional<std::string>, std::string> table[] = {
        {std::nullopt, "0"}, {"null", "0"}, {"(null)", "0"}, {"12null", "0"}, {"77", "77"}};
    start()->timer()->invalidate();  // passes only when the test asks
    for (const auto& [stored, sent] : table) {
        if (stored) {
            setWebId(*stored);
        } else {
            defaults().remove("webId");
        }
        // Forgets the previous row's requests, so that uploads()[0] belongs to this row.
        service().clearRequests();
        // Written anew for each row, since a confirmed upload deletes the file.
        writeFile(uploadFolder("run") / "run_20240510090000_1_0000.log", "x\n");
        upload_->uploadLog();
        run(1s);
        ASSERT_FALSE(uploads().empty());
        EXPECT_EQ(uploads()[0].field("webId"), sent) << stored.value_or("<none>");
        // While a chain still runs, uploadLog() starts nothing, so without this wait the next row
        // could go unsent.
        run(10s);  // the rest of the chain
    }
}

// The clock of this test, counted from the start: the first pass at 5 s, the second at 8 s, and
// the next tick at 5 + 610 = 615 s.
TEST_F(UploadLogFileTest, ATickRunsTwoPassesThreeSecondsApartEvery610Seconds) {
    // succFlag 0: the file stays and every pass sends it again.
    service().scriptAlways(UploadLogFile::kPath,
                           standin::Reply::json({{"_rc", "success"}, {"succFlag", 0}}));
    const fs::path file = uploadFolder("common") / "common_20240510090000_1_0000.log";
    writeFile(file, "x\n");
    start();
    run(4s);
    EXPECT_TRUE(uploads().empty());
    run(1s);  // 5 s after start
    EXPECT_EQ(uploads().size(), 1u);
    run(3s);
    EXPECT_EQ(uploads().size(), 2u);
    // Now at 608 s. A third pass, three seconds after the second, would have shown up long before.
    run(600s);  // the third pass is not run
    EXPECT_EQ(uploads().size(), 2u);
    // Now at 616 s: the second tick has made its first pass, while its second is due only at 618
    // s, so the count is 3 and not 4.
    run(8s);  // past 615 s: the next tick
    EXPECT_EQ(uploads().size(), 3u);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(UploadLogFileTest, ATickWhileAChainRunsStartsNothing) {
    service().scriptAlways(UploadLogFile::kPath,
                           standin::Reply::json({{"_rc", "success"}, {"succFlag", 0}}));
    writeFile(uploadFolder("run") / "run_20240510090000_1_0000.log", "x\n");
    auto upload = start();
    upload->uploadLog();
    upload->uploadLog();
    // The flag outlasts the second pass at 3 s: it is still up when the timer ticks at 5 s, which
    // is why that tick adds no requests.
    EXPECT_TRUE(upload->isUploading());
    run(20s);
    // Two passes of one chain (the timer's own first tick came while it ran).
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_FALSE(upload->isUploading());
}

TEST_F(UploadLogFileTest, PassesFollowTheConfiguredNumber) {
    writeFile(uploadFolder("run") / "run_20240510090000_1_0000.log", "x\n");
    // A chain makes one pass fewer than the configured number: 2 gives a single pass, so 1 gives
    // none. Zero and negative numbers must also end at none rather than run on.
    for (const int times : {1, 0, -2}) {
        SCOPED_TRACE(times);
        // Stored before start(), because the new instance takes its configuration from what is
        // stored by then.
        storeConfig({{"UploadFileTimes", times}});
        start()->uploadLog();
        run(30s);
        EXPECT_TRUE(uploads().empty());
        EXPECT_TRUE(fs::exists(uploadFolder("run") / "run_20240510090000_1_0000.log"));
        // The next round replaces upload_, after which TearDown can no longer reach this timer.
        upload_->timer()->invalidate();
    }
}

// An upload interval of 0 or less is the service's way to switch the upload off.
TEST_F(UploadLogFileTest, AnUploadIntervalOfZeroOrLessStartsNoTimer) {
    writeFile(uploadFolder("run") / "run_20240510090000_1_0000.log", "x\n");
    for (const int factor : {0, -1}) {
        SCOPED_TRACE(factor);
        storeConfig({{"UploadInterTime", factor}, {"UploadFileTimes", 3}});
        start();
        EXPECT_EQ(upload_->timer(), nullptr);
        // Long enough to cover both moments at which a timer with the usual interval would tick, 5
        // s and 615 s.
        run(700s);
        EXPECT_TRUE(uploads().empty());
    }
}

// Five files cover the rules of a pass: too old, exactly at the limit, two with other endings, and
// one in a subfolder. Only the file at the limit and the nested one are sent, the older of them
// first.
TEST_F(UploadLogFileTest, AgedAndStrayFilesAreDeletedUnsent) {
    const fs::path aged = uploadFolder("click") / "click_20240101000000_1_0000.log";
    const fs::path edge = uploadFolder("click") / "click_20240102000000_1_0000.log";
    const fs::path tmp = uploadFolder("click") / "click_20240103000000_1_0000.log.tmp";
    const fs::path text = uploadFolder("click") / "notes.txt";
    const fs::path nested = uploadFolder("click") / "sub" / "click_20240104000000_1_0000.log";
    for (const auto& f : {aged, edge, tmp, text, nested}) writeFile(f, "x\n");
    // One day past the limit of 90 days. The limit itself still counts as young enough, as the
    // next file shows.
    setAge(aged, 91 * 24h);
    setAge(edge, 90 * 24h - 5s);  // exactly 90 days old when the pass looks, 5 s from now
    setAge(nested, 1h);
    start();
    run(5s);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"click_20240102000000_1_0000.log",
                                                     "click_20240104000000_1_0000.log"}));
    // All five are gone, but for different reasons: two were confirmed by the service, three were
    // removed without a request.
    for (const auto& f : {aged, edge, tmp, text, nested}) EXPECT_FALSE(fs::exists(f)) << f;
    // Subfolders are searched for logs but stay in place after they are emptied.
    EXPECT_TRUE(fs::is_directory(uploadFolder("click") / "sub"));
}

TEST_F(UploadLogFileTest, AHugeAgingTimeSaturatesInsteadOfDeletingEverything) {
    struct Case {
        int32_t days;
        platform::Duration aging;
    };
    // The edge is that of a 64-bit count of microseconds: 106751991 days make
    // 9,223,372,022,400,000,000, just below the maximum of 9,223,372,036,854,775,807, and one more
    // day passes it. From there on the longest duration is used; a wrapped, negative age limit
    // would make every file look too old.
    const Case cases[] = {
        {90, std::chrono::hours(90 * 24)},
        {106751991, std::chrono::seconds(int64_t{106751991} * 86400)},
        {106751992, platform::Duration::max()},
        {std::numeric_limits<int32_t>::max(), platform::Duration::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(UploadLogFile::agingTimeOf(c.days), c.aging) << c.days;

    storeConfig({{"FileAgingTime", 106751992}});
    const fs::path pending = uploadFolder("run") / "run_20240510090000_1_0000.log";
    writeFile(pending, "x\n");
    // Well past the usual 90 days, so the file is sent only if the stored limit was really
    // applied.
    setAge(pending, 400 * 24h);
    start();
    EXPECT_EQ(upload_->configuration().fileAgingTime, 106751992);
    run(5s);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"run_20240510090000_1_0000.log"}));
}

TEST_F(UploadLogFileTest, FoldersGoInPassOrderAndFilesOldestFirst) {
    // The numbers are ages in minutes. In the run folder they disagree with the names, b (30), c
    // (20), a (10), so sorting by name would fail. The common file is the youngest of all and
    // still goes first, because folder order comes before age.
    const std::pair<std::string, int> files[] = {
        {"location/location_20240510000000_1_0000.log", 5},
        {"click/click_20240510000000_1_0000.log", 5},
        {"run/run_b_0000.log", 30},
        {"run/run_a_0000.log", 10},
        {"run/run_c_0000.log", 20},
        {"access/access_20240510000000_1_0000.log", 5},
        {"common/common_20240510000000_1_0000.log", 1},
    };
    for (const auto& [relative, minutes] : files) {
        const fs::path file = documents() / "lozam/log/upload" / relative;
        writeFile(file, "x\n");
        setAge(file, std::chrono::minutes(minutes));
    }
    start();
    run(5s);
    EXPECT_EQ(sentNames(),
              (std::vector<std::string>{
                  "common_20240510000000_1_0000.log", "run_b_0000.log", "run_c_0000.log",
                  "run_a_0000.log", "access_20240510000000_1_0000.log",
                  "click_20240510000000_1_0000.log", "location_20240510000000_1_0000.log"}));
    EXPECT_EQ(upload_->pLogUploadPathArray(),
              (std::vector<std::string>{"lozam/log/upload/common", "lozam/log/upload/run",
                                        "lozam/log/upload/access", "lozam/log/upload/click",
                                        "lozam/log/upload/location"}));
}

TEST_F(UploadLogFileTest, FailedUploadsKeepTheFile) {
    struct Case {
        std::optional<standin::Reply> reply;  // nothing: no connection
        std::string result;
        std::string contentStart;  // "" when no outcome record is written
    };
    const Case cases[] = {
        {standin::Reply::text("<html>"), "Response Data Format Error",
         "上传失败，数据格式错误：fileName=run_20240510090000_1_0000.log, error=JSON text did not "
         "parse at byte 1, resString=<html>"},
        {standin::Reply::json({{"_rc", "fail"}}), "Server Response Data Error",
         "接口返回上传失败：fileName=run_20240510090000_1_0000.log, error=返回失败，resString="},
        {std::nullopt, "Connect Server Failed",
         "请求接口失败：fileName=run_20240510090000_1_0000.log, error=Error Domain="},
        {standin::Reply::json({{"_rc", "success"}, {"succFlag", "0"}}), "", ""},
    };
    const fs::path file = uploadFolder("run") / "run_20240510090000_1_0000.log";
    writeFile(file, "x\n");
    storeConfig({{"UploadFileTimes", 2}});  // one pass per tick
    start()->timer()->invalidate();         // passes only when the test asks
    for (const auto& c : cases) {
        testsupport::LogCapture capture;
        if (c.reply) {
            // One reply is enough, since the configuration above allows one pass for each
            // uploadLog().
            service().script(UploadLogFile::kPath, *c.reply);
        } else {
            // Without a reply the log host is pointed at a local port where no server is expected,
            // so that connecting itself fails.
            auto settings = Settings::current();
            settings.hosts["log"] = "http://127.0.0.1:1";
            Settings::install(settings);
        }
        upload_->uploadLog();
        run(1s);
        EXPECT_TRUE(fs::exists(file));
        const auto records = capture.runRecords(UploadLogFile::kPageId);
        // A well-formed refusal, succFlag "0" under "success", leaves only the announcing record.
        // The flag is a string here and a number in the timing tests; both keep the file.
        if (c.contentStart.empty()) {
            EXPECT_EQ(records.size(), 1u);  // only the record before the request
        } else {
            ASSERT_EQ(records.size(), 2u) << c.result;
            EXPECT_EQ(records[1].text("re"), c.result);
            EXPECT_EQ(records[1].text("le"), "WARNING");
            // The text sits under "content" in a JSON wrapper. rfind from position 0 tests for a
            // beginning only, which leaves the platform's own error wording open.
            const auto content = platform::Value::parse(records[1].text("co").value_or("{}"));
            EXPECT_EQ(content["content"].get<std::string>().rfind(c.contentStart, 0), 0u)
                << content.dump();
        }
        auto settings = Settings::current();
        settings.pointAllHostsAt(service().baseUrl());
        Settings::install(settings);
        // Lets the chain end, so that the next case's uploadLog() is not ignored.
        run(5s);
    }
}

// Following a link would send, or delete, files that live outside the upload folders. Both kinds
// are covered, a link to a file and a link to a folder: the links go, nothing is sent and the
// target keeps its content.
TEST_F(UploadLogFileTest, LinksInAnUploadFolderAreRemovedNotFollowed) {
    testsupport::TempDir outside;
    writeFile(outside.path() / "secret.log", "password=hunter2\n");
    fs::create_directories(uploadFolder("access"));
    fs::create_symlink(outside.path() / "secret.log",
                       uploadFolder("access") / "access_20240510000000_1_0000.log");
    fs::create_directory_symlink(outside.path(), uploadFolder("access") / "linked");
    start();
    run(5s);
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(names(uploadFolder("access")).empty());
    EXPECT_EQ(readBytes(outside.path() / "secret.log"), "password=hunter2\n");
}

TEST_F(UploadLogFileTest, TheStandInKeepsWhatItReceived) {
    writeFile(uploadFolder("common") / "common_20240510000000_1_0000.log",
              *platform::text::encodeGb18030("一\n二\n"));
    start();
    run(5s);
    nlohmann::json uploaded;
    // Copied out inside the callback, so the checks below work on their own data and not on the
    // service's model.
    service().withModel([&](standin::Model& model) { uploaded = model.data["uploadedLogs"]; });
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(uploaded[0]["logType"], "common");
    EXPECT_EQ(uploaded[0]["lines"], 2);
}

TEST_F(UploadLogFileTest, LogsWrittenByTheEntityReachTheService) {
    log().LogInitRes();
    log().ZamWriteRunLog(std::string("login.view"), std::string("hello"), std::string("登录"),
                         std::string("u"), ZAM_LOCATION(), std::string("1"), std::string(""),
                         std::string(""), std::string("INFO"));
    // The record has to be on disk before the run file is moved, or the upload would find nothing
    // to send.
    drain();
    log().LogStartTimer();  // back in the foreground: the run file moves for upload
    start();
    run(6s);
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    const auto& part = sent[0].parts;
    const auto file = std::find_if(
        part.begin(), part.end(), [](const standin::Part& p) { return p.name == "clientLogFile"; });
    ASSERT_NE(file, part.end());
    // The file is GB18030 on disk and in the request, so it is decoded before the JSON is parsed.
    const auto text = platform::text::decodeGb18030(file->content);
    ASSERT_TRUE(text);
    EXPECT_EQ(platform::Value::parse(lines(*text)[0])["rn"], "登录");
    EXPECT_TRUE(names(uploadFolder("run")).empty());
}

}  // namespace
}  // namespace logtest
