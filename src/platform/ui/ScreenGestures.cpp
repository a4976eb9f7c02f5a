// The inspector's gestures beyond the plain tap: tags, long presses, press and hold, swipes,
// pulls, picking values, opening scenes; and the colour marks of texts.
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/ScreenInspector.h"
#include "platform/ui/ScreenWalk.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace platform::ui {

using namespace screenwalk;

namespace {

struct NamedColor {
    const char* name;
    Color color;
};

// colorName takes the first match in this order, and a colour that matches none is given as its
// hex string.
const NamedColor kColorNames[] = {
    {"red", Color::redColor()},           {"green", Color::greenColor()},
    {"blue", Color::blueColor()},         {"black", Color::blackColor()},
    {"white", Color::whiteColor()},       {"gray", Color::grayColor()},
    {"darkgray", Color::darkGrayColor()}, {"lightgray", Color::lightGrayColor()},
    {"orange", Color::orangeColor()},     {"yellow", Color::yellowColor()},
};

// Components as a screen shows them (8 bits), so a colour made from 255ths matches its name.
bool sameColor(const Color& a, const Color& b) {
    // Clamped and then rounded: 0.502 and 128/255 both give 128 and so count as the same.
    auto byte = [](double c) { return std::lround(std::clamp(c, 0.0, 1.0) * 255); };
    return byte(a.red) == byte(b.red) && byte(a.green) == byte(b.green) &&
           byte(a.blue) == byte(b.blue) && byte(a.alpha) == byte(b.alpha);
}

// A control answers by acceptsTouches alone, even when it carries a tap recognizer too; other
// views need the recognizer.
bool takesTaps(const View& v) {
    if (auto* control = dynamic_cast<const Control*>(&v)) return control->acceptsTouches();
    return recognizerOf<TapGestureRecognizer>(v) != nullptr;
}

// Depth first: the view's own label text wins, then the first text found in a shown child. The
// starting view is not itself tested for being shown.
std::string firstText(const View& v) {
    if (auto* label = dynamic_cast<const Label*>(&v); label && !label->text().empty())
        return label->text();
    for (const auto& child : v.subviews()) {
        if (!isShown(*child)) continue;
        if (auto text = firstText(*child); !text.empty()) return text;
    }
    return "";
}

// How the console names a view: what it is and what it shows.
std::string viewName(const View& v) {
    // Buttons and labels return first because they are named by their own text. Other views fall
    // back to the first text inside them, and without one to their position, as in "view at
    // 10,60".
    if (auto* button = dynamic_cast<const Button*>(&v))
        return "button \"" + button->displayText() + "\"";
    if (auto* label = dynamic_cast<const Label*>(&v)) return "label \"" + label->text() + "\"";
    const std::string kind = dynamic_cast<const Control*>(&v)     ? "control"
                             : dynamic_cast<const ImageView*>(&v) ? "image"
                                                                  : "view";
    if (auto text = firstText(v); !text.empty()) return kind + " showing \"" + text + "\"";
    char where[64];
    std::snprintf(where, sizeof where, " at %.0f,%.0f", v.frame().x(), v.frame().y());
    return kind + where;
}

// Climbs from the view to the root and takes the nearest long-press recognizer. At a cell it looks
// at the content view too, as that is not on the way up when the climb began in another part of
// the cell.
LongPressGestureRecognizer* pressAround(View* v) {
    for (; v; v = v->superview()) {
        if (auto* press = recognizerOf<LongPressGestureRecognizer>(*v)) return press;
        if (auto* cell = dynamic_cast<TableViewCell*>(v)) {
            if (auto* press = recognizerOf<LongPressGestureRecognizer>(*cell->contentView()))
                return press;
        }
    }
    return nullptr;
}

// The view of the element showing `text` that is not behind something modal, in reading order;
// null when there is none, with `failure` saying why.
std::shared_ptr<View> viewShowing(const ScreenSnapshot& snap, const std::string& text,
                                  ActionResult& failure) {
    // Lets the failure tell text that is behind an alert from text that is nowhere on the screen.
    bool blocked = false;
    for (size_t i = 0; i < snap.elements.size(); ++i) {
        const auto& e = snap.elements[i];
        if (text.empty() || !e.matches(text)) continue;
        auto view = e.view.lock();
        if (!view) continue;
        // Elements before modalStart lie behind the modal. The search goes on past them, since the
        // modal itself may show the same text further on.
        if (snap.hasModal() && i < snap.modalStart) {
            blocked = true;
            continue;
        }
        return view;
    }
    failure = {false, blocked ? "\"" + text + "\" is behind an alert"
                              : "nothing on screen shows \"" + text + "\""};
    return nullptr;
}

// A view that is not shown cuts off its whole subtree, whatever its children say of themselves.
void collectShown(View& v, const std::function<void(View&)>& visit) {
    if (!isShown(v)) return;
    visit(v);
    for (const auto& child : readingOrder(v)) collectShown(*child, visit);
}

}  // namespace

