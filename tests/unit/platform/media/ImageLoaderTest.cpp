#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/media/Image.h"
#include "platform/media/ImageCache.h"
#include "platform/media/ImageLoader.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ImageView.h"
#include "standin/Server.h"
#include "support/ClientTest.h"

using namespace std::chrono_literals;
using platform::media::Image;
using platform::media::ImageDiskCache;
using platform::media::ImageLoader;
using platform::media::ImageLoadError;
using platform::media::ImageLoadResult;
using platform::media::ImageMemoryCache;
using platform::media::ImagePtr;
using platform::media::ImageSource;
using platform::media::Rgba;
using standin::Reply;

namespace fs = std::filesystem;

namespace {

std::string pngBytes(double w = 4, double h = 3, Rgba fill = {200, 10, 10, 255}) {
    return *Image::withSize(w, h, fill)->pngData();
}

Reply imageReply(std::string body, int status = 200, std::string type = "image/png") {
    // The status is set afterwards because Reply::text() is given just the body and the type.
    Reply r = Reply::text(std::move(body), std::move(type));
    r.status = status;
    return r;
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    // With an error code instead of exceptions, a folder that does not exist yet gives an empty
    // list, which is what the tests for "nothing cached" rely on.
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(it->path());
    }
    return out;
}

// A loader on a client of its own (its own cookie store and a header hook), against the stand-in,
// with the disk cache in the test's sandbox.
class ImageLoaderTest : public testsupport::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Has to exist before makeLoader(), which builds the loader on this client.
        client_ = std::make_unique<platform::net::HttpClient>(cookies_);
        client_->setHeaderHook("Client-Type", [](platform::net::Request& r) {
            r.headers.set("Client-Type", "Zam-iOS-Client");
        });
        makeLoader();
    }

    void TearDown() override {
        // Order matters: the loader goes first as it was built on the client, then the loop runs
        // until no outside work is outstanding, and after that the client can go.
        loader_.reset();
        pumpUntil([] { return platform::RunLoop::main().outstandingExternalWork() == 0; });
        client_.reset();
        ClientTest::TearDown();
    }

    void makeLoader(ImageLoader::Options options = {}) {
        // Replaces the loader and with it the images held in memory; the client and the files on
        // disk stay.
        loader_ = std::make_unique<ImageLoader>(*client_, options);
    }

    std::string url(const std::string& path) { return service().baseUrl() + path; }

    // Turns the asynchronous load into a plain call by pumping the loop until the callback has
    // run. If it does not come in time, the test is marked failed and an empty result is returned.
    ImageLoadResult load(const std::string& address) {
        std::optional<ImageLoadResult> result;
        loader_->load(address, [&](const ImageLoadResult& r) { result = r; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); })) << address;
        return result.value_or(ImageLoadResult{});
    }

    size_t requestsTo(const std::string& path) { return service().requestsTo(path).size(); }

    // Declared before the client that is built on it, so it is destroyed after it.
    platform::net::CookieStore cookies_;
    std::unique_ptr<platform::net::HttpClient> client_;
    std::unique_ptr<ImageLoader> loader_;
};

TEST_F(ImageLoaderTest, NetworkThenMemoryThenDiskWithOneRequest) {
    service().script("/pic/a.png", imageReply(pngBytes()));
    platform::net::Cookie session;
    session.name = "JSESSIONID";
    session.value = "abc";
    session.domain = "127.0.0.1";
    cookies_.setCookie(session);

    ImageLoadResult first = load(url("/pic/a.png"));
    ASSERT_TRUE(first.succeeded());
    EXPECT_EQ(first.source, ImageSource::Network);
    EXPECT_EQ(first.image->pixelWidth(), 4);
    auto req = service().lastRequestTo("/pic/a.png");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "GET");
    EXPECT_EQ(req->header("Client-Type"), "Zam-iOS-Client");
    EXPECT_EQ(req->cookies["JSESSIONID"], "abc");

    // In memory: answered before load() returns.
    bool answered = false;
    loader_->load(url("/pic/a.png"), [&](const ImageLoadResult& r) {
        answered = true;
        EXPECT_EQ(r.source, ImageSource::Memory);
        // The very same image object, not an equal copy.
        EXPECT_EQ(r.image, first.image);
    });
    EXPECT_TRUE(answered);

    // A new loader has an empty memory but finds the file.
    makeLoader();
    ImageLoadResult fromDisk = load(url("/pic/a.png"));
    ASSERT_TRUE(fromDisk.succeeded());
    EXPECT_EQ(fromDisk.source, ImageSource::Disk);
    // The pixels are compared and not the pointers, as this image was decoded afresh from the
    // file.
    EXPECT_EQ(fromDisk.image->rgba(), first.image->rgba());
    // Three loads, one request: the second was met from memory and the third from disk.
    EXPECT_EQ(requestsTo("/pic/a.png"), 1u);

    // The file is named by the address's digest; the address is nowhere in the folder.
    auto files = filesIn(loader_->diskFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), ImageDiskCache::fileNameFor(url("/pic/a.png")));
    EXPECT_EQ(files[0].filename().string().size(), 40u);
    EXPECT_EQ(files[0].parent_path(), sandboxRoot() / "Caches" / "ImageCache");
}

