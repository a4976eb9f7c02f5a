#include "platform/ui/ImageView.h"

#include "platform/ui/Detail.h"

namespace platform::ui {

ImageView::ImageView(media::ImagePtr image) : image_(std::move(image)) {
    if (image_) setFrame({0, 0, image_->width(), image_->height()});
}

void ImageView::startAnimating() {
    if (animationImages_.empty()) return;
    animating_ = true;
    const uint64_t run = ++animationRun_;
    if (animationRepeatCount_ > 0) {
        const double duration = animationDuration_ > 0
                                    ? animationDuration_
                                    : static_cast<double>(animationImages_.size()) / 30.0;
        WeakRef<ImageView> self(this);
        detail::afterSeconds(duration * animationRepeatCount_, [self, run] {
            if (ImageView* v = self.get(); v && v->animationRun_ == run) v->animating_ = false;
        });
    }
}

void ImageView::stopAnimating() {
    animating_ = false;
    ++animationRun_;
}

Size ImageView::sizeThatFits(Size size) const {
    if (auto img = currentImage()) return {img->width(), img->height()};
    return size;
}

}  // namespace platform::ui
