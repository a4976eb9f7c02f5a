#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/IndexPath.h"

namespace platform::ui {

class View;
class Window;
class TableView;
class CollectionView;

enum class ElementKind {
    Title,       // the navigation bar's title
    BackButton,  // the navigation bar's back button
    BarButton,   // a navigation bar item
    Label,
    Badge,
    Link,   // a link found in a link label
    Image,  // a tappable image
    Button,
    TextInput,  // text fields, text views, search fields (numbered)
    Switch,
    Segment,
    Slider,
    DatePicker,
    Activity,  // a spinning indicator or a refreshing table
    SectionHeader,
    Row,       // a table row: section.row and its texts
    MoreRows,  // rows outside the table's bounds (detail: how many)
    Item,      // a collection item
    Tab,
    Alert,  // an alert or sheet's title (detail: its message)
    AlertButton,
    Overlay,  // a progress overlay (text: its label, detail: its details)
    Toast,
    MenuItem,  // an item of the edit menu
    WebPage,   // a web view's page (text: its title, detail: its address)
    WebText,   // one line of the text a web page shows
    View,      // a tagged view that takes taps or presses and shows nothing of its own
};

// One thing the screen shows, with what the user can do to it.
struct ScreenElement {
    ElementKind kind = ElementKind::Label;
    std::string text;                // what it shows
    std::vector<std::string> parts;  // rows and items: the texts of their labels, in order
    std::string detail;  // placeholder of an empty input, "on"/"off", a tab's badge, a message
    // The text with colour marks ("[red]...[/red]") when some of it is not in the view's own
    // colour; empty otherwise.
    std::string styled;
    std::optional<long> tag;
    int inputNumber = 0;                 // text inputs: 1, 2, ... in screen order
    std::optional<IndexPath> indexPath;  // rows, items, and controls inside cells
    bool enabled = true;
    bool selected = false;
    bool secure = false;
    bool focused = false;  // the text input that has the keyboard
    bool checked = false;  // rows: the check mark accessory
    // Rows: the pictures shown in the cell ("image NAME") and a running spinner ("activity"),
    // so a row's state marks can be read.
    std::vector<std::string> marks;
    std::string gestures;      // View elements: "tap", "press" or "tap, press"
    std::weak_ptr<View> view;  // the view it was read from (a row: its cell)
    // Taps it (selects a row, picks a tab, answers an alert ...); empty when it cannot be used.
    std::function<bool()> activate;
    // Fills a text input (as typing would: delegate asked, change events sent) or sets a date
    // picker ("yyyy-MM-dd HH:mm").
    std::function<bool(const std::string&)> fill;

    // Its text, or one of its parts, is exactly `text`.
    bool matches(const std::string& text) const;
};

// The key window's screen in reading order: the navigation bar (title, back button, items), the
// content from top to bottom (views covered by an opaque view are left out), the tab bar, then
// what lies on top: alerts and sheets, dialogs, overlays, toasts, the edit menu, and the keyboard's
// accessory bar.
struct ScreenSnapshot {
    std::vector<ScreenElement> elements;
    // Elements from this index on belong to an alert, sheet or dialog that takes all touches;
    // elements.size() when nothing modal is showing.
    size_t modalStart = 0;
    std::vector<std::weak_ptr<TableView>> tables;            // in reading order
    std::vector<std::weak_ptr<CollectionView>> collections;  // in reading order

    bool hasModal() const { return modalStart < elements.size(); }
    const ScreenElement* find(ElementKind kind, const std::string& text) const;
    std::vector<const ScreenElement*> ofKind(ElementKind kind) const;
    const ScreenElement* input(int number) const;
    // The texts of the elements of a kind, in order (handy in tests).
    std::vector<std::string> texts(ElementKind kind) const;
};

struct ActionResult {
    bool ok = false;
    std::string message;  // why not, when it failed; what was chosen, when it was not obvious
    explicit operator bool() const { return ok; }
};

// The text of `text` with each run whose colour differs from `base` between marks:
// "[red]...[/red]" for the colours of colorName, "[#RRGGBB]...[/#RRGGBB]" for others. Answers
// "" when every run is in the base colour.
std::string colorMarkedText(const AttributedString& text, const Color& base);
// "red", "green", "blue", "black", "white", "gray", "darkgray", "lightgray", "orange", "yellow"
// for those exact colours; else the hex form ("#RRGGBB", "#RRGGBBAA" when not opaque).
std::string colorName(const Color& color);

// Looks at the key window's screen and acts on it as a user would. The console formats the
// snapshot and turns commands into these actions; tests use both directly. Actions do not run
// the main loop: animated transitions end when the caller runs it.
class ScreenInspector {
  public:
    explicit ScreenInspector(std::shared_ptr<Window> window = nullptr);

