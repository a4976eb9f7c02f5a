/*
 * Builds a spinner with a loading label beside it and installs the pair as the cell's background
 * view. The constructor sets only the fixed look; the views are made during layout, since their
 * places depend on the cell's frame at that moment. Nothing is kept between passes, so each one
 * sets a new background worked out from the current width and height.
 */
#include "core/LoadingMoreCell.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/ui/Controls.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace ui = platform::ui;

namespace {

constexpr long kSpinnerSide = 20;
constexpr long kLabelWidth = 80;
constexpr long kLabelHeight = 30;
// Must equal kLabelOffset + kLabelWidth (30 + 80), or the pair is no longer centred.
constexpr long kContentWidth = 110;  // spinner, gap and label
constexpr long kLabelOffset = 30;    // from the spinner's x

// A frame side as a whole non-negative number of points.
long wholePoints(double value) {
    // NaN and infinities become 0 because casting them to long is undefined. The cast drops
    // fractions, so 44.5 gives 44.
    if (!std::isfinite(value) || value <= 0) return 0;
    return static_cast<long>(value);
}

// Centred start of `inner` within `outer`, never before the edge (the pair does not fit).
long centred(long outer, long inner) {
    // A cell 320 wide starts the pair at (320 - 110) / 2 = 105; at 100 wide the result -5 is
    // raised to 0.
    return std::max(0L, (outer - inner) / 2);
}

}  // namespace

LoadingMoreCell::LoadingMoreCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
    setBackgroundColor(ui::Color::clearColor());
}

void LoadingMoreCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const long w = wholePoints(frame().width());
    const long h = wholePoints(frame().height());

    const long spinnerX = centred(w, kContentWidth);
    auto spinner =
        std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    spinner->setFrame(
        ui::Rect(static_cast<double>(spinnerX), static_cast<double>(centred(h, kSpinnerSide)),
                 static_cast<double>(kSpinnerSide), static_cast<double>(kSpinnerSide)));
    spinner->setHidesWhenStopped(true);
    spinner->startAnimating();

    auto label = std::make_shared<ui::Label>(ui::Rect(
        static_cast<double>(spinnerX + kLabelOffset), static_cast<double>(centred(h, kLabelHeight)),
        static_cast<double>(kLabelWidth), static_cast<double>(kLabelHeight)));
    label->setText("加载中……");
    label->setFont(ui::Font::systemFontOfSize(15));
    label->setBackgroundColor(ui::Color::clearColor());

    auto background =
        std::make_shared<ui::View>(ui::Rect(0, 0, static_cast<double>(w), static_cast<double>(h)));
    background->addSubview(label);
    background->addSubview(spinner);
    setBackgroundView(background);
    background->setFrame(ui::Rect(0, 0, static_cast<double>(w), static_cast<double>(h)));
}
