/*
 * Walks a view tree depth first and appends what it shows to one flat list, snap.elements. walk is
 * the dispatcher: registered describers get the first say, then alerts, composers, bars, overlays,
 * tables and collections go to their own methods, and other views describe themselves or are
 * searched through their children. The order of appending matters twice, as reading order and as
 * the boundary between what is behind a modal and what is on it. The closures built here hold weak
 * pointers and answer false once their target is gone, so a snapshot keeps no view alive.
 */
#include "platform/ui/ScreenReader.h"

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
#include "platform/ui/ScreenWalk.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"

namespace platform::ui {

using namespace screenwalk;

namespace {

// Whether a shown control lies inside `v`.
bool holdsShownControl(const View& v) {
    // Tests the descendants, never `v` itself. A hidden child cuts off its whole subtree, so a
    // control inside a hidden container does not count.
    for (const auto& child : v.subviews()) {
        if (!isShown(*child)) continue;
        if (dynamic_cast<const Control*>(child.get()) || holdsShownControl(*child)) return true;
    }
    return false;
}

}  // namespace

bool ScreenReader::fillTextInput(Responder* input, const std::string& text) {
    if (auto* field = dynamic_cast<TextField*>(input)) {
        // The input must take the keyboard before its text changes; if it refuses, the old text is
        // left alone.
        if (!field->isFirstResponder() && !field->becomeFirstResponder()) return false;
        // The range from 0 with kNotFound spans the whole old text, so the new text replaces it
        // instead of being added.
        return field->replaceText({0, Range::kNotFound}, text);
    }
    if (auto* tv = dynamic_cast<TextView*>(input)) {
        if (!tv->isFirstResponder() && !tv->becomeFirstResponder()) return false;
        return tv->replaceText({0, Range::kNotFound}, text);
    }
    // Reached for a null responder too, since a dynamic_cast of null gives null.
    return false;
}

std::vector<ScreenInspector::Describer>& ScreenReader::describers() {
    // A function-local static is built on first use, so describers can be registered during static
    // initialisation whatever the file order. The reference lets callers change the very list that
    // walk reads.
    static std::vector<ScreenInspector::Describer> list;
    return list;
}

void ScreenReader::markModal() {
    // The first modal fixes the boundary. If an alert starts after 20 elements and adds 3, a
    // dialog that follows at 23 leaves modalStart at 20, so both count as on top. Call this before
    // adding the modal's own elements.
    if (snap.modalStart >= snap.elements.size() || !modalSeen) {
        snap.modalStart = snap.elements.size();
        modalSeen = true;
    }
}

void ScreenReader::finish() {
    // modalStart begins at 0, which would make hasModal true for any non-empty list. Moving it to
    // the end says that nothing is modal.
    if (!modalSeen) snap.modalStart = snap.elements.size();
}

// The order of the tests is the rule here: the first case that takes the view ends its walk, and
// its subviews are then not visited from here. `inRow` is handed down so that views inside a cell
// keep the cell's index path.
void ScreenReader::walk(View& v, std::optional<IndexPath> inRow) {
    if (!isShown(v)) return;
    // Describers come before the built-in cases, so they can take over any shown view. They write
    // straight into the list without going through add, and whatever one adds before answering
    // false stays there.
    for (const auto& d : describers()) {
        if (d && d(v, snap.elements)) return;
    }
    // Alerts and composers are recognised by the controller that owns the view and described from
    // its data, so their inner views do not appear a second time.
    ViewController* owner = v.owningViewController();
    if (auto* alert = dynamic_cast<AlertController*>(owner)) return describeAlert(*alert);
    if (auto* composer = dynamic_cast<MessageComposeViewController*>(owner))
        return describeComposer(*composer);
    if (auto* bar = dynamic_cast<NavigationBar*>(&v)) return describeNavigationBar(*bar);
    if (auto* bar = dynamic_cast<TabBar*>(&v)) return describeTabBar(*bar);
    if (auto* toast = dynamic_cast<Toast*>(&v)) {
        ScreenElement e;
        e.kind = ElementKind::Toast;
        e.text = toast->text();
        add(std::move(e));
        return;
    }
    if (auto* overlay = dynamic_cast<ProgressOverlay*>(&v)) {
        if (!overlay->isShowing()) return;
        ScreenElement e;
        e.kind = ElementKind::Overlay;
        e.text = overlay->labelText();
        e.detail = overlay->detailsLabelText();
        add(std::move(e));
        return;
    }
    // There is no return here on purpose: the dialog sets the boundary and is then walked like an
    // ordinary view, which puts its contents behind the mark in the list.
    if (dynamic_cast<CustomAlertDialog*>(&v)) markModal();
    if (auto* table = dynamic_cast<TableView*>(&v)) return describeTable(*table);
    if (auto* cv = dynamic_cast<CollectionView*>(&v)) return describeCollection(*cv);
    if (describeLeaf(v, inRow)) return;
    describeTagged(v, inRow);
    // Children follow their parent, so a tagged container is listed ahead of what it holds.
    for (const auto& child : readingOrder(v)) walk(*child, inRow);
}

void ScreenReader::describeTagged(View& v, const std::optional<IndexPath>& inRow) {
    // A tag of 0 means untagged. Controls, labels and image views are left out because they have
    // element kinds of their own.
    if (v.tag() == 0 || dynamic_cast<Control*>(&v) || dynamic_cast<Label*>(&v) ||
        dynamic_cast<ImageView*>(&v))
        return;
    auto* tap = recognizerOf<TapGestureRecognizer>(v);
    auto* press = recognizerOf<LongPressGestureRecognizer>(v);
    if (!tap && !press) return;
    ScreenElement e;
    e.kind = ElementKind::View;
    e.tag = v.tag();
    e.indexPath = inRow;
    e.view = v.weak_from_this();
    // The element gets no text, so its tag and gestures are what identify it.
    e.gestures = tap && press ? "tap, press" : tap ? "tap" : "press";
    // A view that takes just a press keeps an empty activate, which marks it as not tappable.
    if (tap) {
        auto weak = std::weak_ptr<GestureRecognizer>(tap->weak_from_this());
        e.activate = [weak] {
            auto g = std::dynamic_pointer_cast<TapGestureRecognizer>(weak.lock());
            return g && g->tap();
        };
    }
    add(std::move(e));
}

// Fills in what is common to all views and leaves kind, text and closures to the view's
// describeOnScreen. A true answer tells walk not to descend; alert fields and a covered keyboard
// input come here directly, without the visibility test in walk.
bool ScreenReader::describeLeaf(View& v, const std::optional<IndexPath>& inRow) {
    ScreenElement e;
    e.tag = v.tag() != 0 ? std::optional<long>(v.tag()) : std::nullopt;
    e.indexPath = inRow;
    e.view = v.weak_from_this();
    return v.describeOnScreen(*this, e);
}

void ScreenReader::describeNavigationBar(NavigationBar& bar) {
    NavigationController* nav = bar.navigationController();
    // A bar without a controller, or with an empty stack, adds nothing, not even an empty title.
    if (!nav) return;
    auto top = nav->topViewController();
    if (!top) return;
    NavigationItem& item = top->navigationItem();
    // A label used as title view is listed as a Title, so searches by that kind find it; another
    // view is walked and keeps the kinds of its contents. A hidden title view falls back to the
    // plain title.
    if (const auto& titleView = item.titleView(); titleView && isShown(*titleView)) {
        if (auto* label = dynamic_cast<Label*>(titleView.get())) {
            ScreenElement e;
            e.kind = ElementKind::Title;
            e.text = label->text();
            add(std::move(e));
        } else {
            walk(*titleView);
        }
    } else {
        ScreenElement e;
        e.kind = ElementKind::Title;
        // The item's title wins over the controller's even when it is an empty string, as only an
        // unset one falls through. The element is added in any case.
        e.text = item.title().value_or(top->title().value_or(""));
        add(std::move(e));
    }
    if (nav->showsBackButton()) {
        ScreenElement e;
        e.kind = ElementKind::BackButton;
        e.text = nav->backButtonTitle();
        std::weak_ptr<ViewController> weak = nav->weak_from_this();
        e.activate = [weak] {
            auto n = std::dynamic_pointer_cast<NavigationController>(weak.lock());
            return n && n->goBack();
        };
        add(std::move(e));
    }
    auto addItems = [&](const std::vector<std::shared_ptr<BarButtonItem>>& items) {
        for (const auto& barItem : items) {
            if (!barItem) continue;
            // A custom view that is not a control is walked for its contents. One that is a
            // control stays a single bar button and is tapped through its item.
            if (const auto& custom = barItem->customView();
                custom && !dynamic_cast<Control*>(custom.get())) {
                walk(*custom);
                continue;
            }
            ScreenElement e;
            e.kind = ElementKind::BarButton;
            e.text = barItem->displayText();
            if (const auto& custom = barItem->customView()) {
                // The caption on a custom button replaces the item's own text, because that is
                // what the user sees.
                if (auto* button = dynamic_cast<Button*>(custom.get()))
                    e.text = button->displayText();
                if (!isShown(*custom)) continue;
            }
            e.tag = barItem->tag() != 0 ? std::optional<long>(barItem->tag()) : std::nullopt;
            e.enabled = barItem->isEnabled();
            std::weak_ptr<BarButtonItem> weak = barItem;
            e.activate = [weak] {
                auto b = weak.lock();
                return b && b->tap();
            };
            add(std::move(e));
        }
    };
    // Left items come before right ones, and both after the title and back button.
    addItems(item.leftBarButtonItems());
    addItems(item.rightBarButtonItems());
}

void ScreenReader::describeTabBar(TabBar& bar) {
    TabBarController* tabs = bar.tabBarController();
    // Tabs of a hidden bar are left out, so they cannot be tapped through the list.
    if (!tabs || !tabs->isTabBarVisible()) return;
    for (size_t i = 0; i < tabs->viewControllers().size(); ++i) {
        ScreenElement e;
        e.kind = ElementKind::Tab;
        e.text = tabs->tabTitle(i);
        e.detail = tabs->viewControllers()[i]->tabBarItem().badgeValue().value_or("");
        e.selected = tabs->selectedIndex() == i;
        e.enabled = tabs->viewControllers()[i]->tabBarItem().isEnabled();
        std::weak_ptr<ViewController> weak = tabs->weak_from_this();
        // The tab is kept by index, so two tabs with the same title stay distinct.
        e.activate = [weak, i] {
            auto t = std::dynamic_pointer_cast<TabBarController>(weak.lock());
            return t && t->tapTab(i);
        };
        add(std::move(e));
    }
}

void ScreenReader::describeAlert(AlertController& alert) {
    // Has to come before the title is added: with 10 elements so far modalStart becomes 10, which
    // is the index of the title itself.
    markModal();
    ScreenElement head;
    head.kind = ElementKind::Alert;
    head.text = alert.title().value_or("");
    head.detail = alert.message().value_or("");
    add(std::move(head));
    // Fields carry no index path, as they belong to no row. They are listed between the title and
    // the buttons.
    for (const auto& field : alert.textFields()) describeLeaf(*field, std::nullopt);
    std::weak_ptr<ViewController> weak = alert.weak_from_this();
    for (size_t i = 0; i < alert.actions().size(); ++i) {
        const auto& action = alert.actions()[i];
        ScreenElement e;
        e.kind = ElementKind::AlertButton;
        e.text = action->title().value_or("");
        e.enabled = action->isEnabled();
        e.detail = action->style() == AlertActionStyle::Cancel        ? "cancel"
                   : action->style() == AlertActionStyle::Destructive ? "destructive"
                                                                      : "";
        // Captures the action's index and not its title, so buttons with equal titles each trigger
        // their own action.
        e.activate = [weak, i] {
            auto a = std::dynamic_pointer_cast<AlertController>(weak.lock());
            return a && a->tapAction(i);
        };
        add(std::move(e));
    }
}

// Builds the screen from the recipients and body the controller holds. It does not call markModal,
// so the composer alone does not make the snapshot modal.
void ScreenReader::describeComposer(MessageComposeViewController& composer) {
    ScreenElement title;
    title.kind = ElementKind::Title;
    title.text = "新信息";
    add(std::move(title));
    std::string to;
    // Joins "Ann" and "Bob" to "Ann, Bob". Without recipients the label is still added, with an
    // empty text.
    for (const auto& r : composer.recipients()) to += (to.empty() ? "" : ", ") + r;
    ScreenElement recipients;
    recipients.kind = ElementKind::Label;
    recipients.text = to;
    add(std::move(recipients));
    ScreenElement body;
    body.kind = ElementKind::Label;
    body.text = composer.body();
    add(std::move(body));
    std::weak_ptr<ViewController> weak = composer.weak_from_this();
    for (auto [text, result] : {std::pair{"取消", MessageComposeResult::Cancelled},
                                std::pair{"发送", MessageComposeResult::Sent}}) {
        ScreenElement b;
        b.kind = ElementKind::Button;
        b.text = text;
        // `result` is a structured binding, which cannot be captured by its plain name before
        // C++20, hence the copy in the capture list.
        b.activate = [weak, result = result] {
            auto c = std::dynamic_pointer_cast<MessageComposeViewController>(weak.lock());
            return c && c->finish(result);
        };
        add(std::move(b));
    }
}

void ScreenReader::collectTexts(View& v, std::vector<std::string>& parts,
                                std::vector<std::string>& styled) {
    // Adds to both lists or to neither, so index i means the same label in each. With "today" in
    // red, "Due today" goes into `parts` as it is and into `styled` as "Due [red]today[/red]".
    auto addText = [&](const std::string& text, const std::optional<AttributedString>& attr,
                       const Color& base) {
        if (text.empty()) return;
        parts.push_back(text);
        std::string marked = attr ? colorMarkedText(*attr, base) : std::string();
        styled.push_back(marked.empty() ? text : marked);
    };
    for (const auto& child : readingOrder(v)) {
        if (auto* label = dynamic_cast<Label*>(child.get())) {
            addText(label->text(), label->attributedText(), label->textColor());
            continue;
        }
        if (auto* badge = dynamic_cast<BadgeView*>(child.get())) {
            // The brackets set a count apart from label text: a badge "3" reads "(3)".
            if (!badge->badgeText().empty())
                addText("(" + badge->badgeText() + ")", std::nullopt, {});
            continue;
        }
        // A text view counts as text here only when it is read-only.
        if (auto* tv = dynamic_cast<TextView*>(child.get()); tv && !tv->isEditable()) {
            addText(tv->text(), tv->attributedText(), tv->textColor());
            continue;
        }
        // Captions of controls stay out of the row's text, because walkCellControls lists the
        // controls as elements of their own.
        if (dynamic_cast<Control*>(child.get())) continue;
        collectTexts(*child, parts, styled);
    }
}

// Pictures and running spinners inside a cell, those inside its controls too (a voice icon and
// its download spinner). An animating picture is named by its first frame.
void ScreenReader::collectMarks(View& v, std::vector<std::string>& marks) {
    for (const auto& child : readingOrder(v)) {
        if (!isShown(*child)) continue;
        if (auto* image = dynamic_cast<ImageView*>(child.get())) {
            // A picture made from data (a download) has no name.
            const auto& frames = image->animationImages();
            // An animation whose first frame is null is treated as a still picture and named by
            // its current image.
            if (image->isAnimating() && !frames.empty() && frames.front()) {
                marks.push_back("animating image " + frames.front()->name());
            } else if (auto img = image->currentImage()) {
                marks.push_back(img->name().empty() ? "image" : "image " + img->name());
            }
        } else if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(child.get())) {
            if (spinner->isAnimating()) marks.push_back("activity");
        }
        // Goes on below pictures and spinners as well, so marks nested inside them are found.
        collectMarks(*child, marks);
    }
}

