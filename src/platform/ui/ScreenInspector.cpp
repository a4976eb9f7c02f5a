/*
 * Turns the current state of a window into a flat list of elements and performs user-like actions
 * on it. Actions that choose an element, row or table first take a fresh snapshot, so nothing
 * found earlier is reused after the screen has changed. Elements carry their own closures: tap,
 * fillInput and goBack look one up and call it, while row, item and scroll actions go to the live
 * table or collection the snapshot refers to. Elements from modalStart on lie on top, which is how
 * tap tells what an alert covers. Alert answers and keyboard dismissal bypass the snapshot and ask
 * the live objects.
 */
#include "platform/ui/ScreenInspector.h"

#include <algorithm>

#include "platform/foundation/Dates.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/CustomAlertDialog.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"

namespace platform::ui {

using namespace screenwalk;

namespace {

// A tab titled `text` that the screen on top keeps out of sight (it hides the bottom bar). The
// tabs sit at the window's root, or under what the root presents.
bool hiddenTabNamed(const std::shared_ptr<Window>& window, const std::string& text) {
    if (!window) return false;
    // Looks at the presentation chain itself, so a tab controller nested inside another container
    // is not found. One whose bar is visible is passed over, because its tabs are listed as
    // elements anyway.
    for (auto vc = window->rootViewController(); vc; vc = vc->presentedViewController()) {
        auto* tabs = dynamic_cast<TabBarController*>(vc.get());
        if (!tabs || tabs->isTabBarVisible()) continue;
        for (size_t i = 0; i < tabs->viewControllers().size(); ++i) {
            if (tabs->tabTitle(i) == text) return true;
        }
    }
    return false;
}

// The lower rank wins in tap: a Button "Delete" (2) is chosen over a Row "Delete" (7). Kinds
// without a case share 10, so among them reading order decides.
int kindRank(ElementKind k) {
    switch (k) {
        case ElementKind::AlertButton:
            return 0;
        case ElementKind::MenuItem:
            return 1;
        case ElementKind::Button:
            return 2;
        case ElementKind::BarButton:
            return 3;
        case ElementKind::BackButton:
            return 4;
        case ElementKind::Tab:
            return 5;
        case ElementKind::Segment:
            return 6;
        case ElementKind::Row:
            return 7;
        case ElementKind::Item:
            return 8;
        case ElementKind::Link:
            return 9;
        default:
            return 10;
    }
}

}  // namespace

// A row with the parts "Ann" and "12:30" has the text "Ann | 12:30" and matches any of these three
// strings, but not "An" or "ann".
bool ScreenElement::matches(const std::string& t) const {
    return text == t || std::find(parts.begin(), parts.end(), t) != parts.end();
}

// With duplicates the first in reading order is returned. The pointer leads into `elements`, so it
// is valid only while this snapshot lives and its vector is unchanged; the same holds for ofKind
// and input.
const ScreenElement* ScreenSnapshot::find(ElementKind kind, const std::string& text) const {
    for (const auto& e : elements) {
        if (e.kind == kind && e.matches(text)) return &e;
    }
    return nullptr;
}

std::vector<const ScreenElement*> ScreenSnapshot::ofKind(ElementKind kind) const {
    std::vector<const ScreenElement*> out;
    for (const auto& e : elements) {
        if (e.kind == kind) out.push_back(&e);
    }
    return out;
}

const ScreenElement* ScreenSnapshot::input(int number) const {
    for (const auto& e : elements) {
        if (e.kind == ElementKind::TextInput && e.inputNumber == number) return &e;
    }
    return nullptr;
}

// Copies the strings, so the result outlives the snapshot. Duplicates and empty texts are kept,
// which keeps the count equal to that of ofKind.
std::vector<std::string> ScreenSnapshot::texts(ElementKind kind) const {
    std::vector<std::string> out;
    for (const auto& e : elements) {
        if (e.kind == kind) out.push_back(e.text);
    }
    return out;
}

ScreenInspector::ScreenInspector(std::shared_ptr<Window> window) : window_(std::move(window)) {}

// Without a window of its own the inspector asks for the key window on each call, so it follows a
// change of key window. The result can be null.
std::shared_ptr<Window> ScreenInspector::window() const {
    return window_ ? window_ : Application::shared().keyWindow();
}

// Describers are asked in the order they were added, and the first to answer true ends the search.
// The list is shared by all inspectors.
void ScreenInspector::addDescriber(Describer describer) {
    ScreenReader::describers().push_back(std::move(describer));
}

void ScreenInspector::clearDescribers() {
    ScreenReader::describers().clear();
}

ScreenSnapshot ScreenInspector::snapshot() const {
    ScreenReader walker;
    auto w = window();
    if (w && !w->isHidden()) {
        // Layout comes first because the walk reads frames and visible rows, which would be stale
        // after a change that has not been laid out yet.
        w->layoutIfNeeded();
        for (const auto& child : readingOrder(*w)) walker.walk(*child);
    }
    // Toasts without a view to lie on.
    for (const auto& toast : Toast::visibleToasts()) {
        // A toast with a superview is left to the tree walk, which has its own case for toasts;
        // adding it here as well could list it twice.
        if (toast->superview()) continue;
        ScreenElement e;
        e.kind = ElementKind::Toast;
        e.text = toast->text();
        walker.add(std::move(e));
    }
    // The keyboard's accessory bar, and the input that has the keyboard when something covers it.
    if (Keyboard::shared().isVisible()) {
        if (const auto& accessory = Keyboard::shared().accessoryView()) walker.walk(*accessory);
        Responder* responder = Responder::currentFirstResponder();
        // An input the walk has already listed is not added again. The window check keeps out an
        // input that has the focus in some other window.
        if (!walker.listedFirstResponder) {
            if (auto* input = dynamic_cast<View*>(responder); input && input->window() == w.get())
                walker.describeLeaf(*input, std::nullopt);
        }
    }
    MenuController& menu = MenuController::sharedMenuController();
    if (menu.isMenuVisible()) {
        for (const auto& item : menu.visibleItems()) {
            ScreenElement e;
            e.kind = ElementKind::MenuItem;
            e.text = item.title;
            // The closure keeps a copy of the title and looks the item up when it runs, so it does
            // not depend on the list of items read here.
            const std::string title = item.title;
            e.activate = [title] {
                return MenuController::sharedMenuController().performItem(title);
            };
            walker.add(std::move(e));
        }
    }
    // Must follow the last add: without an alert it sets modalStart to the element count, and
    // anything added later would then count as modal.
    walker.finish();
    // `snap` is a member, not a local, so without the move the whole snapshot would be copied.
    return std::move(walker.snap);
}

// Occurrences are counted within the best kind alone. With one alert button and two plain buttons
// titled "OK", occurrence 2 fails, since the alert button is the best kind and there is one of it.
// An occurrence of 0 or less acts like 1.
ActionResult ScreenInspector::tap(const std::string& text, int occurrence) {
    // An empty text would match every empty field and title.
    if (text.empty()) return {false, "tap needs a text"};
    const ScreenSnapshot snap = snapshot();
    std::vector<const ScreenElement*> found;
    bool blocked = false;
    for (size_t i = 0; i < snap.elements.size(); ++i) {
        const auto& e = snap.elements[i];
        if (!e.activate || !e.matches(text)) continue;
        // A covered match is remembered but not collected, so it matters just for the failure
        // message when nothing on top matches.
        if (snap.hasModal() && i < snap.modalStart) {
            blocked = true;
            continue;
        }
        found.push_back(&e);
    }
    if (found.empty()) {
        if (blocked) return {false, "\"" + text + "\" is behind an alert"};
        if (hiddenTabNamed(window(), text))
            return {false,
                    "\"" + text + "\" is a tab, and this screen hides the tabs: back leads there"};
        return {false, "nothing to tap shows \"" + text + "\""};
    }
    // The sort has to be stable: `occurrence` counts in reading order within a kind, and a plain
    // sort could shuffle equal ranks.
    std::stable_sort(found.begin(), found.end(), [](const auto* a, const auto* b) {
        return kindRank(a->kind) < kindRank(b->kind);
    });
    const ElementKind best = found.front()->kind;
    int n = 0;
    for (const auto* e : found) {
        // The kind test comes first so that `n` advances for the best kind alone. Disabled matches
        // count too, and a disabled one that is chosen is reported instead of falling through to
        // the next.
        if (e->kind != best || ++n < occurrence) continue;
        if (!e->enabled) return {false, "\"" + text + "\" is disabled"};
        // Activating anything else first closes the edit menu. A menu item is exempt, so the menu
        // is still up when performItem runs.
        if (best != ElementKind::MenuItem)
            MenuController::sharedMenuController().setMenuVisible(false);
        if (!e->activate()) return {false, "\"" + text + "\" did not respond"};
        return {true, ""};
    }
    return {false, "there is no occurrence " + std::to_string(occurrence) + " of \"" + text + "\""};
}

ActionResult ScreenInspector::selectRow(const IndexPath& ip, int table) {
    const ScreenSnapshot snap = snapshot();
    if (snap.hasModal()) return {false, "an alert is on top"};
    auto t = pickFrom(snap.tables, table);
    if (!t) return {false, "no table is showing"};
    // Checks against the section's row count, not the visible rows, so a row scrolled out of sight
    // passes. A section of 3 rows takes rows 0 to 2.
    if (ip.row >= t->numberOfRowsInSection(ip.section) || ip.row < 0)
        return {false, "there is no row " + ip.toString()};
    MenuController::sharedMenuController().setMenuVisible(false);
    if (!t->tapRow(ip)) return {false, "the row cannot be selected"};
    return {true, ""};
}

ActionResult ScreenInspector::selectItem(const IndexPath& ip, int collection) {
    const ScreenSnapshot snap = snapshot();
    if (snap.hasModal()) return {false, "an alert is on top"};
    auto c = pickFrom(snap.collections, collection);
    if (!c) return {false, "no collection is showing"};
    if (!c->tapItem(ip)) return {false, "the item " + ip.toString() + " cannot be selected"};
    return {true, ""};
}

ActionResult ScreenInspector::scroll(double dy, int table) {
    const ScreenSnapshot snap = snapshot();
    auto t = pickFrom(snap.tables, table);
    if (!t) return {false, "no table is showing"};
    // The floor of 0 covers content shorter than the table and keeps the clamp bounds in order.
    // With content 900 high, bounds 600 and an offset of 250, a dy of 100 is held to y = 300, so
    // the drag is 50.
    const double maxY = std::max(0.0, t->contentSize().height - t->bounds().height());
    const double y = std::clamp(t->contentOffset().y + dy, 0.0, maxY);
    if (y == t->contentOffset().y) return {false, "the table cannot scroll further"};
    t->drag({0, y - t->contentOffset().y});
    return {true, ""};
}

ActionResult ScreenInspector::scrollToRow(const IndexPath& ip, int table) {
    const ScreenSnapshot snap = snapshot();
    auto t = pickFrom(snap.tables, table);
    if (!t) return {false, "no table is showing"};
    // The section is tested before the row, so the row count is never asked for a section that
    // does not exist.
    if (ip.section < 0 || ip.section >= t->numberOfSections() || ip.row < 0 ||
        ip.row >= t->numberOfRowsInSection(ip.section))
        return {false, "there is no row " + ip.toString()};
    t->scrollToRowAtIndexPath(ip, TableViewScrollPosition::Top, false);
    return {true, ""};
}

ActionResult ScreenInspector::fillInput(int number, const std::string& text) {
    const ScreenSnapshot snap = snapshot();
    const ScreenElement* e = snap.input(number);
    // An input without a fill closure gives the same answer as a missing number.
    if (!e || !e->fill) return {false, "there is no text input " + std::to_string(number)};
    if (!e->enabled) return {false, "text input " + std::to_string(number) + " is disabled"};
    if (!e->fill(text))
        return {false, "text input " + std::to_string(number) + " refused the text"};
    return {true, ""};
}

ActionResult ScreenInspector::pressReturn(int number) {
    const ScreenSnapshot snap = snapshot();
    const ScreenElement* e = snap.input(number);
    if (!e) return {false, "there is no text input " + std::to_string(number)};
    // Direct route for a text field that already has the keyboard. Otherwise the input is
    // activated first and the first responder is read again, since activation may have changed it.
    if (auto* field = dynamic_cast<TextField*>(Responder::currentFirstResponder())) {
        if (e->focused)
            return field->pressReturn() ? ActionResult{true, ""}
                                        : ActionResult{false, "return was refused"};
    }
    if (e->activate && e->activate()) {
        if (auto* field = dynamic_cast<TextField*>(Responder::currentFirstResponder()))
            return field->pressReturn() ? ActionResult{true, ""}
                                        : ActionResult{false, "return was refused"};
        // A text view has no return action here, so return means inserting a line break.
        if (auto* tv = dynamic_cast<TextView*>(Responder::currentFirstResponder()))
            return tv->insertText("\n") ? ActionResult{true, ""}
                                        : ActionResult{false, "return was refused"};
    }
    return {false, "text input " + std::to_string(number) + " cannot take the keyboard"};
}

ActionResult ScreenInspector::dismissKeyboard() {
    Responder* responder = Responder::currentFirstResponder();
    // Having no first responder counts as success, so this can be called at any time.
    if (!responder) return {true, ""};
    return responder->resignFirstResponder() ? ActionResult{true, ""}
                                             : ActionResult{false, "the input keeps the keyboard"};
}

ActionResult ScreenInspector::answerAlert(const std::string& buttonTitle) {
    // A visible alert controller decides alone: if it lacks the button, the custom dialogs are not
    // tried. Among dialogs the last in the list is asked.
    if (auto alert = AlertController::visibleAlert()) {
        return alert->respond(buttonTitle)
                   ? ActionResult{true, ""}
                   : ActionResult{false, "the alert has no button \"" + buttonTitle + "\""};
    }
    auto dialogs = CustomAlertDialog::visibleDialogs();
    if (!dialogs.empty()) {
        return dialogs.back()->tapButton(buttonTitle)
                   ? ActionResult{true, ""}
                   : ActionResult{false, "the dialog has no button \"" + buttonTitle + "\""};
    }
    return {false, "no alert is showing"};
}

ActionResult ScreenInspector::goBack() {
    const ScreenSnapshot snap = snapshot();
    if (snap.hasModal()) return {false, "an alert is on top"};
    // Searches from the end, because with several navigation bars the one listed last is the
    // nearest to the top. The first usable back button settles the result, even when it refuses.
    for (auto it = snap.elements.rbegin(); it != snap.elements.rend(); ++it) {
        if (it->kind == ElementKind::BackButton && it->activate) {
            return it->activate() ? ActionResult{true, ""} : ActionResult{false, "cannot go back"};
        }
    }
    // No back button: the screen's own left bar button (a custom "返回").
    auto w = window();
    if (!w) return {false, "no window"};
    auto top = w->topmostPresentedViewController();
    // Descends through containers to the content screen, for example from tabs to the selected
    // navigation controller to its top screen. An empty container leaves `top` null, which ends
    // the loop.
    while (top) {
        if (auto* nav = dynamic_cast<NavigationController*>(top.get())) {
            top = nav->topViewController();
            continue;
        }
        if (auto* tabs = dynamic_cast<TabBarController*>(top.get())) {
            top = tabs->selectedViewController();
            continue;
        }
        break;
    }
    if (top) {
        if (auto item = top->navigationItem().leftBarButtonItem(); item && item->tap())
            return {true, ""};
    }
    return {false, "there is no way back on this screen"};
}

}  // namespace platform::ui
