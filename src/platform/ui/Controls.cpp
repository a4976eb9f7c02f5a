/*
 * Holds the state of the value controls and the activity indicator, and describes them to the
 * screen reader. Setters called from code change state without sending an event. The methods that
 * stand for the user first check that touches are accepted, then store the new value and send
 * ValueChanged, so actions already read the new state. Descriptions that can be operated carry
 * closures that go through those same user methods, and therefore through the same checks.
 */
#include "platform/ui/Controls.h"

#include <algorithm>

#include "platform/foundation/Dates.h"
#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"

namespace platform::ui {

// ---- Switch ----

void Switch::setOn(bool on, bool) {
    on_ = on;
}

// Replaces the base tap entirely: no highlight and no touch events, only ValueChanged.
bool Switch::tap() {
    if (!acceptsTouches()) return false;
    // Keeps the switch alive if an action releases it.
    auto keep = weak_from_this().lock();
    on_ = !on_;
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

// ---- Slider ----

void Slider::setValue(float value, bool) {
    // std::clamp needs its lower bound not above its upper one, so the minimum wins when the
    // limits cross: minimum 5 with maximum 1 gives 5.
    value_ = std::clamp(value, min_, std::max(min_, max_));
}

void Slider::setMinimumValue(float v) {
    min_ = v;
    // Storing the value again pulls it inside the new limit: 0.2 becomes 0.4 when the minimum
    // rises to 0.4.
    setValue(value_);
}

void Slider::setMaximumValue(float v) {
    max_ = v;
    setValue(value_);
}

bool Slider::slideTo(float value) {
    if (!acceptsTouches()) return false;
    // The event follows even if clamping leaves the value unchanged.
    setValue(value);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

// ---- SegmentedControl ----

SegmentedControl::SegmentedControl(std::vector<std::string> titles)
    : titles_(std::move(titles)), segmentEnabled_(titles_.size(), true) {}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index, bool) {
    // An index past the end appends.
    index = std::min(index, titles_.size());
    titles_.insert(titles_.begin() + static_cast<long>(index), title);
    // Titles and enabled flags share their indexes, so both lists must grow and shrink together.
    segmentEnabled_.insert(segmentEnabled_.begin() + static_cast<long>(index), true);
    // Keeps the same segment selected: with 1 selected, inserting at 0 moves the selection to 2.
    // No selection is -1, below any index, and stays so.
    if (selected_ >= static_cast<long>(index)) ++selected_;
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    segmentEnabled_.clear();
    selected_ = kNoSegment;
}

std::string SegmentedControl::titleForSegmentAtIndex(size_t index) const {
    return index < titles_.size() ? titles_[index] : std::string();
}

void SegmentedControl::setTitle(const std::string& title, size_t index) {
    if (index < titles_.size()) titles_[index] = title;
}

void SegmentedControl::setEnabled(bool enabled, size_t segment) {
    if (segment < segmentEnabled_.size()) segmentEnabled_[segment] = enabled;
}

bool SegmentedControl::isEnabledForSegmentAtIndex(size_t segment) const {
    // An index out of range counts as disabled, which is how selectSegment refuses it.
    return segment < segmentEnabled_.size() && segmentEnabled_[segment];
}

void SegmentedControl::setSelectedSegmentIndex(long index) {
    // An index out of range clears the selection. The enabled flag is not consulted, so code can
    // select a segment the user cannot.
    selected_ = (index >= 0 && index < static_cast<long>(titles_.size())) ? index : kNoSegment;
}

bool SegmentedControl::selectSegment(size_t index) {
    if (!acceptsTouches() || !isEnabledForSegmentAtIndex(index)) return false;
    // Tapping the selected segment counts as delivered but sends nothing.
    if (selected_ == static_cast<long>(index)) return true;
    auto keep = weak_from_this().lock();
    selected_ = static_cast<long>(index);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

// ---- ActivityIndicatorView ----

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{0, 0, style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0,
                style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0}),
      style_(style) {
    // It starts out stopped with hidesWhenStopped_ true, so it must start hidden too.
    setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While it spins only the flag changes; stopAnimating applies it later.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

// ---- PageControl ----

void PageControl::setNumberOfPages(long pages) {
    // A negative count becomes 0. Every subview is then removed, not just the dots, before the new
    // dots are added.
    pages_ = std::max(0L, pages);
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    const double dot = 7;
    const double gap = 9;
    // There is one gap fewer than dots: 3 pages take 3 * 7 + 2 * 9 = 39, so in a width of 100 the
    // first dot starts at 30.5.
    const double total = pages_ * dot + std::max(0L, pages_ - 1) * gap;
    double x = (frame().width() - total) / 2;
    for (long i = 0; i < pages_; ++i) {
        addSubview(std::make_shared<View>(Rect{x, (frame().height() - dot) / 2, dot, dot}));
        x += dot + gap;
    }
    // Moves to the last page left: page 4 of 5 becomes 2 when 3 remain. This bypasses the virtual
    // setCurrentPage, so a subclass is not told.
    if (current_ >= pages_) current_ = pages_ > 0 ? pages_ - 1 : 0;
    // The flag takes effect only here, so set it before the page count.
    if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void PageControl::setCurrentPage(long page) {
    // Without pages the upper bound would be -1, below the lower one, so that case is answered
    // separately.
    current_ = pages_ > 0 ? std::clamp(page, 0L, pages_ - 1) : 0;
}

bool PageControl::tapNext() {
    // Also covers a control without pages, as 0 + 1 >= 0.
    if (!acceptsTouches() || current_ + 1 >= pages_) return false;
    // A virtual call, so a subclass can redraw its dots before the actions run.
    setCurrentPage(current_ + 1);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

bool PageControl::tapPrevious() {
    if (!acceptsTouches() || current_ <= 0) return false;
    setCurrentPage(current_ - 1);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

// ---- DatePicker ----

DatePicker::DatePicker() : DatePicker(Rect{0, 0, 320, 216}) {}

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(Clock::currentTime()) {}

TimePoint DatePicker::clamp(TimePoint t) const {
    if (minimumDate_ && t < *minimumDate_) t = *minimumDate_;
    // Checked last, so the maximum wins if the two limits cross.
    if (maximumDate_ && t > *maximumDate_) t = *maximumDate_;
    return t;
}

void DatePicker::setDate(TimePoint date, bool) {
    date_ = clamp(date);
}

void DatePicker::setMinimumDate(std::optional<TimePoint> date) {
    minimumDate_ = date;
    // A date already chosen may now lie outside the limits, so it is held to them again.
    date_ = clamp(date_);
}

void DatePicker::setMaximumDate(std::optional<TimePoint> date) {
    maximumDate_ = date;
    date_ = clamp(date_);
}

bool DatePicker::chooseDate(TimePoint date) {
    if (!acceptsTouches()) return false;
    auto keep = weak_from_this().lock();
    // The event is sent even when the held date equals the old one.
    date_ = clamp(date);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

std::string DatePicker::displayText() const {
    switch (mode_) {
        case DatePickerMode::Date:
            return dates::format(date_, "yyyy-MM-dd");
        case DatePickerMode::Time:
        case DatePickerMode::CountDownTimer:
            return dates::format(date_, "HH:mm");
        default:
            return dates::format(date_, "yyyy-MM-dd HH:mm");
    }
}

// ---- what the screen shows ----

bool Switch::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    e.kind = ElementKind::Switch;
    e.detail = isOn() ? "on" : "off";
    e.selected = isOn();
    e.enabled = acceptsTouches();
    auto weak = screenwalk::weakOf(this);
    e.activate = [weak] {
        auto s = weak.lock();
        return s && s->tap();
    };
    reader.add(std::move(e));
    return true;
}

bool SegmentedControl::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    for (size_t i = 0; i < numberOfSegments(); ++i) {
        ScreenElement s = e;
        s.kind = ElementKind::Segment;
        s.text = titleForSegmentAtIndex(i);
        s.selected = selectedSegmentIndex() == static_cast<long>(i);
        s.enabled = acceptsTouches() && isEnabledForSegmentAtIndex(i);
        // Each closure keeps the index, not the title, so it acts on whichever segment is there
        // when activated; selectSegment checks the range again.
        auto weak = screenwalk::weakOf(this);
        s.activate = [weak, i] {
            auto c = weak.lock();
            return c && c->selectSegment(i);
        };
        reader.add(std::move(s));
    }
    return true;
}

bool Slider::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    e.kind = ElementKind::Slider;
    // std::to_string writes six decimals, so 0.5 reads "0.500000".
    e.detail = std::to_string(value());
    reader.add(std::move(e));
    return true;
}

bool DatePicker::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    e.kind = ElementKind::DatePicker;
    e.text = displayText();
    auto weak = screenwalk::weakOf(this);
    e.fill = [weak](const std::string& text) {
        auto p = weak.lock();
        if (!p) return false;
        // The longer pattern is tried first, then the date alone. Text that fits neither answers
        // false, and a parsed date still passes chooseDate's touch check and limits.
        auto t = dates::parse(text, "yyyy-MM-dd HH:mm");
        if (!t) t = dates::parse(text, "yyyy-MM-dd");
        return t && p->chooseDate(*t);
    };
    reader.add(std::move(e));
    return true;
}

bool PageControl::describeOnScreen(ScreenReader& /*reader*/, const ScreenElement& /*base*/) {
    return true;
}

bool ActivityIndicatorView::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    // A stopped indicator adds no element, even one left visible because hidesWhenStopped_ is
    // false.
    if (isAnimating()) {
        e.kind = ElementKind::Activity;
        reader.add(std::move(e));
    }
    return true;
}

}  // namespace platform::ui
