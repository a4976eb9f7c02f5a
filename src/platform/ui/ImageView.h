#pragma once

#include <memory>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Shows an image (nothing is drawn). An animation over `animationImages` runs until stopped, or
// for its repeat count × duration on the clock.
class ImageView : public View {
  public:
    ImageView() = default;
    explicit ImageView(media::ImagePtr image);
    explicit ImageView(const Rect& frame) : View(frame) {}

    const media::ImagePtr& image() const { return image_; }
    void setImage(media::ImagePtr image) { image_ = std::move(image); }
    const media::ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(media::ImagePtr image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // The image shown now: the highlighted one while highlighted (when set).
    media::ImagePtr currentImage() const {
        return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    }

    const std::vector<media::ImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<media::ImagePtr> images) {
        animationImages_ = std::move(images);
    }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int n) { animationRepeatCount_ = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    // The image's size.
    Size sizeThatFits(Size size) const override;

  private:
    media::ImagePtr image_;
    media::ImagePtr highlightedImage_;
    bool highlighted_ = false;
    std::vector<media::ImagePtr> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
    uint64_t animationRun_ = 0;
};

}  // namespace platform::ui
