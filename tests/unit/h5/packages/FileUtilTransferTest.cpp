#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/Settings.h"
#include "h5/packages/FileUtil.h"
#include "platform/net/HttpClient.h"
#include "support/LogCapture.h"
#include "unit/h5/packages/PackageTestSupport.h"

namespace {

namespace fs = std::filesystem;
using packagetest::readFile;
using packagetest::writeFile;
using platform::Value;

// Keeps the results in order of arrival, so tests can wait for the number to grow and then look at
// the latest one.
class Recorder : public CustomDelegate {
  public:
    void downloadResult(const Value& result) override { downloads.push_back(result); }
    void uploadResult(const Value& result) override { uploads.push_back(result); }
    std::vector<Value> downloads;
    std::vector<Value> uploads;
};

// Downloads against the stand-in's archive of module 5 version 1.1.0 (fixtures/packages.json).
class FileUtilTransferTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        recorder_ = std::make_shared<Recorder>();
    }

    std::string url() {
        return service().baseUrl() + "/h5pack/download.do?moduleId=5&version=1.1.0";
    }
    // The archive as the stand-in serves it whole.
    std::string fullArchive() {
        // Fetches the archive with a plain synchronous request, independent of the code under
        // test, so its bytes can serve as the expected content.
        auto response =
            platform::net::HttpClient::shared().sendSync(platform::net::Request::get(url()));
        EXPECT_EQ(response.statusCode, 200);
        // Forgets this request, so that later checks on ranges and request counts see only the
        // transfers under test.
        service().clearRequests();
        return response.body;
    }
    // The path is made of module id and version, for example 5/1.1.0/5.zip below the caches
    // folder, with the partial file next to it under the same name plus a suffix.
    static fs::path folder() { return platform::Sandbox::caches() / "5" / "1.1.0"; }
    static fs::path archive() { return folder() / "5.zip"; }
    static fs::path partial() { return folder() / ("5.zip" + FileUtil::kPartialSuffix); }

    void download(const Value& moduleId = 5, const std::string& version = "1.1.0") {
        // Waiting for one more result than before, not just for any result, lets a test call this
        // several times.
        const size_t before = recorder_->downloads.size();
        FileUtil::downloadOffPkg(url(), moduleId, version, recorder_);
        ASSERT_TRUE(pumpUntil([&] { return recorder_->downloads.size() > before; }));
    }
    std::string lastRc() const { return recorder_->downloads.back().value("rc", ""); }
    std::vector<std::string> ranges() {
        std::vector<std::string> out;
        for (const auto& request : service().requestsTo("/h5pack/download.do")) {
            // A request without a Range header is listed as an empty text, so the list shows how
            // many requests were made and which of them asked for the whole file.
            out.push_back(request.header("range").value_or(""));
        }
        return out;
    }

    std::shared_ptr<Recorder> recorder_;
};

TEST_F(FileUtilTransferTest, ADownloadLandsInTheCachesFolderAndReportsDone) {
    const std::string expected = fullArchive();
    testsupport::LogCapture log;
    download();
    // The key is spelt "modleId" in the result, and receivers must read it under that spelling.
    // The "rc" value is the text "0", not a number.
    EXPECT_EQ(recorder_->downloads.back(), Value({{"modleId", 5}, {"rc", "0"}}));
    EXPECT_EQ(readFile(archive()), expected);
    // On success the partial file must be gone, otherwise the next download would try to continue
    // it.
    EXPECT_FALSE(fs::exists(partial()));

    const auto records = log.runRecords(FileUtil::kDownloadPageId);
    // One record marks the start and one the end; both carry the address and no error text.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.text("rn"), "下载离线包");
        EXPECT_EQ(record.text("ru"), url());
        EXPECT_EQ(record.text("le"), "INFO");
        EXPECT_EQ(record.text("re"), "");
        EXPECT_EQ(record.text("et"), "");
    }
    EXPECT_EQ(packagetest::contentOf(records[0]), "下载离线包开始");
    EXPECT_EQ(packagetest::contentOf(records[1]), "下载离线包成功");
}

