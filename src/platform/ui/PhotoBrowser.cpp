/*
 * Shows a list of photos one at a time as text, with a counter on top and a caption at the bottom,
 * on black. Each move goes through setCurrentPhotoIndex, which clamps the index and calls refresh
 * to rewrite the labels. The labels exist only after loadView, so photos and index can be set
 * before that.
 */
#include "platform/ui/PhotoBrowser.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace platform::ui {

PhotoBrowser::PhotoBrowser(std::vector<Photo> photos) : photos_(std::move(photos)) {}

void PhotoBrowser::setPhotos(std::vector<Photo> photos) {
    photos_ = std::move(photos);
    // Setting the same index again clamps it to the new list: index 4 with 2 new photos becomes 1.
    setCurrentPhotoIndex(current_);
}

void PhotoBrowser::setCurrentPhotoIndex(size_t index) {
    // The empty case is split off because size() - 1 would wrap around to a huge index.
    current_ = photos_.empty() ? 0 : std::min(index, photos_.size() - 1);
    refresh();
}

const Photo* PhotoBrowser::currentPhoto() const {
    return current_ < photos_.size() ? &photos_[current_] : nullptr;
}

bool PhotoBrowser::showNextPhoto() {
    if (current_ + 1 >= photos_.size()) return false;
    setCurrentPhotoIndex(current_ + 1);
    return true;
}

bool PhotoBrowser::showPreviousPhoto() {
    if (current_ == 0) return false;
    setCurrentPhotoIndex(current_ - 1);
    return true;
}

void PhotoBrowser::loadView() {
    const Rect b = Screen::mainScreen().bounds();
    auto v = std::make_shared<View>(b);
    v->setBackgroundColor(Color::blackColor());
    doneButton_ = std::make_shared<Button>(Rect{b.width() - 70, 20, 60, 44});
    doneButton_->setTitle("完成");
    doneButton_->addTarget(this, &PhotoBrowser::done, ControlEvent::TouchUpInside);
    counter_ = std::make_shared<Label>(Rect{70, 20, b.width() - 140, 44});
    counter_->setTextColor(Color::whiteColor());
    counter_->setTextAlignment(TextAlignment::Center);
    caption_ = std::make_shared<Label>(Rect{10, b.height() - 60, b.width() - 20, 50});
    caption_->setTextColor(Color::whiteColor());
    caption_->setNumberOfLines(2);
    v->addSubview(counter_);
    v->addSubview(doneButton_);
    v->addSubview(caption_);
    setView(v);
    refresh();
}

void PhotoBrowser::refresh() {
    // Nothing to write to before loadView, which calls refresh itself once the labels exist.
    if (!counter_) return;
    const Photo* p = currentPhoto();
    counter_->setText(photos_.empty()
                          ? std::string()
                          : std::to_string(current_ + 1) + " / " + std::to_string(photos_.size()));
    std::string caption;
    // The first of caption, address and image name that is there wins.
    if (p)
        caption = !p->caption.empty() ? p->caption
                  : !p->url.empty()   ? p->url
                  : p->image          ? p->image->name()
                                      : std::string();
    caption_->setText(caption);
}

void PhotoBrowser::done(Control*) {
    dismissViewController(true);
}

}  // namespace platform::ui
