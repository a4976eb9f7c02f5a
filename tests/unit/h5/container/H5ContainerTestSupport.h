#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ClientStoryboard.h"
#include "app/DBUpgrade.h"
#include "core/Settings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/UI.h"
#include "support/BuildPaths.h"
#include "support/ScreenTest.h"

// The web container and the home page against the stand-in: the client's storyboard, the
// stores created as at start-up, the stand-in's own address (127.0.0.1) as the one host the
// bridge may reach, and a window to show screens in.
namespace h5test {

inline const std::string kAllowedHost = "127.0.0.1";

class H5ScreenTest : public testsupport::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        DBUpgrade::dealDBUpgrade();
        platform::ui::Toast::reset();
        platform::ui::Storyboard::setMain(ClientStoryboard::create());
        auto settings = Settings::current();
        settings.bridgeAllowedHosts = {kAllowedHost};
        Settings::install(settings);
    }
    void TearDown() override {
        pump(std::chrono::seconds(2));
        window_.reset();
        platform::media::ImageLoader::resetShared();
        platform::ui::Storyboard::setMain(nullptr);
        ScreenTest::TearDown();
    }

    // The stand-in's address under a host name the bridge may not reach.
    std::string foreignUrl(const std::string& path) const {
        return "http://content.localhost:" + std::to_string(service_port()) + path;
    }
    std::string url(const std::string& path) const { return service_base() + path; }

  private:
    int service_port() const { return const_cast<H5ScreenTest*>(this)->service().port(); }
    std::string service_base() const {
        return const_cast<H5ScreenTest*>(this)->service().baseUrl();
    }
};

}  // namespace h5test