TEST_F(FileUtilTransferTest, AnArchiveBeyondTheSettingsCapFailsAndLeavesNoFile) {
    const std::string huge(2 * 1024 * 1024, 'P');
    service().script("/h5pack/download.do", standin::Reply::text(huge, "application/zip"));
    Settings settings = Settings::current();
    // The reply has 2097152 bytes and the cap is 1048576, so the transfer fails with "2". Unlike
    // after an error reply, no partial file may stay behind.
    settings.limits.packageDownloadBytes = 1024 * 1024;
    Settings::install(settings);
    download();
    EXPECT_EQ(lastRc(), "2");
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(fs::exists(partial()));

    // A deployment that raises the cap takes the same archive.
    settings.limits.packageDownloadBytes = 4 * 1024 * 1024;
    Settings::install(settings);
    // The reply is scripted again for the second attempt, which now has a cap of 4194304 bytes.
    service().script("/h5pack/download.do", standin::Reply::text(huge, "application/zip"));
    download();
    EXPECT_EQ(lastRc(), "0");
    EXPECT_EQ(fs::file_size(archive()), huge.size());
}

TEST_F(FileUtilTransferTest, TheModuleIdComesBackAsPassed) {
    fullArchive();
    download("5");
    EXPECT_EQ(recorder_->downloads.back(), Value({{"modleId", "5"}, {"rc", "0"}}));
}

// What an interrupted transfer left is continued with a range and gives the same bytes.
TEST_F(FileUtilTransferTest, AnInterruptedDownloadResumesToIdenticalBytes) {
    const std::string expected = fullArchive();
    // The first third stands for what an earlier attempt saved. With 900 bytes in all, 300 would
    // be on disk and the request must say "bytes=300-"; the rest is appended to give the same
    // archive.
    writeFile(partial(), expected.substr(0, expected.size() / 3));
    download();
    EXPECT_EQ(lastRc(), "0");
    EXPECT_EQ(readFile(archive()), expected);
    EXPECT_EQ(ranges(),
              std::vector<std::string>{"bytes=" + std::to_string(expected.size() / 3) + "-"});
}

// A service that ignores the range sends the whole file, which replaces the partial one.
TEST_F(FileUtilTransferTest, AWholeReplyRestartsTheFile) {
    const std::string expected = fullArchive();
    // The leftover does not match the archive, so appending the reply to it would give a broken
    // file. A full reply to a range request has to overwrite from the start.
    writeFile(partial(), "garbage that is not the start of the archive");
    standin::Reply whole = standin::Reply::text(expected, "application/zip");
    service().script("/h5pack/download.do", whole);
    download();
    EXPECT_EQ(lastRc(), "0");
    EXPECT_EQ(readFile(archive()), expected);
}

// A file already complete: the range after its end is refused with 416, and the file counts
// as done (the client fetches it whole once more).
TEST_F(FileUtilTransferTest, ACompleteFileCountsAsDone) {
    const std::string expected = fullArchive();
    // The complete data may lie under either name: as a partial file not yet renamed, or as a
    // finished archive. Both must lead to the same end state.
    for (const fs::path& left : {partial(), archive()}) {
        // Each case starts with just one of the two files on disk, so nothing from the first can
        // help the second.
        fs::remove_all(folder());
        writeFile(left, expected);
        download();
        EXPECT_EQ(lastRc(), "0") << left;
        EXPECT_EQ(readFile(archive()), expected) << left;
        EXPECT_FALSE(fs::exists(partial())) << left;
        // Two requests are expected: one that starts at the file's end, for example "bytes=900-"
        // for 900 bytes, and one without a range after the refusal.
        EXPECT_EQ(ranges(),
                  (std::vector<std::string>{"bytes=" + std::to_string(expected.size()) + "-", ""}))
            << left;
        service().clearRequests();
    }
}