std::string colorName(const Color& color) {
    for (const auto& named : kColorNames) {
        if (sameColor(named.color, color)) return named.name;
    }
    return color.hexString();
}

// Wraps each run whose colour differs from the base in its colour's name, as in "a [red]b[/red]".
// When no run differs the result is empty rather than the plain text, so a caller can tell that
// there was nothing to mark.
std::string colorMarkedText(const AttributedString& text, const Color& base) {
    std::string out;
    bool marked = false;
    for (const auto& run : text.runs()) {
        const auto& color = run.attributes.color;
        if (!color || sameColor(*color, base) || run.text.empty()) {
            out += run.text;
            continue;
        }
        const std::string name = colorName(*color);
        out += "[" + name + "]" + run.text + "[/" + name + "]";
        marked = true;
    }
    return marked ? out : std::string();
}

// Adds a view after its children, and later siblings before earlier ones, so the front of the list
// is an inner, topmost match. The order matters to the callers that take only the first.
std::vector<std::shared_ptr<View>> ScreenInspector::findAllTagged(long tag) const {
    std::vector<std::shared_ptr<View>> found;
    auto w = window();
    if (!w || w->isHidden()) return found;
    // Tables make their cells and section views when the screen is looked at.
    (void)snapshot();
    // Depth first over what is shown, the topmost views first.
    std::function<void(const std::shared_ptr<View>&)> visit = [&](const std::shared_ptr<View>& v) {
        auto children = readingOrder(*v);
        for (auto it = children.rbegin(); it != children.rend(); ++it) visit(*it);
        if (v->tag() == tag && isShown(*v)) found.push_back(v);
    };
    visit(w);
    // The accessory view is searched apart from the window, and its matches come after the
    // window's.
    if (Keyboard::shared().isVisible() && Keyboard::shared().accessoryView())
        visit(Keyboard::shared().accessoryView());
    return found;
}

// Where a parent and a child share the tag, the child is the one returned.
std::shared_ptr<View> ScreenInspector::findTagged(long tag) const {
    auto all = findAllTagged(tag);
    return all.empty() ? nullptr : all.front();
}

// Looks for the one tagged view that takes taps. With several it refuses and names them; with none
// it goes on with the first match, so that the steps below can say why the tap failed.
ActionResult ScreenInspector::tapTag(long tag) {
    const std::string name = "#" + std::to_string(tag);
    const auto all = findAllTagged(tag);
    if (all.empty()) return {false, "no view tagged " + std::to_string(tag) + " is showing"};
    std::vector<std::shared_ptr<View>> tappable;
    for (const auto& v : all) {
        if (takesTaps(*v)) tappable.push_back(v);
    }
    if (tappable.size() > 1) {
        std::string names;
        for (const auto& v : tappable) names += (names.empty() ? "" : ", ") + viewName(*v);
        return {false, std::to_string(tappable.size()) + " views tagged " + std::to_string(tag) +
                           " take taps (" + names + "): tap one by its text"};
    }
    const auto v = tappable.empty() ? all.front() : tappable.front();
    // Which one was tapped is worth saying only when others carry the tag too.
    const std::string chosen = all.size() > 1
                                   ? "tapped " + viewName(*v) + " (" + std::to_string(all.size()) +
                                         " views carry " + name + ")"
                                   : "";
    // From here on the edit menu is closed even if the tap itself is then refused.
    MenuController::sharedMenuController().setMenuVisible(false);
    // Control before recognizer, the same order as in takesTaps, so the view is tapped in the way
    // it was chosen for.
    if (auto* control = dynamic_cast<Control*>(v.get())) {
        return control->tap() ? ActionResult{true, chosen}
                              : ActionResult{false, "the control is disabled"};
    }
    if (auto* tap = recognizerOf<TapGestureRecognizer>(*v)) {
        return tap->tap() ? ActionResult{true, chosen}
                          : ActionResult{false, "the tap was not recognised"};
    }
    return {false, "the view tagged " + std::to_string(tag) + " does not respond to taps"};
}

