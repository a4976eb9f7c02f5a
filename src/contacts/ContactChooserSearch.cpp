// The chooser's search: the search field heading the unit list, the results table of the search
// display, and the strips with confirm buttons above the keyboard and over the results.
#include "contacts/ContactChooserViewController.h"

#include "core/Color.h"
#include "core/StringUtil.h"

using namespace platform::ui;
using platform::Value;

namespace {

std::shared_ptr<Label> grayLabel(const Rect& frame, const std::string& value) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(Font::systemFontOfSize(12));
    label->setTextColor(::Color::colorWithHexString("#b5b5b6"));
    label->setText(value);
    return label;
}

}  // namespace

// Needs the views of loadView: the bar above the keyboard takes its height and colour from
// bottomView_. viewDidLoad calls this before it sets mySearchBar_ as the table's header view.
void ContactChooserViewController::setUpSearch() {
    const double W = view()->bounds().size.width;
    mySearchBar_ = std::make_shared<SearchBar>(Rect{0, 0, W, 40});
    mySearchBar_->setPlaceholder("搜索");
    mySearchBar_->setDelegate(this);

    const Rect bar = bottomView_->frame();
    searchInputView_ = std::make_shared<View>(Rect{0, 0, W, bar.size.height});
    searchInputView_->setBackgroundColor(bottomView_->backgroundColor());
    // The strip runs from 8 to W - 80 and the button from W - 72 to W - 8, which leaves a gap of
    // 8. With W = 320 that is 8 to 240 and 248 to 312, the same layout as in loadView.
    cvInSearchInput_ = makeStrip({8, 9, W - 88, 32});
    searchInputView_->addSubview(cvInSearchInput_);
    searchInputView_->addSubview(makeConfirmButton({W - 72, 8, 64, 34}, "开始"));
    mySearchBar_->setInputAccessoryView(searchInputView_);

    searchDisplay_ = std::make_shared<SearchDisplayController>(mySearchBar_, this);
    searchDisplay_->setSearchResultsDataSource(this);
    searchDisplay_->setSearchResultsDelegate(this);
    searchDisplay_->setDelegate(this);
    // Goes with the display controller just made: its results table has not yet lost the 50 points
    // that didShowSearchResultsTableView takes off once.
    haveResizeSearchTableView_ = false;
}

void ContactChooserViewController::textDidChange(SearchBar* /*searchBar*/,
                                                 const std::string& searchText) {
    // The search comes before the reload because the table callbacks read their sections and rows
    // from choice_. After an empty text the old results stay, but their unit rows are redrawn
    // without matched names.
    choice_.search(searchText);
    searchDisplay_->searchResultsTableView()->reloadData();
}