// The counterpart of collectTexts: that one gathers what a cell says, this one lists what can be
// used inside it. Elements get the cell's index path, which ties them to their row.
void ScreenReader::walkCellControls(View& v, const IndexPath& ip) {
    for (const auto& child : readingOrder(v)) {
        if (dynamic_cast<Control*>(child.get()) || dynamic_cast<LinkLabel*>(child.get())) {
            if (auto* links = dynamic_cast<LinkLabel*>(child.get())) {
                // Makes one element per link and does not walk the label itself. The index is
                // captured, so links with the same text stay apart.
                for (size_t i = 0; i < links->links().size(); ++i) {
                    ScreenElement l;
                    l.kind = ElementKind::Link;
                    l.text = links->links()[i].text;
                    l.detail = links->links()[i].url;
                    l.indexPath = ip;
                    auto weak = weakOf(links);
                    l.activate = [weak, i] {
                        auto ll = weak.lock();
                        return ll && ll->tapLink(i);
                    };
                    add(std::move(l));
                }
                continue;
            }
            walk(*child, ip);
            continue;
        }
        // Plain labels are already part of the row's text.
        if (dynamic_cast<Label*>(child.get())) continue;
        walkCellControls(*child, ip);
    }
}

// Joins the texts of a cell, so "Ann" and "late" become "Ann | late". `parts` must come in empty,
// because it is compared whole with the fresh `marked` list. If any part has colour marks,
// `styled` receives all parts, as in "Ann | [red]late[/red]"; otherwise it stays empty.
template <class Cell>
std::string ScreenReader::rowText(Cell& cell, std::vector<std::string>& parts,
                                  std::string& styled) {
    std::vector<std::string> marked;
    collectTexts(cell, parts, marked);
    std::string text;
    for (const auto& p : parts) text += (text.empty() ? "" : " | ") + p;
    if (marked != parts) {
        for (const auto& p : marked) styled += (styled.empty() ? "" : " | ") + p;
    }
    return text;
}