ActionResult ScreenInspector::touchTag(long tag, ControlEvent event) {
    auto v = findTagged(tag);
    // A cast of null gives null, so a missing view and a view that is no control end in the same
    // message.
    auto* control = dynamic_cast<Control*>(v.get());
    if (!control) return {false, "no control tagged " + std::to_string(tag) + " is showing"};
    return control->touch(event) ? ActionResult{true, ""}
                                 : ActionResult{false, "the control is disabled"};
}

ActionResult ScreenInspector::longPressTag(long tag) {
    auto v = findTagged(tag);
    if (!v) return {false, "no view tagged " + std::to_string(tag) + " is showing"};
    // Only the tagged view itself is asked, unlike longPress, which also climbs through the views
    // around it.
    if (auto* press = recognizerOf<LongPressGestureRecognizer>(*v)) {
        return press->press() ? ActionResult{true, ""}
                              : ActionResult{false, "the press was not recognised"};
    }
    return {false, "the view tagged " + std::to_string(tag) + " does not respond to presses"};
}

ActionResult ScreenInspector::longPressRow(const IndexPath& ip, int table) {
    const ScreenSnapshot snap = snapshot();
    auto t = pickFrom(snap.tables, table);
    if (!t) return {false, "no table is showing"};
    auto cell = t->cellAt(ip);
    if (!cell) return {false, "there is no row " + ip.toString()};
    // The recognizer may sit on the cell or on its content view; the cell's own comes first.
    for (View* v : {static_cast<View*>(cell.get()), cell->contentView().get()}) {
        if (auto* press = recognizerOf<LongPressGestureRecognizer>(*v)) {
            return press->press() ? ActionResult{true, ""}
                                  : ActionResult{false, "the press was not recognised"};
        }
    }
    return {false, "the row does not respond to presses"};
}

ActionResult ScreenInspector::swipeDelete(const IndexPath& ip, int table) {
    const ScreenSnapshot snap = snapshot();
    // Refused before a table is picked, so no row behind an alert is deleted.
    if (snap.hasModal()) return {false, "an alert is on top"};
    auto t = pickFrom(snap.tables, table);
    if (!t) return {false, "no table is showing"};
    if (!t->swipeToDelete(ip)) return {false, "the row " + ip.toString() + " cannot be deleted"};
    return {true, ""};
}

ActionResult ScreenInspector::pullToRefresh() {
    const ScreenSnapshot snap = snapshot();
    // From the last table back. The first live one with a refresh control decides the answer: if
    // it is refreshing already, the others are not tried.
    for (auto it = snap.tables.rbegin(); it != snap.tables.rend(); ++it) {
        if (auto t = it->lock(); t && t->refreshControl()) {
            return t->pullToRefresh() ? ActionResult{true, ""}
                                      : ActionResult{false, "the table is refreshing already"};
        }
    }
    return {false, "nothing showing can be pulled to refresh"};
}

ActionResult ScreenInspector::longPress(const std::string& text) {
    ActionResult failure;
    // The shared pointer keeps the view alive while the press runs, even if a handler takes it off
    // the screen.
    const auto v = viewShowing(snapshot(), text, failure);
    if (!v) return failure;
    auto* press = pressAround(v.get());
    if (!press) return {false, "\"" + text + "\" does not respond to presses"};
    return press->press() ? ActionResult{true, ""}
                          : ActionResult{false, "the press was not recognised"};
}