// Builds a new cell on each call, so no subviews of an earlier row can remain in it. The two
// layouts, 54 high for a unit and 44 for a person, must agree with heightForRowAtIndexPath.
std::shared_ptr<TableViewCell> ContactChooserViewController::resultCell(const IndexPath& path) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    const Value* item = choice_.searchResult(path.section, path.row);
    if (item == nullptr) return cell;
    const double W = searchDisplay_->searchResultsTableView()->bounds().size.width;
    // The path counts within the search results, while choice_ asks for positions in the loaded
    // directory. The item carries those positions itself, as "unitIndex" and, for a person,
    // "index".
    const long unitIndex = static_cast<long>(platform::integerValue((*item)["unitIndex"]));
    // A blocked row is only dimmed. It still takes taps, and didSelectRowAtIndexPath answers them
    // with the toast.
    const double alpha = choice_.isBlocked(unitIndex) ? 0.5 : 1.0;
    const std::string search = mySearchBar_->text();
    const platform::ui::Color highlight = ::Color::colorWithHexString("#11891d");
    auto content = cell->contentView();
    auto check = std::make_shared<ImageView>();
    check->setAlpha(alpha);
    content->addSubview(check);
    if (StringUtil::stringOf(*item, "type") == "unit") {
        const double h = 54;
        check->setFrame({24, (h - 18) / 2, 18, 18});
        // The unit's own item in the choice settles it as Whole. Otherwise unitCheck decides,
        // which can also report that some members are chosen.
        const auto state =
            choice_.isChosen(*item) ? ContactChoice::Check::Whole : choice_.unitCheck(unitIndex);
        check->setImage(platform::media::Image::named(
            state == ContactChoice::Check::Whole  ? "icon_checked.png"
            : state == ContactChoice::Check::Part ? "icon_part_checked.png"
                                                  : "icon_not_checked.png"));
        auto name = std::make_shared<Label>(Rect{50, 5, W - 90, h / 2});
        name->setFont(Font::systemFontOfSize(13));
        name->setText(StringUtil::highlightSubStr(search, StringUtil::stringOf(*item, "unitName"),
                                                  highlight));
        name->setAlpha(alpha);
        content->addSubview(name);
        const std::string matched = choice_.matchedNames(StringUtil::stringOf(*item, "unitId"));
        // With h = 54 the name covers 5 to 32 and this label 32 to 54, so the two lines meet
        // without overlapping.
        auto detail = grayLabel({50, h / 2 + 5, W - 90, h / 2 - 5},
                                matched.empty() ? "" : "包括：" + matched);
        detail->setAlpha(alpha);
        content->addSubview(detail);
        const std::string type = StringUtil::stringOf(*item, "unitType");
        auto kind = grayLabel({W - 40, 0, 30, h}, type == "2"   ? "同事"
                                                  : type == "1" ? "学生"
                                                  : type == "0" ? "教师"
                                                                : "");
        kind->setTextAlignment(TextAlignment::Right);
        kind->setAlpha(alpha);
        content->addSubview(kind);
        return cell;
    }
    const double h = 44;
    check->setFrame({24, (h - 18) / 2, 18, 18});
    const long memberIndex = static_cast<long>(platform::integerValue((*item)["index"]));
    check->setImage(platform::media::Image::named(choice_.isPersonChecked(unitIndex, memberIndex)
                                                      ? "icon_checked_2.png"
                                                      : "icon_not_checked_2.png"));
    // With W = 320, half is 130: the name covers 50 to 180 and the unit name 185 to 310, so 10
    // points stay free at the right.
    const double half = (W - 60) / 2;
    auto name = std::make_shared<Label>(Rect{50, 0, half, h});
    name->setFont(Font::systemFontOfSize(13));
    name->setText(
        StringUtil::highlightSubStr(search, StringUtil::stringOf(*item, "personName"), highlight));
    name->setAlpha(alpha);
    content->addSubview(name);
    auto unit = grayLabel({50 + half + 5, 0, half - 5, h}, StringUtil::stringOf(*item, "unitName"));
    unit->setTextAlignment(TextAlignment::Right);
    unit->setAlpha(alpha);
    content->addSubview(unit);
    return cell;
}

void ContactChooserViewController::didShowSearchResultsTableView(
    SearchDisplayController* controller, TableView* tableView) {
    // Hiding the results only hides this bar, so the one from the previous showing is taken out
    // here before a new one is built. Without this, bars would pile up in the host view.
    if (searchBottomView_) searchBottomView_->removeFromSuperview();
    searchBottomView_ = std::make_shared<View>(bottomView_->frame());
    searchBottomView_->setBackgroundColor(bottomView_->backgroundColor());
    // The tags set in loadView tell the strip from the button. Their frames are copied, so a
    // changed layout of bottomView_ carries over to this bar.
    for (const auto& sub : bottomView_->subviews()) {
        if (sub->tag() == kStripTag) {
            cvInSearchBottom_ = makeStrip(sub->frame());
            searchBottomView_->addSubview(cvInSearchBottom_);
        } else if (sub->tag() == kConfirmTag) {
            searchBottomView_->addSubview(makeConfirmButton(sub->frame(), "开始"));
        }
    }
    auto contents = controller->searchContentsController();
    auto host = contents ? contents->view() : view();
    host->addSubview(searchBottomView_);
    // Beside a tab bar the frame copied from bottomView_ stays. Otherwise the bar moves to the
    // last 50 points of the host: for a host at y 0 and 568 high, to y 518.
    if (tabBarController() == nullptr || hidesBottomBarWhenPushed()) {
        Rect frame = searchBottomView_->frame();
        frame.origin.y = host->frame().origin.y + host->frame().size.height - 50;
        searchBottomView_->setFrame(frame);
    }
    // Makes room for the bar below the results. The flag is needed because this runs at each
    // showing: without it a table 500 high would shrink to 450, then to 400.
    if (!haveResizeSearchTableView_ && tableView != nullptr) {
        haveResizeSearchTableView_ = true;
        Rect frame = tableView->frame();
        frame.size.height -= 50;
        tableView->setFrame(frame);
    }
    // Neither strip is tested for null: setUpSearch made one, and the loop above made the other
    // from the child tagged kStripTag.
    for (const auto& strip : {cvInSearchBottom_, cvInSearchInput_}) {
        strip->reloadData();
        scrollToLast(strip.get());
    }
}

void ContactChooserViewController::didHideSearchResultsTableView(
    SearchDisplayController* /*controller*/, TableView* /*tableView*/) {
    if (searchBottomView_) searchBottomView_->setHidden(true);
}
