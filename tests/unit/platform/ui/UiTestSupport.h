/*
 * Gives the UI tests a common ground: a fixture that replaces real time with a virtual clock, and
 * a screen that logs its life cycle. A test shows a controller in a key window, then advances the
 * main loop by a chosen amount of time, so delays and animations finish without waiting and with
 * the same result each run.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Detail.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace uitest {

// A virtual clock driving the main loop, and the headless UI reset before and after each test.
class UiTest : public ::testing::Test {
  protected:
    // A fixture that overrides this must call it before it creates UI objects, because it resets
    // the state they share.
    void SetUp() override {
        clock_ = std::make_shared<platform::VirtualClock>(
            platform::timePointFromSeconds(1'715'306'400));  // 2024-05-10 02:00:00 UTC
        platform::Clock::install(clock_);
        platform::RunLoop::main().adoptCurrentThread();
        platform::RunLoop::main().reset();
        platform::ui::resetUiState();
    }
    void TearDown() override {
        platform::RunLoop::main().reset();
        platform::ui::resetUiState();
        // Also covers a test that installed a main storyboard and then stopped early at a failed
        // ASSERT.
        platform::ui::Storyboard::setMain(nullptr);
        platform::Clock::install(nullptr);
    }
    // Runs the main loop for `seconds` of virtual time.
    void run(double seconds) {
        platform::RunLoop::main().runFor(platform::ui::detail::seconds(seconds));
    }
    // A key window showing `root`.
    std::shared_ptr<platform::ui::Window> show(std::shared_ptr<platform::ui::ViewController> root) {
        // The fixture keeps no reference of its own, so a test holds the returned pointer for as
        // long as it needs the window.
        auto window = std::make_shared<platform::ui::Window>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        return window;
    }
    // Valid between SetUp and the end of the test; before SetUp the pointer is null.
    platform::VirtualClock& clock() { return *clock_; }

  private:
    std::shared_ptr<platform::VirtualClock> clock_;
};

// A screen that writes its life cycle into a shared log ("Name.viewWillAppear" ...).
class LoggingScreen : public platform::ui::ViewController {
  public:
    LoggingScreen(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : name_(std::move(name)), log_(std::move(log)) {}
    void viewDidLoad() override { log("viewDidLoad"); }
    void viewWillAppear(bool) override { log("viewWillAppear"); }
    void viewDidAppear(bool) override { log("viewDidAppear"); }
    void viewWillDisappear(bool) override { log("viewWillDisappear"); }
    void viewDidDisappear(bool) override { log("viewDidDisappear"); }
    const std::string& name() const { return name_; }

  protected:
    void log(const std::string& what) {
        // A null log is allowed and turns the recording off.
        if (log_) log_->push_back(name_ + "." + what);
    }

  private:
    std::string name_;
    // Shared by several screens, so one list can show the order of events between them.
    std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace uitest