// held_ is a weak reference, so destroying the held view ends the hold by itself.
bool ScreenInspector::isHolding() const {
    return !held_.expired();
}

// Begins a hold that slide and release carry on. It climbs to the nearest view that is a control
// or has a long press, and sends it TouchDown or Began. The holder is recorded only once that is
// accepted, so a refused hold leaves nothing to release.
ActionResult ScreenInspector::holdView(const std::shared_ptr<View>& view, const std::string& name) {
    if (auto held = held_.lock())
        return {false, "already holding " + viewName(*held) + ": release it first"};
    for (View* v = view.get(); v; v = v->superview()) {
        if (auto* control = dynamic_cast<Control*>(v)) {
            if (!control->touch(ControlEvent::TouchDown))
                return {false, name + " does not take touches"};
            held_ = control->weak_from_this();
            // The finger starts on the control, whatever was left by a hold whose view was
            // destroyed before its release.
            slidOut_ = false;
            return {true, ""};
        }
        if (auto* press = recognizerOf<LongPressGestureRecognizer>(*v)) {
            if (!press->fire(GestureRecognizerState::Began))
                return {false, "the press on " + name + " was not recognised"};
            held_ = v->weak_from_this();
            return {true, ""};
        }
    }
    return {false, name + " cannot be held (neither a control nor a long press)"};
}

ActionResult ScreenInspector::hold(const std::string& text) {
    ActionResult failure;
    const auto v = viewShowing(snapshot(), text, failure);
    if (!v) return failure;
    return holdView(v, "\"" + text + "\"");
}

ActionResult ScreenInspector::holdTag(long tag) {
    auto v = findTagged(tag);
    if (!v) return {false, "no view tagged " + std::to_string(tag) + " is showing"};
    return holdView(v, "the view tagged " + std::to_string(tag));
}

// Moves the finger off the held control or back onto it. Only a change of side sends an event, and
// slidOut_ follows only when the control accepted it, so release can tell where the finger is.
ActionResult ScreenInspector::slide(bool out) {
    auto v = held_.lock();
    // Null when nothing is held, and also when the hold is a long press on a plain view.
    auto* control = dynamic_cast<Control*>(v.get());
    if (!control) return {false, "slide needs a held control (hold TEXT first)"};
    if (slidOut_ == out)
        return {false, out ? "the finger is off the control already"
                           : "the finger is on the control already"};
    if (!control->touch(out ? ControlEvent::TouchDragExit : ControlEvent::TouchDragEnter))
        return {false, "the control no longer takes touches"};
    slidOut_ = out;
    return {true, ""};
}

ActionResult ScreenInspector::release() {
    auto v = held_.lock();
    // Cleared before any event goes out, so a handler may begin a new hold, and a release that
    // fails does not block the next one.
    held_.reset();
    const bool slidOut = slidOut_;
    slidOut_ = false;
    if (!v) return {false, "nothing is held"};
    if (auto* control = dynamic_cast<Control*>(v.get())) {
        // Let go where the finger is (outside, too, when the control went away from the screen).
        const bool inside = !slidOut && isShown(*v) && v->window();
        // Hold, slide out and release gives TouchUpOutside; with a slide back in before the
        // release it is TouchUpInside.
        return control->touch(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside)
                   ? ActionResult{true, ""}
                   : ActionResult{false, "the control no longer takes touches"};
    }
    // The hold recorded the view and not its recognizer, so that is looked up again and may be
    // gone by now.
    if (auto* press = recognizerOf<LongPressGestureRecognizer>(*v)) {
        return press->fire(GestureRecognizerState::Ended)
                   ? ActionResult{true, ""}
                   : ActionResult{false, "the press did not end"};
    }
    return {false, "the held view no longer takes the press"};
}

