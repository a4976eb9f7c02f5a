/*
 * Lets the console list a web view's content as screen elements and find the web view on top. Once
 * registerWebPageDescriber has hooked describeWebView into the screen inspector, that function
 * turns a web view into a page element, its text lines and its links, in that order. topWebView
 * walks the view tree by itself and does not need the registration.
 */
#include "platform/console/WebPageText.h"

#include <functional>

#include "platform/ui/ScreenInspector.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebView.h"

namespace platform::console {

namespace {

bool describeWebView(ui::View& view, std::vector<ui::ScreenElement>& out) {
    auto* webView = dynamic_cast<web::WebView*>(&view);
    if (!webView) return false;
    ui::ScreenElement page;
    page.kind = ui::ElementKind::WebPage;
    page.text = webView->title();
    page.detail = webView->url().value_or("");
    if (view.tag()) page.tag = view.tag();
    out.push_back(std::move(page));
    if (const auto shown = webView->page()) {
        const std::string& text = shown->visibleText();
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            ui::ScreenElement line;
            line.kind = ui::ElementKind::WebText;
            // A count of npos takes the rest of the text. "a\n\nb" gives three lines, the middle
            // one empty, while a final line break adds none.
            line.text = text.substr(start, end == std::string::npos ? end : end - start);
            out.push_back(std::move(line));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // Links as the page wrote them; a tap follows one as a click would.
        std::weak_ptr<web::WebPage> weakPage = shown;
        for (const auto& link : shown->links()) {
            ui::ScreenElement e;
            e.kind = ui::ElementKind::Link;
            e.text = link.text.empty() ? link.href : link.text;
            e.detail = link.href;
            // The weak pointer keeps a stored element from holding the page alive. The address is
            // resolved at the tap, against the page's URL at that time.
            e.activate = [weakPage, href = link.href] {
                auto page = weakPage.lock();
                if (!page || !page->isAttached()) return false;
                const auto target = web::PageAddress::resolve(page->url(), href);
                if (!target) return false;
                page->followLink(*target);
                return true;
            };
            out.push_back(std::move(e));
        }
    }
    return true;
}

// Parents come before children and later finds overwrite earlier ones. A hidden or nearly
// transparent view rules out its whole subtree.
void collect(const std::shared_ptr<ui::View>& view, std::shared_ptr<web::WebView>& last) {
    if (!view || view->isHidden() || view->alpha() <= 0.01) return;
    if (auto webView = std::dynamic_pointer_cast<web::WebView>(view)) last = webView;
    for (const auto& child : view->subviews()) collect(child, last);
}

}  // namespace

void registerWebPageDescriber() {
    static const bool registered = [] {
        ui::ScreenInspector::addDescriber(describeWebView);
        return true;
    }();
    (void)registered;
}

std::shared_ptr<web::WebView> topWebView(const std::shared_ptr<ui::Window>& window) {
    std::shared_ptr<web::WebView> last;
    if (window) collect(window, last);
    return last;
}

}  // namespace platform::console
