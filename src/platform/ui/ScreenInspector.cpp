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
#include "platform/ui/ScreenWalk.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"

namespace platform::ui {

using namespace screenwalk;

namespace {

std::vector<ScreenInspector::Describer>& describers() {
    static std::vector<ScreenInspector::Describer> list;
    return list;
}

bool fillTextInput(Responder* input, const std::string& text) {
    if (auto* field = dynamic_cast<TextField*>(input)) {
        if (!field->isFirstResponder() && !field->becomeFirstResponder()) return false;
        return field->replaceText({0, Range::kNotFound}, text);
    }
    if (auto* tv = dynamic_cast<TextView*>(input)) {
        if (!tv->isFirstResponder() && !tv->becomeFirstResponder()) return false;
        return tv->replaceText({0, Range::kNotFound}, text);
    }
    return false;
}

class Walker {
  public:
    ScreenSnapshot snap;
    bool listedFirstResponder = false;

    void add(ScreenElement e) { snap.elements.push_back(std::move(e)); }

    void markModal() {
        if (snap.modalStart >= snap.elements.size() || !modalSeen) {
            snap.modalStart = snap.elements.size();
            modalSeen = true;
        }
    }
    void finish() {
        if (!modalSeen) snap.modalStart = snap.elements.size();
    }

    void walk(View& v, std::optional<IndexPath> inRow = std::nullopt) {
        if (!isShown(v)) return;
        for (const auto& d : describers()) {
            if (d && d(v, snap.elements)) return;
        }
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
        if (dynamic_cast<CustomAlertDialog*>(&v)) markModal();
        if (auto* table = dynamic_cast<TableView*>(&v)) return describeTable(*table);
        if (auto* cv = dynamic_cast<CollectionView*>(&v)) return describeCollection(*cv);
        if (describeLeaf(v, inRow)) return;
        describeTagged(v, inRow);
        for (const auto& child : readingOrder(v)) walk(*child, inRow);
    }

    // A tagged view that takes taps or presses but shows nothing itself, so that "tap #TAG" can
    // be found: controls, labels and images were listed as what they are.
    void describeTagged(View& v, const std::optional<IndexPath>& inRow) {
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
        e.gestures = tap && press ? "tap, press" : tap ? "tap" : "press";
        if (tap) {
            auto weak = std::weak_ptr<GestureRecognizer>(tap->weak_from_this());
            e.activate = [weak] {
                auto g = std::dynamic_pointer_cast<TapGestureRecognizer>(weak.lock());
                return g && g->tap();
            };
        }
        add(std::move(e));
    }

