#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Image.h"
#include "platform/media/ImagePicker.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/MoviePlayer.h"

namespace mediatest {

// A fresh temporary folder, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        // Shared by all instances, so two folders alive in one process get different names; the
        // process id separates parallel test runs.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tivola-media-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // A folder left by an earlier process with the same id would otherwise bring old files
        // into the test.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A virtual clock on the main loop, a temporary folder, and the media stand-ins put back to
// their defaults before and after each test.
class MediaFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ =
            std::make_shared<platform::VirtualClock>(platform::timePointFromSeconds(1'715'306'400));
        platform::Clock::install(clock_);
        platform::RunLoop::main().adoptCurrentThread();
        platform::RunLoop::main().reset();
        resetMedia();
    }

    void TearDown() override {
        platform::waitForBackgroundQueues();
        platform::RunLoop::main().reset();
        resetMedia();
        platform::Clock::install(nullptr);
    }

    static void resetMedia() {
        using namespace platform::media;
        MediaAccess::shared().reset();
        AudioSession::sharedInstance().reset();
        AudioRecorder::resetInputLevel();
        MoviePlayerController::clearScriptedMovies();
        PhotoAlbum::shared().reset();
        ImagePickerController::setNextPickedImage(nullptr);
        Image::clearNamedCache();
    }

    void pump(platform::Duration d) { platform::RunLoop::main().runFor(d); }
    std::string file(const std::string& name) const { return (dir_.path() / name).string(); }

    std::shared_ptr<platform::VirtualClock> clock_;
    // Made when the fixture object is constructed, before SetUp, and removed after TearDown, so
    // both may use it.
    ScratchDir dir_;
};

}  // namespace mediatest