// One way for a load to fail. With a path the server is scripted and the address is made from it;
// with an empty path the address is used as given and there is no reply.
struct FailureCase {
    std::string name;
    std::string path;  // "" for an address that is not http(s)
    std::string address;
    std::optional<Reply> reply;
    ImageLoadError error;
    int status;
};

class ImageLoaderFailureTest : public ImageLoaderTest,
                               public ::testing::WithParamInterface<FailureCase> {};

// Every failure leaves nothing cached: the next ask goes to the network again.
TEST_P(ImageLoaderFailureTest, FailsAndCachesNothing) {
    const FailureCase& c = GetParam();
    ImageLoader::Options options;
    // Small enough for bigPng() to exceed, while the small test pictures stay below it.
    options.maxImageBytes = 2048;
    makeLoader(options);
    const std::string address = c.path.empty() ? c.address : url(c.path);
    if (c.reply) service().script(c.path, *c.reply);

    ImageLoadResult r = load(address);
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(r.succeeded());
    // The error is read through the optional on the next line, so the test must stop here if there
    // is none.
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, c.error);
    EXPECT_EQ(r.statusCode, c.status);
    EXPECT_EQ(loader_->cachedImage(address), nullptr);
    EXPECT_TRUE(filesIn(loader_->diskFolder()).empty());
    if (c.path.empty()) {
        // An unsupported address is refused before a request is made.
        EXPECT_TRUE(service().requests().empty());
        return;
    }
    // The same path now gives a good picture. Success and a second request together show that the
    // failure was not remembered.
    service().script(c.path, imageReply(pngBytes()));
    EXPECT_TRUE(load(address).succeeded());
    EXPECT_EQ(requestsTo(c.path), 2u);
}

std::string bigPng() {
    // Noise does not compress: well past the 2 KB cap.
    std::vector<std::uint8_t> px(64 * 64 * 4);
    // A fixed start value gives the same picture in each run. The unsigned product wraps round at
    // 32 bits, and the top byte of x becomes the next pixel byte. In all 64 * 64 * 4 = 16384 bytes
    // are filled, eight times the cap.
    uint32_t x = 12345;
    for (auto& b : px) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return *Image::fromPixels(64, 64, std::move(px))->pngData();
}