// An error page is no archive: nothing becomes the archive, and the partial data stays for the
// next attempt.
TEST_F(FileUtilTransferTest, AReplyThatIsNot2xxFailsAndKeepsThePartialFile) {
    const std::string expected = fullArchive();
    writeFile(partial(), expected.substr(0, 100));
    // The 302 is listed to show that a redirect counts as a failure too. All three statuses run on
    // the same partial file, so its 100 bytes must survive three failures in a row.
    for (int status : {404, 500, 302}) {
        standin::Reply error = standin::Reply::text("<html>error</html>", "text/html");
        error.status = status;
        service().script("/h5pack/download.do", error);
        testsupport::LogCapture log;
        download();
        EXPECT_EQ(lastRc(), "2") << status;
        EXPECT_FALSE(fs::exists(archive())) << status;
        EXPECT_EQ(readFile(partial()), expected.substr(0, 100)) << status;
        EXPECT_EQ(packagetest::contentOf(*log.lastRunRecord(FileUtil::kDownloadPageId)),
                  "下载离线包失败");
    }
    // With no error scripted any more, the next attempt completes the archive.
    download();
    EXPECT_EQ(lastRc(), "0");
    EXPECT_EQ(readFile(archive()), expected);
}

TEST_F(FileUtilTransferTest, ATransportFailureReportsFailed) {
    // The port is read while the service still runs; after stop() a request to it gets no reply at
    // all, unlike the error statuses above.
    const int port = service().port();
    service().stop();
    FileUtil::downloadOffPkg("http://127.0.0.1:" + std::to_string(port) + "/x.zip", 5, "1.1.0",
                             recorder_);
    ASSERT_TRUE(pumpUntil([&] { return !recorder_->downloads.empty(); }));
    EXPECT_EQ(lastRc(), "2");
    EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(FileUtilTransferTest, OnlyHttpAddressesAreFetched) {
    // The scheme is refused, but the delegate still hears about it with "2", so a caller waiting
    // for a result is not left hanging.
    FileUtil::downloadOffPkg("file:///etc/passwd", 5, "1.1.0", recorder_);
    ASSERT_TRUE(pumpUntil([&] { return !recorder_->downloads.empty(); }));
    EXPECT_EQ(lastRc(), "2");
    EXPECT_FALSE(fs::exists(archive()));
}

// Module ids and versions become folder names only when they are one plain component.
TEST_F(FileUtilTransferTest, UnusableFolderNamesFailAtOnceWithoutATransfer) {
    const std::vector<std::pair<Value, std::string>> cases = {
        {5, ""}, {5, "."}, {5, ".."}, {5, "1/../../x"}, {"../5", "1.0"}, {"", "1.0"}, {-5, "1.0"},
    };
    for (const auto& [id, version] : cases) {
        recorder_->downloads.clear();
        FileUtil::downloadOffPkg(url(), id, version, recorder_);
        // No pumping comes before this check: a bad folder name must be reported before
        // downloadOffPkg returns. The id comes back as passed even when it was refused.
        ASSERT_EQ(recorder_->downloads.size(), 1u) << id.dump() << " " << version;
        EXPECT_EQ(recorder_->downloads[0], Value({{"modleId", id}, {"rc", "2"}}));
    }
    // Gives a wrongly started transfer time to reach the service before the absence of requests
    // and of new folders is checked.
    pump(std::chrono::seconds(1));
    EXPECT_TRUE(service().requestsTo("/h5pack/download.do").empty());
    EXPECT_EQ(packagetest::entriesUnder(platform::Sandbox::caches()), std::vector<std::string>());
}

TEST_F(FileUtilTransferTest, AGoneDelegateIsNotCalled) {
    fullArchive();
    // Watches the recorder without keeping it alive.
    std::weak_ptr<Recorder> watch = recorder_;
    FileUtil::downloadOffPkg(url(), 5, "1.1.0", recorder_);
    recorder_.reset();
    // No result can arrive, so the archive's appearance marks the end. The recorder must be gone
    // by then, which shows that the transfer holds no owning reference to its delegate.
    ASSERT_TRUE(pumpUntil([] { return fs::exists(archive()); }));
    EXPECT_TRUE(watch.expired());
}

// Two transfers into one file would interleave their bytes: the second call joins the first.
TEST_F(FileUtilTransferTest, ASecondCallForTheSameFileJoinsTheTransferUnderWay) {
    const std::string expected = fullArchive();
    auto other = std::make_shared<Recorder>();
    FileUtil::downloadOffPkg(url(), 5, "1.1.0", recorder_);
    // The id is 5 in the first call and "5" here, yet both name the same file, so the calls share
    // one request. Each delegate still gets its own result with the id as it passed it.
    FileUtil::downloadOffPkg(url(), "5", "1.1.0", other);
    ASSERT_TRUE(
        pumpUntil([&] { return !recorder_->downloads.empty() && !other->downloads.empty(); }));
    EXPECT_EQ(lastRc(), "0");
    EXPECT_EQ(other->downloads[0], Value({{"modleId", "5"}, {"rc", "0"}}));
    EXPECT_EQ(service().requestsTo("/h5pack/download.do").size(), 1u);
    EXPECT_EQ(readFile(archive()), expected);
}

TEST_F(FileUtilTransferTest, AnUploadPostsThePhotoAndItsFields) {
    service().script("/upload/photo.do", standin::Reply::json({{"_rc", "success"}, {"id", 7}}));
    // The explicit length of 6 covers the two binary bytes and "jpeg". The count goes in as a
    // number and must arrive as the form text "2".
    FileUtil::uploadRes(service().baseUrl() + "/upload/photo.do", std::string("\xff\xd8jpeg", 6),
                        "doc", {{"webId", "1001"}, {"count", 2}}, recorder_);
    ASSERT_TRUE(pumpUntil([&] { return !recorder_->uploads.empty(); }));
    // The reply body is handed on as text, not parsed, so the receiver has to parse the JSON
    // itself.
    EXPECT_EQ(recorder_->uploads[0],
              Value({{"operationResult", "1"}, {"uploadResult", R"({"_rc":"success","id":7})"}}));

    const auto request = service().lastRequestTo("/upload/photo.do");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->field("webId"), "1001");
    EXPECT_EQ(request->field("count"), "2");
    // The part is looked up by name, so the test does not depend on the order of the parts.
    // "image" and "image/jpeg" are expected although the call passes neither.
    const auto file = std::find_if(request->parts.begin(), request->parts.end(),
                                   [](const auto& part) { return part.name == "doc"; });
    ASSERT_NE(file, request->parts.end());
    EXPECT_EQ(file->filename, "image");
    EXPECT_EQ(file->contentType, "image/jpeg");
    EXPECT_EQ(file->content, std::string("\xff\xd8jpeg", 6));
}