namespace {

// "+N HH:mm": N days after the clock's local today, at that time.
std::optional<TimePoint> daysAhead(const std::string& value) {
    if (value.size() < 2 || value[0] != '+') return std::nullopt;
    const size_t gap = value.find(' ');
    // The gap is the index of the space, so 2 to 5 means one to four digits; in "+12 09:30" it is
    // 3. The limit also keeps stoi below within its range.
    if (gap == std::string::npos || gap < 2 || gap > 5) return std::nullopt;
    const std::string days = value.substr(1, gap - 1);
    // Keeps out a second sign, as in "+-3 09:00", which stoi would accept.
    if (days.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // Formatting and parsing again drops the time of day and leaves the day alone.
    const auto day = dates::parse(dates::format(Clock::currentTime(), "yyyy-MM-dd"), "yyyy-MM-dd");
    if (!day) return std::nullopt;
    // The noon of the day N days on, so a daylight-saving change does not move the date.
    const TimePoint later = *day + std::chrono::hours(24 * std::stoi(days) + 12);
    // The rest of the value still begins with its space, which the joined format needs between
    // date and time.
    return dates::parse(dates::format(later, "yyyy-MM-dd") + value.substr(gap), "yyyy-MM-dd HH:mm");
}

}  // namespace

// Reads the value as a date or, failing that, as a number, and this decides which controls can
// take it: date pickers for a date, sliders for a number, segmented controls too for a whole
// number. Exactly one candidate must remain before anything is changed.
ActionResult ScreenInspector::pick(const std::string& value, std::optional<long> tag) {
    std::optional<TimePoint> date = daysAhead(value);
    if (!date) date = dates::parse(value, "yyyy-MM-dd HH:mm");
    if (!date) date = dates::parse(value, "yyyy-MM-dd");
    std::optional<double> number;
    bool whole = false;
    if (!date) {
        // stod throws when there is no number or it is out of range; either way number stays empty
        // and the message below answers.
        try {
            size_t used = 0;
            const double n = std::stod(value, &used);
            // stod stops at the first character it cannot use, so it must have used them all:
            // "12px" uses 2 of 4 and is refused. isfinite keeps out "inf" and "nan".
            if (used == value.size() && std::isfinite(n)) {
                number = n;
                // Digits only, as a segment index needs: "2" passes, while "2.5", "+2" and "-1"
                // can go only to a slider.
                whole = value.find_first_not_of("0123456789") == std::string::npos;
            }
        } catch (...) {
        }
    }
    if (!date && !number)
        return {false, "\"" + value +
                           "\" is neither a date (yyyy-MM-dd[ HH:mm], +DAYS HH:mm) nor a number"};

    std::vector<std::shared_ptr<View>> candidates;
    auto fits = [&](View& v) {
        if (date) return dynamic_cast<DatePicker*>(&v) != nullptr;
        return dynamic_cast<Slider*>(&v) != nullptr ||
               (whole && dynamic_cast<SegmentedControl*>(&v) != nullptr);
    };
    // A tag limits the search to the views that carry it and skips the preference for segmented
    // controls below, so a slider and a segmented control with the same tag count as two
    // candidates.
    if (tag) {
        for (const auto& v : findAllTagged(*tag)) {
            if (fits(*v)) candidates.push_back(v);
        }
    } else if (auto w = window(); w && !w->isHidden()) {
        collectShown(*w, [&](View& v) {
            if (fits(v)) candidates.push_back(v.weak_from_this().lock());
        });
        // A whole number goes to the segmented control when there is one.
        const bool anySegments = std::any_of(
            candidates.begin(), candidates.end(),
            [](const auto& v) { return dynamic_cast<SegmentedControl*>(v.get()) != nullptr; });
        // With one slider and one segmented control showing, "1" drops the slider here, while
        // "1.5" never let the segmented control in.
        if (anySegments) {
            std::erase_if(candidates, [](const auto& v) {
                return dynamic_cast<SegmentedControl*>(v.get()) == nullptr;
            });
        }
    }
    const std::string what = date    ? "date picker"
                             : whole ? "segmented control or slider"
                                     : "slider";
    if (candidates.empty())
        return {false, tag ? "no " + what + " tagged " + std::to_string(*tag) + " is showing"
                           : "no " + what + " is showing"};
    if (candidates.size() > 1)
        return {false,
                std::to_string(candidates.size()) + " of them are showing: pick #TAG " + value};
    // The reference stays valid because candidates owns the view until the method returns.
    View& v = *candidates.front();
    if (auto* picker = dynamic_cast<DatePicker*>(&v)) {
        // The date is set here, since fits lets a date picker through only when there is one.
        if (!picker->chooseDate(*date)) return {false, "the date picker refused " + value};
        return {true, "date picker: " + picker->displayText()};
    }
    if (auto* seg = dynamic_cast<SegmentedControl*>(&v)) {
        const auto index = static_cast<size_t>(*number);
        // With 3 segments "2" is the last one and "3" stops here, before the calls below use the
        // index.
        if (index >= seg->numberOfSegments())
            return {false, "there is no segment " + value + " (segments count from 0)"};
        // Asked before selecting, so a disabled segment and a refused selection get different
        // messages.
        if (!seg->acceptsTouches() || !seg->isEnabledForSegmentAtIndex(index))
            return {false, "segment " + value + " is disabled"};
        if (!seg->selectSegment(index)) return {false, "segment " + value + " was refused"};
        return {true, "segment: " + seg->titleForSegmentAtIndex(index)};
    }
    // Only a slider can be left: fits admits three kinds of control, and the other two have
    // returned above.
    auto* slider = dynamic_cast<Slider*>(&v);
    const auto target = static_cast<float>(*number);
    // A value outside the range is refused rather than clamped, and the message gives the range.
    // Both ends are allowed.
    if (target < slider->minimumValue() || target > slider->maximumValue()) {
        std::ostringstream range;
        range << "the slider goes from " << slider->minimumValue() << " to "
              << slider->maximumValue();
        return {false, range.str()};
    }
    // A whole drag, as a finger makes it: touch down, the value changes, touch up inside.
    if (!slider->acceptsTouches()) return {false, "the slider does not take touches"};
    // Holds the slider through the three calls below, whose handlers may take it off the screen.
    auto keep = slider->weak_from_this().lock();
    slider->touch(ControlEvent::TouchDown);
    slider->slideTo(target);
    slider->touch(ControlEvent::TouchUpInside);
    return {true, ""};
}

// Makes the scene and shows it from the topmost presented screen. It is pushed when the way down
// from there leads to a navigation controller, and presented otherwise.
ActionResult ScreenInspector::openScene(const std::string& identifier) {
    auto board = Storyboard::main();
    if (!board || !board->hasScene(identifier))
        return {false, "the storyboard has no scene \"" + identifier + "\""};
    auto w = window();
    if (!w) return {false, "no window"};
    auto top = w->topmostPresentedViewController();
    if (!top) return {false, "no screen to open it from"};
    std::shared_ptr<ViewController> scene;
    // Only platform::Exception becomes a failed result; anything else thrown passes on to the
    // caller.
    try {
        scene = board->instantiateViewControllerWithIdentifier(identifier);
    } catch (const platform::Exception& e) {
        return {false, std::string("the scene could not be made: ") + e.what()};
    }
    if (!scene) return {false, "the scene \"" + identifier + "\" made nothing"};
    // Tab bar controllers are followed down to their selected controller. One with nothing
    // selected gives null, which ends the loop and leads to presenting.
    for (auto vc = top; vc;) {
        if (auto* tabs = dynamic_cast<TabBarController*>(vc.get())) {
            vc = tabs->selectedViewController();
            continue;
        }
        if (auto* nav = dynamic_cast<NavigationController*>(vc.get())) {
            // A scene that is a navigation controller is not pushed into another one; it reaches
            // the break and is presented.
            if (!dynamic_cast<NavigationController*>(scene.get())) {
                nav->pushViewController(scene, true);
                return {true, ""};
            }
        }
        break;
    }
    // Presented by top, not by the inner controller at which the loop stopped.
    top->presentViewController(scene, true);
    return {true, ""};
}

}  // namespace platform::ui