void ScreenReader::describeTable(TableView& table) {
    // Registered before anything inside is walked, so a table nested in the header view gets a
    // later number than this one.
    snap.tables.push_back(weakOf(&table));
    if (const auto& header = table.tableHeaderView(); header && isShown(*header)) walk(*header);
    const auto visible = table.indexPathsForVisibleRows();
    // Opaque views laid over the table (an empty-list picture) hide the rows under them.
    std::vector<Rect> covers;
    for (const auto& child : table.subviews()) {
        if (dynamic_cast<TableViewCell*>(child.get()) || !isShown(*child)) continue;
        const auto& bg = child->backgroundColor();
        // All conditions are needed for a view to hide what is below it: a see-through background,
        // a lowered alpha or an empty frame leaves the rows readable.
        if (bg && bg->isOpaque() && child->alpha() >= 1 && !child->frame().isEmpty())
            covers.push_back(child->frame());
    }
    auto covered = [&](const Rect& r) {
        // A row is hidden only if a single cover contains it entirely. With a cover from y 0 to
        // 200, a row from 150 to 210 is still listed.
        return std::any_of(covers.begin(), covers.end(),
                           [&](const Rect& c) { return c.contains(r); });
    };
    long shownSection = -1;
    auto footer = [&](long section) {
        // The starting value -1 means that no section has begun, so there is no footer to write.
        if (section < 0) return;
        if (auto footerView = table.footerViewForSection(section)) walk(*footerView);
    };
    // Headers of sections without rows (collapsed groups) show where they lie.
    long headersUpTo = -1;
    auto emptyHeaders = [&](long upTo) {
        // Looks at the sections skipped since the last call. With rows in sections 0 and 3 of
        // five, it checks 1 and 2 on reaching 3, and 4 after the loop.
        for (long s = headersUpTo + 1; s < upTo; ++s) {
            const Rect r = table.rectForHeaderInSection(s);
            if (table.numberOfRowsInSection(s) != 0 || !r.intersects(table.bounds())) continue;
            if (auto headerView = table.headerViewForSection(s)) walk(*headerView);
        }
        headersUpTo = std::max(headersUpTo, upTo);
    };
    for (const auto& ip : visible) {
        // Skipped before the header step, so a section whose visible rows are all covered does not
        // list its header.
        if (covered(table.rectForRowAtIndexPath(ip))) continue;
        if (ip.section != shownSection) {
            // Keeps the order on screen: the footer of the section just left, headers of rowless
            // sections in between, then the new section's header.
            footer(shownSection);
            emptyHeaders(ip.section);
            shownSection = ip.section;
            if (auto headerView = table.headerViewForSection(ip.section)) {
                walk(*headerView);
            } else if (auto title = table.titleForHeaderInSection(ip.section);
                       title && !title->empty()) {
                ScreenElement h;
                h.kind = ElementKind::SectionHeader;
                h.text = *title;
                h.indexPath = IndexPath{ip.section, 0};
                add(std::move(h));
            }
        }
        auto cell = table.cellAt(ip);
        if (!cell || !isShown(*cell)) continue;
        ScreenElement e;
        e.kind = ElementKind::Row;
        e.indexPath = ip;
        e.view = cell->weak_from_this();
        e.text = rowText(*cell, e.parts, e.styled);
        e.selected = cell->isSelected();
        e.checked = cell->accessoryType() == TableViewCellAccessoryType::Checkmark;
        if (!cell->accessibilityValue().empty()) e.marks.push_back(cell->accessibilityValue());
        collectMarks(*cell, e.marks);
        // Rows of a table without selection stay listed but disabled, so tap can report them as
        // disabled instead of not found.
        e.enabled = table.allowsSelection();
        auto weak = weakOf(&table);
        // Goes through the table by index path, so it does not depend on the cell still showing
        // this row.
        e.activate = [weak, ip] {
            auto t = weak.lock();
            return t && t->tapRow(ip);
        };
        add(std::move(e));
        walkCellControls(*cell, ip);
    }
    // No later row triggers these for the last section, so they are called once more. When no row
    // was listed, the footer call does nothing and the headers of rowless sections still appear.
    footer(shownSection);
    emptyHeaders(table.numberOfSections());
    long total = 0;
    for (long s = 0; s < table.numberOfSections(); ++s) total += table.numberOfRowsInSection(s);
    // With 20 rows in all and 8 visible, the detail is "12". Covered rows are part of `visible`,
    // so they are not counted as being outside the bounds.
    if (total > static_cast<long>(visible.size())) {
        ScreenElement more;
        more.kind = ElementKind::MoreRows;
        more.detail = std::to_string(total - static_cast<long>(visible.size()));
        add(std::move(more));
    }
    if (const auto& footer = table.tableFooterView(); footer && isShown(*footer)) walk(*footer);
    // Picks up whatever else lies in the table, such as a picture over an empty list, and skips
    // the parts listed above.
    for (const auto& child : readingOrder(table)) {
        View* c = child.get();
        if (dynamic_cast<TableViewCell*>(c) || c == table.tableHeaderView().get() ||
            c == table.tableFooterView().get())
            continue;
        // Section headers and footers were listed with their rows.
        bool isSectionView = false;
        for (long s = 0; s < table.numberOfSections() && !isSectionView; ++s) {
            // `c` is never null, so a section without a header or footer view cannot match by
            // accident.
            isSectionView = table.headerViewForSection(s).get() == c ||
                            table.footerViewForSection(s).get() == c;
        }
        if (!isSectionView) walk(*c);
    }
}