    // Controls and texts; answers whether the view's subtree is done with.
    bool describeLeaf(View& v, const std::optional<IndexPath>& inRow) {
        ScreenElement e;
        e.tag = v.tag() != 0 ? std::optional<long>(v.tag()) : std::nullopt;
        e.indexPath = inRow;
        e.view = v.weak_from_this();
        if (auto* field = dynamic_cast<TextField*>(&v)) {
            e.kind = ElementKind::TextInput;
            e.inputNumber = ++inputs;
            e.secure = field->isSecureTextEntry();
            e.text = e.secure ? std::string(field->text().empty() ? 0 : 6, '*') : field->text();
            if (field->text().empty()) e.detail = field->placeholder().value_or("");
            e.enabled = field->isEnabled();
            e.focused = field->isFirstResponder();
            auto weak = weakOf(field);
            e.activate = [weak] {
                auto f = weak.lock();
                return f && f->becomeFirstResponder();
            };
            e.fill = [weak](const std::string& text) {
                auto f = weak.lock();
                return f && fillTextInput(f.get(), text);
            };
            if (e.focused) listedFirstResponder = true;
            add(std::move(e));
            return true;
        }
        if (auto* tv = dynamic_cast<TextView*>(&v)) {
            if (!tv->isEditable()) {
                if (!tv->text().empty()) {
                    e.kind = ElementKind::Label;
                    e.text = tv->text();
                    if (tv->attributedText())
                        e.styled = colorMarkedText(*tv->attributedText(), tv->textColor());
                    add(std::move(e));
                }
                return true;
            }
            e.kind = ElementKind::TextInput;
            e.inputNumber = ++inputs;
            e.text = tv->text();
            e.focused = tv->isFirstResponder();
            auto weak = weakOf(tv);
            e.activate = [weak] {
                auto t = weak.lock();
                return t && t->becomeFirstResponder();
            };
            e.fill = [weak](const std::string& text) {
                auto t = weak.lock();
                return t && fillTextInput(t.get(), text);
            };
            if (e.focused) listedFirstResponder = true;
            add(std::move(e));
            return true;
        }
        if (auto* sw = dynamic_cast<Switch*>(&v)) {
            e.kind = ElementKind::Switch;
            e.detail = sw->isOn() ? "on" : "off";
            e.selected = sw->isOn();
            e.enabled = sw->acceptsTouches();
            auto weak = weakOf(sw);
            e.activate = [weak] {
                auto s = weak.lock();
                return s && s->tap();
            };
            add(std::move(e));
            return true;
        }
        if (auto* seg = dynamic_cast<SegmentedControl*>(&v)) {
            for (size_t i = 0; i < seg->numberOfSegments(); ++i) {
                ScreenElement s = e;
                s.kind = ElementKind::Segment;
                s.text = seg->titleForSegmentAtIndex(i);
                s.selected = seg->selectedSegmentIndex() == static_cast<long>(i);
                s.enabled = seg->acceptsTouches() && seg->isEnabledForSegmentAtIndex(i);
                auto weak = weakOf(seg);
                s.activate = [weak, i] {
                    auto c = weak.lock();
                    return c && c->selectSegment(i);
                };
                add(std::move(s));
            }
            return true;
        }
        if (auto* slider = dynamic_cast<Slider*>(&v)) {
            e.kind = ElementKind::Slider;
            e.detail = std::to_string(slider->value());
            add(std::move(e));
            return true;
        }
        if (auto* picker = dynamic_cast<DatePicker*>(&v)) {
            e.kind = ElementKind::DatePicker;
            e.text = picker->displayText();
            auto weak = weakOf(picker);
            e.fill = [weak](const std::string& text) {
                auto p = weak.lock();
                if (!p) return false;
                auto t = dates::parse(text, "yyyy-MM-dd HH:mm");
                if (!t) t = dates::parse(text, "yyyy-MM-dd");
                return t && p->chooseDate(*t);
            };
            add(std::move(e));
            return true;
        }
        if (dynamic_cast<PageControl*>(&v)) return true;
        if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(&v)) {
            if (spinner->isAnimating()) {
                e.kind = ElementKind::Activity;
                add(std::move(e));
            }
            return true;
        }
        if (auto* rc = dynamic_cast<RefreshControl*>(&v)) {
            if (rc->isRefreshing()) {
                e.kind = ElementKind::Activity;
                if (rc->attributedTitle()) e.text = rc->attributedTitle()->string();
                add(std::move(e));
            }
            return true;
        }
        if (auto* button = dynamic_cast<Button*>(&v)) {
            e.kind = ElementKind::Button;
            e.text = button->displayText();
            e.enabled = button->acceptsTouches();
            e.selected = button->isSelected();
            auto weak = weakOf(button);
            e.activate = [weak] {
                auto b = weak.lock();
                return b && b->tap();
            };
            add(std::move(e));
            return true;
        }
        if (auto* control = dynamic_cast<Control*>(&v)) {
            // A control of the screen's own kind: tappable (or held) by tag; its subviews show
            // its texts.
            if (control->hasActionsForEvents(ControlEvent::AllEvents) && v.tag() != 0) {
                e.kind = ElementKind::Button;
                e.text = "";
                e.enabled = control->acceptsTouches();
                auto weak = weakOf(control);
                e.activate = [weak] {
                    auto c = weak.lock();
                    return c && c->tap();
                };
                add(std::move(e));
            }
            return false;
        }
        if (auto* badge = dynamic_cast<BadgeView*>(&v)) {
            if (!badge->badgeText().empty()) {
                e.kind = ElementKind::Badge;
                e.text = badge->badgeText();
                add(std::move(e));
            }
            return true;
        }
        if (auto* label = dynamic_cast<Label*>(&v)) {
            if (label->text().empty()) return true;
            e.kind = ElementKind::Label;
            e.text = label->text();
            if (label->attributedText())
                e.styled = colorMarkedText(*label->attributedText(), label->textColor());
            if (auto* tap = recognizerOf<TapGestureRecognizer>(v)) {
                auto weak = std::weak_ptr<GestureRecognizer>(tap->weak_from_this());
                e.activate = [weak] {
                    auto g = std::dynamic_pointer_cast<TapGestureRecognizer>(weak.lock());
                    return g && g->tap();
                };
            }
            add(std::move(e));
            if (auto* links = dynamic_cast<LinkLabel*>(label)) {
                for (size_t i = 0; i < links->links().size(); ++i) {
                    ScreenElement l;
                    l.kind = ElementKind::Link;
                    l.text = links->links()[i].text;
                    l.detail = links->links()[i].url;
                    l.indexPath = inRow;
                    auto weak = weakOf(links);
                    l.activate = [weak, i] {
                        auto ll = weak.lock();
                        return ll && ll->tapLink(i);
                    };
                    add(std::move(l));
                }
            }
            return true;
        }
        if (auto* image = dynamic_cast<ImageView*>(&v)) {
            if (auto* tap = recognizerOf<TapGestureRecognizer>(v)) {
                e.kind = ElementKind::Image;
                auto img = image->currentImage();
                e.text = "[" + (img ? img->name() : std::string("image")) + "]";
                auto weak = std::weak_ptr<GestureRecognizer>(tap->weak_from_this());
                e.activate = [weak] {
                    auto g = std::dynamic_pointer_cast<TapGestureRecognizer>(weak.lock());
                    return g && g->tap();
                };
                add(std::move(e));
            }
            return false;
        }
        return false;
    }

