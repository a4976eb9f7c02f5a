/*
 * Shows an image, loads one by address and keeps the state of a frame animation. setImage and
 * setImageWithURL both go through cancelImageLoad, whose generation count marks late load results
 * as stale; animationRun_ does the same for the timer that ends an animation. Both callbacks hold
 * the view by WeakRef, so it may be destroyed before they run. describeOnScreen adds an element
 * only when the view has a tap recogniser.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Detail.h"
#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"

namespace platform::ui {

ImageView::ImageView(media::ImagePtr image) : image_(std::move(image)) {
    if (image_) setFrame({0, 0, image_->width(), image_->height()});
}

ImageView::~ImageView() {
    if (ticket_) ticket_->cancel();
}

void ImageView::setImage(media::ImagePtr image) {
    cancelImageLoad();
    imageUrl_.clear();
    image_ = std::move(image);
}

void ImageView::cancelImageLoad() {
    // A load callback that still arrives after the cancel holds the old number and does nothing.
    ++loadGeneration_;
    if (ticket_) ticket_->cancel();
    ticket_.reset();
}

void ImageView::setImageWithURL(const std::string& url, media::ImagePtr placeholder,
                                ImageLoadCompletion completed) {
    setImageWithURL(url, std::move(placeholder), media::ImageLoader::shared(),
                    std::move(completed));
}

void ImageView::setImageWithURL(const std::string& url, media::ImagePtr placeholder,
                                media::ImageLoader& loader, ImageLoadCompletion completed) {
    cancelImageLoad();
    imageUrl_ = url;
    image_ = std::move(placeholder);
    const uint64_t generation = loadGeneration_;
    WeakRef<ImageView> self(this);
    auto ticket = loader.load(url, [self, generation, completed = std::move(completed)](
                                       const media::ImageLoadResult& result) {
        ImageView* v = self.get();
        // A view reused for another address since then keeps what it shows now.
        if (!v || v->loadGeneration_ != generation) return;
        v->ticket_.reset();
        // A result without an image leaves the placeholder on show, and completed still hears of
        // it.
        if (result.image) v->image_ = result.image;
        if (completed) completed(result);
    });
    // After a memory hit (completed already) the ticket has nothing left to withdraw; keeping it
    // does no harm.
    if (loadGeneration_ == generation) ticket_ = std::move(ticket);
}

void ImageView::startAnimating() {
    if (animationImages_.empty()) return;
    animating_ = true;
    const uint64_t run = ++animationRun_;
    // With a repeat count of 0 or less no end is scheduled, and the view counts as animating until
    // stopAnimating.
    if (animationRepeatCount_ > 0) {
        // With no duration set, each image gets 1/30 second: 15 images repeated twice end after
        // 0.5 * 2 = 1 second.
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

// ---- what the screen shows ----

bool ImageView::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    if (auto* tap = screenwalk::recognizerOf<TapGestureRecognizer>(*this)) {
        e.kind = ElementKind::Image;
        auto img = currentImage();
        e.text = "[" + (img ? img->name() : std::string("image")) + "]";
        // The element may outlive the recogniser, so it is held weakly; activating it once the
        // recogniser is gone answers false.
        auto weak = std::weak_ptr<GestureRecognizer>(tap->weak_from_this());
        e.activate = [weak] {
            auto g = std::dynamic_pointer_cast<TapGestureRecognizer>(weak.lock());
            return g && g->tap();
        };
        reader.add(std::move(e));
    }
    return false;
}

}  // namespace platform::ui