void ScreenReader::describeCollection(CollectionView& cv) {
    snap.collections.push_back(weakOf(&cv));
    for (const auto& ip : cv.indexPathsForVisibleItems()) {
        auto cell = cv.cellAt(ip);
        if (!cell || !isShown(*cell)) continue;
        ScreenElement e;
        e.kind = ElementKind::Item;
        e.indexPath = ip;
        e.view = cell->weak_from_this();
        e.text = rowText(*cell, e.parts, e.styled);
        // A cell that fills out the grid's last line shows nothing and is not read out.
        std::vector<std::string> pictures;
        collectMarks(*cell, pictures);
        // The picture names serve this test alone and are not kept as marks. A cell with no text
        // stays in the list if it has a picture, a running spinner or a shown control.
        if (e.text.empty() && pictures.empty() && !holdsShownControl(*cell)) continue;
        e.selected = cell->isSelected();
        auto weak = weakOf(&cv);
        e.activate = [weak, ip] {
            auto c = weak.lock();
            return c && c->tapItem(ip);
        };
        add(std::move(e));
        walkCellControls(*cell, ip);
    }
    for (const auto& child : readingOrder(cv)) {
        // Subviews that are not cells are listed after the items, wherever they lie in the
        // collection.
        if (!dynamic_cast<CollectionViewCell*>(child.get())) walk(*child);
    }
}

}  // namespace platform::ui