// NotFound sends a valid PNG with status 404, so the status alone must fail it. TruncatedPng keeps
// the first 40 bytes of a good file with status 200, so there it is the decoding that fails. Loads
// refused for their size or their address report status 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageLoaderFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", "/pic/missing.png", "", imageReply(pngBytes(), 404),
                    ImageLoadError::HttpStatus, 404},
        FailureCase{"ServerError", "/pic/error.png", "", imageReply("oops", 500, "text/plain"),
                    ImageLoadError::HttpStatus, 500},
        FailureCase{"NotAnImage", "/pic/page.png", "",
                    imageReply("<html>not a picture</html>", 200, "text/html"),
                    ImageLoadError::BadImage, 200},
        FailureCase{"TruncatedPng", "/pic/cut.png", "", imageReply(pngBytes().substr(0, 40)),
                    ImageLoadError::BadImage, 200},
        FailureCase{"OverTheCap", "/pic/huge.png", "", imageReply(bigPng()),
                    ImageLoadError::TooLarge, 0},
        FailureCase{"FileAddress", "", "file:///etc/passwd", std::nullopt,
                    ImageLoadError::UnsupportedURL, 0},
        FailureCase{"FtpAddress", "", "ftp://127.0.0.1/a.png", std::nullopt,
                    ImageLoadError::UnsupportedURL, 0},
        FailureCase{"NoAddress", "", "", std::nullopt, ImageLoadError::UnsupportedURL, 0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ImageLoaderTest, ConcurrentAskersShareOneDownload) {
    service().script("/pic/shared.png", imageReply(pngBytes()));
    std::vector<ImageLoadResult> results;
    auto collect = [&](const ImageLoadResult& r) { results.push_back(r); };
    // Three asks are made before the loop runs, so they overlap; the middle one is withdrawn
    // below.
    loader_->load(url("/pic/shared.png"), collect);
    auto withdrawn = loader_->load(url("/pic/shared.png"), [&](const ImageLoadResult&) {
        ADD_FAILURE() << "a withdrawn asker is not answered";
    });
    loader_->load(url("/pic/shared.png"), collect);
    // Counts downloads and not askers: three callers, one pending load.
    EXPECT_EQ(loader_->pendingLoadCount(), 1u);
    withdrawn->cancel();

    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    // Pumps a little longer, so that a late answer to the withdrawn asker or a second request
    // would still be noticed.
    pump(100ms);
    EXPECT_EQ(requestsTo("/pic/shared.png"), 1u);
    EXPECT_EQ(results[0].image, results[1].image);
    EXPECT_EQ(results[0].source, ImageSource::Network);
    EXPECT_EQ(loader_->pendingLoadCount(), 0u);
}

TEST_F(ImageLoaderTest, ADamagedDiskFileIsFetchedAgain) {
    const std::string address = url("/pic/d.png");
    fs::create_directories(loader_->diskFolder());
    // Put under the name the loader will look for, so the lookup finds a file that cannot be
    // decoded. It must count as a miss and lead to one request.
    std::ofstream(loader_->diskFolder() / ImageDiskCache::fileNameFor(address)) << "garbage";
    service().script("/pic/d.png", imageReply(pngBytes()));
    ImageLoadResult r = load(address);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.source, ImageSource::Network);
    EXPECT_EQ(requestsTo("/pic/d.png"), 1u);
}

TEST_F(ImageLoaderTest, ImageViewShowsThePlaceholderUntilItsImageArrives) {
    service().script("/pic/v.png", imageReply(pngBytes(5, 5)));
    service().script("/pic/gone.png", imageReply("", 404));
    auto placeholder = Image::withSize(1, 1, {0, 0, 0, 255});
    auto view = std::make_shared<platform::ui::ImageView>();
    int completions = 0;
    view->setImageWithURL(url("/pic/v.png"), placeholder, *loader_,
                          [&](const ImageLoadResult&) { ++completions; });
    // Shown at once, before the loop has run.
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(view->imageURL(), url("/pic/v.png"));
    ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
    ASSERT_TRUE(view->image());
    // The picture is 5 pixels wide and the placeholder 1, so the width tells them apart.
    EXPECT_EQ(view->image()->pixelWidth(), 5);

    // A failure keeps the placeholder.
    view->setImageWithURL(url("/pic/gone.png"), placeholder, *loader_,
                          [&](const ImageLoadResult&) { ++completions; });
    ASSERT_TRUE(pumpUntil([&] { return completions == 2; }));
    EXPECT_EQ(view->image(), placeholder);
}