    void describeNavigationBar(NavigationBar& bar) {
        NavigationController* nav = bar.navigationController();
        if (!nav) return;
        auto top = nav->topViewController();
        if (!top) return;
        NavigationItem& item = top->navigationItem();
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
                if (const auto& custom = barItem->customView();
                    custom && !dynamic_cast<Control*>(custom.get())) {
                    walk(*custom);
                    continue;
                }
                ScreenElement e;
                e.kind = ElementKind::BarButton;
                e.text = barItem->displayText();
                if (const auto& custom = barItem->customView()) {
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
        addItems(item.leftBarButtonItems());
        addItems(item.rightBarButtonItems());
    }

    void describeTabBar(TabBar& bar) {
        TabBarController* tabs = bar.tabBarController();
        if (!tabs || !tabs->isTabBarVisible()) return;
        for (size_t i = 0; i < tabs->viewControllers().size(); ++i) {
            ScreenElement e;
            e.kind = ElementKind::Tab;
            e.text = tabs->tabTitle(i);
            e.detail = tabs->viewControllers()[i]->tabBarItem().badgeValue().value_or("");
            e.selected = tabs->selectedIndex() == i;
            e.enabled = tabs->viewControllers()[i]->tabBarItem().isEnabled();
            std::weak_ptr<ViewController> weak = tabs->weak_from_this();
            e.activate = [weak, i] {
                auto t = std::dynamic_pointer_cast<TabBarController>(weak.lock());
                return t && t->tapTab(i);
            };
            add(std::move(e));
        }
    }

    void describeAlert(AlertController& alert) {
        markModal();
        ScreenElement head;
        head.kind = ElementKind::Alert;
        head.text = alert.title().value_or("");
        head.detail = alert.message().value_or("");
        add(std::move(head));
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
            e.activate = [weak, i] {
                auto a = std::dynamic_pointer_cast<AlertController>(weak.lock());
                return a && a->tapAction(i);
            };
            add(std::move(e));
        }
    }

