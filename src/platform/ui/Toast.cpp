/*
 * Shows short messages that are sized to their text and go away after a delay. show builds and
 * places a toast and enters it in two process-wide lists: one owns the toasts now showing, the
 * other keeps a record of each until reset. hide serves both the timer and callers who want the
 * toast gone sooner.
 */
#include "platform/ui/Toast.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Detail.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
std::vector<ToastRecord>& records() {
    static std::vector<ToastRecord> list;
    return list;
}
std::vector<std::shared_ptr<Toast>>& showing() {
    static std::vector<std::shared_ptr<Toast>> list;
    return list;
}
}  // namespace

Toast::Toast(const std::string& text, double duration, ToastPosition position)
    : label_(std::make_shared<Label>()), position_(position), duration_(duration) {
    label_->setText(text);
    label_->setFont(Font::systemFontOfSize(16));
    label_->setTextColor(Color::whiteColor());
    label_->setNumberOfLines(0);
    label_->setTextAlignment(TextAlignment::Center);
    setBackgroundColor(Color::blackColor().withAlpha(0.8));
    layer().setCornerRadius(10);
    addSubview(label_);
}

std::shared_ptr<Toast> Toast::show(const std::string& text, double duration, ToastPosition position,
                                   const std::shared_ptr<View>& inView) {
    auto toast = std::make_shared<Toast>(text, duration, position);
    std::shared_ptr<View> host = inView;
    if (!host) host = Application::shared().keyWindow();
    const Rect area = host ? host->bounds() : Screen::mainScreen().bounds();
    // The box takes at most four fifths of the area, with 10 of padding on each side: an area 300
    // wide allows a box of 240 and text of 220.
    const double maxWidth = area.width() * 0.8;
    const Size textSize = TextMetrics::sizeOfText(text, toast->label_->font(), {maxWidth - 20, 0});
    const double w = std::ceil(textSize.width) + 20;
    const double h = std::ceil(textSize.height) + 20;
    double y = (area.height() - h) / 2;
    if (position == ToastPosition::Top) y = 10;
    if (position == ToastPosition::Bottom) y = area.height() - h - 10;
    toast->setFrame({area.x() + (area.width() - w) / 2, area.y() + y, w, h});
    toast->label_->setFrame({10, 10, w - 20, h - 20});
    if (host) host->addSubview(toast);
    toast->showing_ = true;
    showing().push_back(toast);
    records().push_back({text, position, duration, Clock::currentTime()});
    std::weak_ptr<Toast> weak = toast;
    // The timer holds the toast weakly, so one already hidden and released is not kept alive until
    // it fires.
    detail::afterSeconds(duration, [weak] {
        if (auto t = weak.lock()) t->hide();
    });
    return toast;
}

void Toast::hide() {
    if (!showing_) return;
    showing_ = false;
    // Keeps the toast alive while its superview and the list let go of it, and is the value to
    // erase.
    auto keep = std::static_pointer_cast<Toast>(shared_from_this());
    removeFromSuperview();
    auto& list = showing();
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
}

const std::vector<ToastRecord>& Toast::history() {
    return records();
}

std::vector<std::shared_ptr<Toast>> Toast::visibleToasts() {
    return showing();
}

void Toast::reset() {
    // The list is emptied before the toasts are removed, and clearing showing_ makes a hide from a
    // pending timer return at once.
    auto list = std::move(showing());
    showing().clear();
    for (auto& t : list) {
        t->showing_ = false;
        t->removeFromSuperview();
    }
    records().clear();
}

}  // namespace platform::ui
