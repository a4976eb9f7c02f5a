#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UI.h"
#include "support/ClientTest.h"

namespace testsupport {

// A client test that shows screens in a key window and reads the toasts they showed.
class ScreenTest : public ClientTest {
  protected:
    // `root` inside a navigation controller as the key window's root, appeared.
    std::shared_ptr<platform::ui::NavigationController> show(
        std::shared_ptr<platform::ui::ViewController> root) {
        auto nav = std::make_shared<platform::ui::NavigationController>(std::move(root));
        window_ = std::make_shared<platform::ui::Window>();
        window_->setRootViewController(nav);
        window_->makeKeyAndVisible();
        pump(std::chrono::milliseconds(500));
        return nav;
    }

    // The texts of every toast shown so far, oldest first.
    static std::vector<std::string> toasts() {
        std::vector<std::string> out;
        for (const auto& t : platform::ui::Toast::history()) out.push_back(t.text);
        return out;
    }

    std::shared_ptr<platform::ui::Window> window_;
};

}  // namespace testsupport