TEST_F(FileUtilTransferTest, AnUploadReportsAnyReplyAndFailsOnlyWithoutOne) {
    standin::Reply refused = standin::Reply::text("denied", "text/plain");
    refused.status = 403;
    service().script("/upload/photo.do", refused);
    FileUtil::uploadRes(service().baseUrl() + "/upload/photo.do", "x", "doc", Value::object(),
                        recorder_);
    ASSERT_TRUE(pumpUntil([&] { return recorder_->uploads.size() == 1; }));
    // Here "1" means that a reply came, whatever its status: the 403 text is passed on, and the
    // caller must judge it. This differs from downloads, where a status outside 2xx fails.
    EXPECT_EQ(recorder_->uploads[0], Value({{"operationResult", "1"}, {"uploadResult", "denied"}}));

    const int port = service().port();
    service().stop();
    FileUtil::uploadRes("http://127.0.0.1:" + std::to_string(port) + "/upload/photo.do", "x", "doc",
                        Value::object(), recorder_);
    ASSERT_TRUE(pumpUntil([&] { return recorder_->uploads.size() == 2; }));
    // Without a reply the result is "2" with an empty text, so both keys are present in either
    // case.
    EXPECT_EQ(recorder_->uploads[1], Value({{"operationResult", "2"}, {"uploadResult", ""}}));
}

}  // namespace
