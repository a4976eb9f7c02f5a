#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/media/Image.h"
#include "platform/ui/Control.h"

namespace platform::ui {

// An on/off switch. From code: no event; the user's toggle sends value-changed.
class Switch : public Control {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    Switch() : Control(Rect{0, 0, 51, 31}) {}
    explicit Switch(const Rect& frame) : Control(frame) {}
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    const std::optional<Color>& onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color) { onTint_ = color; }
    bool tap() override;

  private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

class Slider : public Control {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    Slider() = default;
    explicit Slider(const Rect& frame) : Control(frame) {}
    float value() const { return value_; }
    // Clamped to the minimum and maximum.
    void setValue(float value, bool animated = false);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    // The user moves the thumb to `value`: value-changed.
    bool slideTo(float value);

  private:
    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool continuous_ = true;
};

class SegmentedControl : public Control {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    static constexpr long kNoSegment = -1;

    SegmentedControl() = default;
    explicit SegmentedControl(std::vector<std::string> titles);

    size_t numberOfSegments() const { return titles_.size(); }
    void insertSegmentWithTitle(const std::string& title, size_t index, bool animated = false);
    void removeAllSegments();
    std::string titleForSegmentAtIndex(size_t index) const;
    void setTitle(const std::string& title, size_t index);
    using Control::setEnabled;  // the whole control, beside one segment
    void setEnabled(bool enabled, size_t segment);
    bool isEnabledForSegmentAtIndex(size_t segment) const;
    long selectedSegmentIndex() const { return selected_; }
    // From code: no event.
    void setSelectedSegmentIndex(long index);
    // The user taps a segment: value-changed when the selection changes.
    bool selectSegment(size_t index);

  private:
    std::vector<std::string> titles_;
    std::vector<bool> segmentEnabled_;
    long selected_ = kNoSegment;
};

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    explicit ActivityIndicatorView(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s) { style_ = s; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    const std::optional<Color>& color() const { return color_; }
    void setColor(std::optional<Color> color) { color_ = color; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

  private:
    ActivityIndicatorViewStyle style_;
    bool hidesWhenStopped_ = true;
    std::optional<Color> color_;
    bool animating_ = false;
};

// Page dots: one subview per page, rebuilt when the number of pages changes (subclasses redraw
// the dots in setCurrentPage).
class PageControl : public Control {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    PageControl() = default;
    explicit PageControl(const Rect& frame) : Control(frame) {}
    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long pages);
    long currentPage() const { return current_; }
    virtual void setCurrentPage(long page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides) { hidesForSinglePage_ = hides; }
    const std::optional<Color>& pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(std::optional<Color> c) { tint_ = c; }
    const std::optional<Color>& currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c) { currentTint_ = c; }
    // The user taps beside the current dot: the page moves by one and value-changed is sent.
    bool tapNext();
    bool tapPrevious();

  private:
    long pages_ = 0;
    long current_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<Color> tint_;
    std::optional<Color> currentTint_;
};

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// A date wheel. The date is held between the minimum and maximum dates.
class DatePicker : public Control {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    DatePicker();
    explicit DatePicker(const Rect& frame);
    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode mode) { mode_ = mode; }
    TimePoint date() const { return date_; }
    // From code: no event.
    void setDate(TimePoint date, bool animated = false);
    const std::optional<TimePoint>& minimumDate() const { return minimumDate_; }
    void setMinimumDate(std::optional<TimePoint> date);
    const std::optional<TimePoint>& maximumDate() const { return maximumDate_; }
    void setMaximumDate(std::optional<TimePoint> date);
    const std::string& locale() const { return locale_; }
    void setLocale(std::string locale) { locale_ = std::move(locale); }
    int minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int minutes) { minuteInterval_ = minutes; }
    // The user turns the wheel to `date` (held between the limits): value-changed.
    bool chooseDate(TimePoint date);
    // The date as the wheel shows it ("yyyy-MM-dd HH:mm", "yyyy-MM-dd" or "HH:mm", local time).
    std::string displayText() const;

  private:
    TimePoint clamp(TimePoint t) const;

    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    TimePoint date_;
    std::optional<TimePoint> minimumDate_;
    std::optional<TimePoint> maximumDate_;
    std::string locale_;
    int minuteInterval_ = 1;
};

}  // namespace platform::ui
