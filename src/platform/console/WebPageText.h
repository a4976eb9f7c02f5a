#pragma once

#include <memory>
#include <string>

namespace platform::ui {
class Window;
}
namespace platform::web {
class WebView;
}

namespace platform::console {

// Web views on screen, for the console: `show` lists a web view's page as
//   web page: TITLE <ADDRESS>
//   web text: one line of the text it shows
// Registers that describer with the screen inspector once.
void registerWebPageDescriber();

// The web view of the screen on top: the last one shown in the window's reading order; null
// when none is shown.
std::shared_ptr<web::WebView> topWebView(const std::shared_ptr<ui::Window>& window);

}  // namespace platform::console