// A cell reused for another address, or given an image of its own, before the first image
// arrives never shows the first image.
TEST_F(ImageLoaderTest, AReusedViewDoesNotGetTheStaleImage) {
    // Widths of 7, 9 and 3 tell which picture ended up in the view.
    service().script("/pic/first.png", imageReply(pngBytes(7, 7)));
    service().script("/pic/second.png", imageReply(pngBytes(9, 9)));
    service().script("/pic/third.png", imageReply(pngBytes(3, 3)));
    auto view = std::make_shared<platform::ui::ImageView>();
    std::vector<std::string> completed;
    view->setImageWithURL(url("/pic/first.png"), nullptr, *loader_,
                          [&](const ImageLoadResult&) { completed.push_back("first"); });
    view->setImageWithURL(url("/pic/second.png"), nullptr, *loader_,
                          [&](const ImageLoadResult&) { completed.push_back("second"); });
    // Waits for both loads to end, the replaced one too; stopping at the second completion could
    // miss a late first image.
    ASSERT_TRUE(pumpUntil([&] { return loader_->pendingLoadCount() == 0; }));
    // The replaced request is not merely kept out of the view, its completion is not called
    // either.
    EXPECT_EQ(completed, std::vector<std::string>{"second"});
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->pixelWidth(), 9);
    // The first image still went into the cache for whoever asks next.
    EXPECT_NE(loader_->cachedImage(url("/pic/first.png")), nullptr);

    auto own = Image::withSize(2, 2, {0, 0, 255, 255});
    view->setImageWithURL(url("/pic/third.png"), nullptr, *loader_);
    // An image set by hand takes over from the pending load and clears the view's address, so the
    // third picture has nowhere to go when it arrives.
    view->setImage(own);
    ASSERT_TRUE(pumpUntil([&] { return loader_->pendingLoadCount() == 0; }));
    EXPECT_EQ(view->image(), own);
    EXPECT_EQ(view->imageURL(), "");
}

TEST_F(ImageLoaderTest, AViewGoneBeforeItsImageArrivesIsNotTouched) {
    service().script("/pic/late.png", imageReply(pngBytes()));
    auto view = std::make_shared<platform::ui::ImageView>();
    view->setImageWithURL(url("/pic/late.png"), nullptr, *loader_);
    // Drops the last reference while the load is pending. The load must finish without the view,
    // and its image still goes into the cache.
    view.reset();
    ASSERT_TRUE(pumpUntil([&] { return loader_->pendingLoadCount() == 0; }));
    EXPECT_NE(loader_->cachedImage(url("/pic/late.png")), nullptr);
}

// ---- the caches on their own ----

TEST(ImageMemoryCacheTest, KeepsTheRecentlyUsedWithinItsCost) {
    auto img = [] { return Image::withSize(2, 2, {}); };  // 16 bytes each
    // Room for three images of 16 bytes.
    ImageMemoryCache cache(48);
    cache.put("a", img());
    cache.put("b", img());
    cache.put("c", img());
    ASSERT_NE(cache.get("a"), nullptr);  // "b" is now the oldest
    // A fourth image would bring the cost to 64, over 48, so the least recently used one, "b", has
    // to go.
    cache.put("d", img());
    EXPECT_EQ(cache.get("b"), nullptr);
    EXPECT_NE(cache.get("a"), nullptr);
    EXPECT_EQ(cache.totalCost(), 48u);
    cache.put("big", Image::withSize(4, 4, {}));  // 64 bytes: more than the whole limit
    EXPECT_EQ(cache.get("big"), nullptr);
    // An image that cannot fit is turned away without pushing out the three already there.
    EXPECT_EQ(cache.count(), 3u);
}

TEST(ImageDiskCacheTest, HoldsTheFolderToItsLimitOldestUseFirst) {
    testsupport::TempDir dir;
    // Two files of 100 bytes fit in 250, and a third would make 300.
    ImageDiskCache cache(dir.path() / "ImageCache", 250);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    ASSERT_TRUE(cache.write("http://h/a", std::string(100, 'a')));
    ASSERT_TRUE(cache.write("http://h/b", std::string(100, 'b')));
    // The times are set by hand because files written in quick succession may not differ in age.
    // Now "a" is three hours old and "b" two, so without a further use "a" would be the first to
    // go.
    fs::last_write_time(cache.pathFor("http://h/a"), old - std::chrono::hours(1));
    fs::last_write_time(cache.pathFor("http://h/b"), old);
    ASSERT_TRUE(cache.read("http://h/a", 1000));  // a use: "b" is now the oldest
    ASSERT_TRUE(cache.write("http://h/c", std::string(100, 'c')));
    EXPECT_FALSE(cache.read("http://h/b", 1000));
    EXPECT_TRUE(cache.read("http://h/a", 1000));
    EXPECT_TRUE(cache.read("http://h/c", 1000));
    EXPECT_LE(cache.totalBytes(), 250u);

    // One byte over the limit of the whole folder, so it is refused outright.
    EXPECT_FALSE(cache.write("http://h/huge", std::string(251, 'x')));
    EXPECT_FALSE(cache.read("http://h/a", 99)) << "a file longer than asked for is not read";
}

}  // namespace