    ScreenSnapshot snapshot() const;

    // Taps the element showing exactly `text` (the `occurrence`-th of the best kind): alert
    // buttons and menu items first, then buttons, bar buttons, the back button, tabs, segments,
    // rows, items, links, tappable labels and images.
    ActionResult tap(const std::string& text, int occurrence = 1);
    // Taps the visible view tagged `tag`: a control, or the view's tap recogniser. When several
    // shown views carry the tag, the one that takes taps is tapped and named in the message; a
    // tap that more than one of them would take is refused, naming them.
    ActionResult tapTag(long tag);
    ActionResult longPressTag(long tag);
    // A long press on the element showing exactly `text` (a row: the row's press): the nearest
    // long-press recogniser on its view or the views around it.
    ActionResult longPress(const std::string& text);
    // Press and hold: touch down on the control (or the long press begins on the view) that
    // shows `text` or is tagged `tag`; release() lets go (touch up inside, or the press ends).
    ActionResult hold(const std::string& text);
    ActionResult holdTag(long tag);
    ActionResult release();
    bool isHolding() const;
    // While holding a control: the finger slides off it (TouchDragExit) or back onto it
    // (TouchDragEnter); a release after sliding off lets go outside (TouchUpOutside).
    ActionResult slide(bool out);
    // Sets a date picker ("yyyy-MM-dd[ HH:mm]", or "+N HH:mm": N days after today), a slider (a
    // number) or a segmented control (a segment number from 0): the one tagged `tag`, else the only
    // one on screen that takes such a value. The message names what was set.
    ActionResult pick(const std::string& value, std::optional<long> tag = std::nullopt);
    // Pushes the storyboard scene `identifier` on the navigation controller on top (presents it
    // when there is none).
    ActionResult openScene(const std::string& identifier);
    // One touch event on the control tagged `tag` (press and hold: TouchDown, then later
    // TouchUpInside, or TouchDragExit and TouchUpOutside to cancel).
    ActionResult touchTag(long tag, ControlEvent event);
    // Drags the topmost table (or the `table`-th) by `dy` points, held within its content; the
    // rows that come into sight are asked for on the next snapshot.
    ActionResult scroll(double dy, int table = -1);
    // The row of the topmost table (`table` counts tables in reading order from 0; -1 the last).
    ActionResult selectRow(const IndexPath& indexPath, int table = -1);
    ActionResult longPressRow(const IndexPath& indexPath, int table = -1);
    ActionResult swipeDelete(const IndexPath& indexPath, int table = -1);
    ActionResult selectItem(const IndexPath& indexPath, int collection = -1);
    ActionResult pullToRefresh();
    // Fills text input `number` (1-based): it becomes the first responder, then its whole text is
    // replaced as typing would (delegate asked, change events sent).
    ActionResult fillInput(int number, const std::string& text);
    ActionResult pressReturn(int number);
    ActionResult dismissKeyboard();
    // Answers the alert, sheet or dialog on top by its button's title.
    ActionResult answerAlert(const std::string& buttonTitle);
    // The back button of the top navigation bar, else its left bar button.
    ActionResult goBack();

    // A describer for view classes of other layers (a web view): it adds the view's elements
    // and answers true when it took care of the view and its subviews.
    using Describer = std::function<bool(View& view, std::vector<ScreenElement>& out)>;
    static void addDescriber(Describer describer);
    static void clearDescribers();

  private:
    std::shared_ptr<Window> window() const;
    std::shared_ptr<View> findTagged(long tag) const;
    // Every shown view tagged `tag`, the topmost first.
    std::vector<std::shared_ptr<View>> findAllTagged(long tag) const;
    ActionResult holdView(const std::shared_ptr<View>& view, const std::string& name);

    std::shared_ptr<Window> window_;
    std::weak_ptr<View> held_;
    bool slidOut_ = false;
};

}  // namespace platform::ui