    void describeComposer(MessageComposeViewController& composer) {
        ScreenElement title;
        title.kind = ElementKind::Title;
        title.text = "新信息";
        add(std::move(title));
        std::string to;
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
            b.activate = [weak, result = result] {
                auto c = std::dynamic_pointer_cast<MessageComposeViewController>(weak.lock());
                return c && c->finish(result);
            };
            add(std::move(b));
        }
    }

    // The texts of a cell's labels, badges and titles, in reading order, and the same with
    // colour marks.
    void collectTexts(View& v, std::vector<std::string>& parts, std::vector<std::string>& styled) {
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
                if (!badge->badgeText().empty())
                    addText("(" + badge->badgeText() + ")", std::nullopt, {});
                continue;
            }
            if (auto* tv = dynamic_cast<TextView*>(child.get()); tv && !tv->isEditable()) {
                addText(tv->text(), tv->attributedText(), tv->textColor());
                continue;
            }
            if (dynamic_cast<Control*>(child.get())) continue;
            collectTexts(*child, parts, styled);
        }
    }

    // Pictures and running spinners inside a cell, outside its controls.
    void collectMarks(View& v, std::vector<std::string>& marks) {
        for (const auto& child : readingOrder(v)) {
            if (!isShown(*child) || dynamic_cast<Control*>(child.get())) continue;
            if (auto* image = dynamic_cast<ImageView*>(child.get())) {
                // A picture made from data (a download) has no name.
                if (auto img = image->currentImage())
                    marks.push_back(img->name().empty() ? "image" : "image " + img->name());
            } else if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(child.get())) {
                if (spinner->isAnimating()) marks.push_back("activity");
            }
            collectMarks(*child, marks);
        }
    }

    // Controls and links inside a cell, listed after its row.
    void walkCellControls(View& v, const IndexPath& ip) {
        for (const auto& child : readingOrder(v)) {
            if (dynamic_cast<Control*>(child.get()) || dynamic_cast<LinkLabel*>(child.get())) {
                if (auto* links = dynamic_cast<LinkLabel*>(child.get())) {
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
            if (dynamic_cast<Label*>(child.get())) continue;
            walkCellControls(*child, ip);
        }
    }

    // The row's text; `styled` gets the text with colour marks when some part has them.
    template <class Cell>
    std::string rowText(Cell& cell, std::vector<std::string>& parts, std::string& styled) {
        std::vector<std::string> marked;
        collectTexts(cell, parts, marked);
        std::string text;
        for (const auto& p : parts) text += (text.empty() ? "" : " | ") + p;
        if (marked != parts) {
            for (const auto& p : marked) styled += (styled.empty() ? "" : " | ") + p;
        }
        return text;
    }

    void describeTable(TableView& table) {
        snap.tables.push_back(weakOf(&table));
        if (const auto& header = table.tableHeaderView(); header && isShown(*header)) walk(*header);
        const auto visible = table.indexPathsForVisibleRows();
        // Opaque views laid over the table (an empty-list picture) hide the rows under them.
        std::vector<Rect> covers;
        for (const auto& child : table.subviews()) {
            if (dynamic_cast<TableViewCell*>(child.get()) || !isShown(*child)) continue;
            const auto& bg = child->backgroundColor();
            if (bg && bg->isOpaque() && child->alpha() >= 1 && !child->frame().isEmpty())
                covers.push_back(child->frame());
        }
        auto covered = [&](const Rect& r) {
            return std::any_of(covers.begin(), covers.end(),
                               [&](const Rect& c) { return c.contains(r); });
        };
        long shownSection = -1;
        auto footer = [&](long section) {
            if (section < 0) return;
            if (auto footerView = table.footerViewForSection(section)) walk(*footerView);
        };
        // Headers of sections without rows (collapsed groups) show where they lie.
        long headersUpTo = -1;
        auto emptyHeaders = [&](long upTo) {
            for (long s = headersUpTo + 1; s < upTo; ++s) {
                const Rect r = table.rectForHeaderInSection(s);
                if (table.numberOfRowsInSection(s) != 0 || !r.intersects(table.bounds())) continue;
                if (auto headerView = table.headerViewForSection(s)) walk(*headerView);
            }
            headersUpTo = std::max(headersUpTo, upTo);
        };
        for (const auto& ip : visible) {
            if (covered(table.rectForRowAtIndexPath(ip))) continue;
            if (ip.section != shownSection) {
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
            collectMarks(*cell, e.marks);
            e.enabled = table.allowsSelection();
            auto weak = weakOf(&table);
            e.activate = [weak, ip] {
                auto t = weak.lock();
                return t && t->tapRow(ip);
            };
            add(std::move(e));
            walkCellControls(*cell, ip);
        }
        footer(shownSection);
        emptyHeaders(table.numberOfSections());
        long total = 0;
        for (long s = 0; s < table.numberOfSections(); ++s) total += table.numberOfRowsInSection(s);
        if (total > static_cast<long>(visible.size())) {
            ScreenElement more;
            more.kind = ElementKind::MoreRows;
            more.detail = std::to_string(total - static_cast<long>(visible.size()));
            add(std::move(more));
        }
        if (const auto& footer = table.tableFooterView(); footer && isShown(*footer)) walk(*footer);
        for (const auto& child : readingOrder(table)) {
            View* c = child.get();
            if (dynamic_cast<TableViewCell*>(c) || c == table.tableHeaderView().get() ||
                c == table.tableFooterView().get())
                continue;
            // Section headers and footers were listed with their rows.
            bool isSectionView = false;
            for (long s = 0; s < table.numberOfSections() && !isSectionView; ++s) {
                isSectionView = table.headerViewForSection(s).get() == c ||
                                table.footerViewForSection(s).get() == c;
            }
            if (!isSectionView) walk(*c);
        }
    }

    void describeCollection(CollectionView& cv) {
        snap.collections.push_back(weakOf(&cv));
        for (const auto& ip : cv.indexPathsForVisibleItems()) {
            auto cell = cv.cellAt(ip);
            if (!cell || !isShown(*cell)) continue;
            ScreenElement e;
            e.kind = ElementKind::Item;
            e.indexPath = ip;
            e.view = cell->weak_from_this();
            e.text = rowText(*cell, e.parts, e.styled);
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
            if (!dynamic_cast<CollectionViewCell*>(child.get())) walk(*child);
        }
    }

  private:
    int inputs = 0;
    bool modalSeen = false;
};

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

bool ScreenElement::matches(const std::string& t) const {
    return text == t || std::find(parts.begin(), parts.end(), t) != parts.end();
}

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

std::vector<std::string> ScreenSnapshot::texts(ElementKind kind) const {
    std::vector<std::string> out;
    for (const auto& e : elements) {
        if (e.kind == kind) out.push_back(e.text);
    }
    return out;
}

ScreenInspector::ScreenInspector(std::shared_ptr<Window> window) : window_(std::move(window)) {}

std::shared_ptr<Window> ScreenInspector::window() const {
    return window_ ? window_ : Application::shared().keyWindow();
}

void ScreenInspector::addDescriber(Describer describer) {
    describers().push_back(std::move(describer));
}

void ScreenInspector::clearDescribers() {
    describers().clear();
}

ScreenSnapshot ScreenInspector::snapshot() const {
    Walker walker;
    auto w = window();
    if (w && !w->isHidden()) {
        w->layoutIfNeeded();
        for (const auto& child : readingOrder(*w)) walker.walk(*child);
    }
    // Toasts without a view to lie on.
    for (const auto& toast : Toast::visibleToasts()) {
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
            const std::string title = item.title;
            e.activate = [title] {
                return MenuController::sharedMenuController().performItem(title);
            };
            walker.add(std::move(e));
        }
    }
    walker.finish();
    return std::move(walker.snap);
}

ActionResult ScreenInspector::tap(const std::string& text, int occurrence) {
    // An empty text would match every empty field and title.
    if (text.empty()) return {false, "tap needs a text"};
    const ScreenSnapshot snap = snapshot();
    std::vector<const ScreenElement*> found;
    bool blocked = false;
    for (size_t i = 0; i < snap.elements.size(); ++i) {
        const auto& e = snap.elements[i];
        if (!e.activate || !e.matches(text)) continue;
        if (snap.hasModal() && i < snap.modalStart) {
            blocked = true;
            continue;
        }
        found.push_back(&e);
    }
    if (found.empty()) {
        return {false, blocked ? "\"" + text + "\" is behind an alert"
                               : "nothing to tap shows \"" + text + "\""};
    }
    std::stable_sort(found.begin(), found.end(), [](const auto* a, const auto* b) {
        return kindRank(a->kind) < kindRank(b->kind);
    });
    const ElementKind best = found.front()->kind;
    int n = 0;
    for (const auto* e : found) {
        if (e->kind != best || ++n < occurrence) continue;
        if (!e->enabled) return {false, "\"" + text + "\" is disabled"};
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
    const double maxY = std::max(0.0, t->contentSize().height - t->bounds().height());
    const double y = std::clamp(t->contentOffset().y + dy, 0.0, maxY);
    if (y == t->contentOffset().y) return {false, "the table cannot scroll further"};
    t->drag({0, y - t->contentOffset().y});
    return {true, ""};
}

ActionResult ScreenInspector::fillInput(int number, const std::string& text) {
    const ScreenSnapshot snap = snapshot();
    const ScreenElement* e = snap.input(number);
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
    if (auto* field = dynamic_cast<TextField*>(Responder::currentFirstResponder())) {
        if (e->focused)
            return field->pressReturn() ? ActionResult{true, ""}
                                        : ActionResult{false, "return was refused"};
    }
    if (e->activate && e->activate()) {
        if (auto* field = dynamic_cast<TextField*>(Responder::currentFirstResponder()))
            return field->pressReturn() ? ActionResult{true, ""}
                                        : ActionResult{false, "return was refused"};
        if (auto* tv = dynamic_cast<TextView*>(Responder::currentFirstResponder()))
            return tv->insertText("\n") ? ActionResult{true, ""}
                                        : ActionResult{false, "return was refused"};
    }
    return {false, "text input " + std::to_string(number) + " cannot take the keyboard"};
}

ActionResult ScreenInspector::dismissKeyboard() {
    Responder* responder = Responder::currentFirstResponder();
    if (!responder) return {true, ""};
    return responder->resignFirstResponder() ? ActionResult{true, ""}
                                             : ActionResult{false, "the input keeps the keyboard"};
}

ActionResult ScreenInspector::answerAlert(const std::string& buttonTitle) {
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
    for (auto it = snap.elements.rbegin(); it != snap.elements.rend(); ++it) {
        if (it->kind == ElementKind::BackButton && it->activate) {
            return it->activate() ? ActionResult{true, ""} : ActionResult{false, "cannot go back"};
        }
    }
    // No back button: the screen's own left bar button (a custom "返回").
    auto w = window();
    if (!w) return {false, "no window"};
    auto top = w->topmostPresentedViewController();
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
