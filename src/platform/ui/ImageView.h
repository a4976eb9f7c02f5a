#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Shows an image (nothing is drawn). An animation over `animationImages` runs until stopped, or
// for its repeat count × duration on the clock. An image can come from an address through the
// image loader; the view shows only the image of the address it was last given.
class ImageView : public View {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    using ImageLoadCompletion = std::function<void(const media::ImageLoadResult&)>;

    ImageView() = default;
    explicit ImageView(media::ImagePtr image);
    explicit ImageView(const Rect& frame) : View(frame) {}
    ~ImageView() override;

    const media::ImagePtr& image() const { return image_; }
    // Also withdraws a load by address under way.
    void setImage(media::ImagePtr image);

    // Shows `placeholder` (nullptr: no image) until the image at `url` has loaded, then that
    // image; a failed load leaves the placeholder. A later address or image replaces this load:
    // its image never reaches the view and `completed` does not run. `completed` runs on the main
    // loop after the image is set (at once for a memory hit).
    void setImageWithURL(const std::string& url, media::ImagePtr placeholder,
                         ImageLoadCompletion completed = nullptr);
    // The same through another loader than the shared one.
    void setImageWithURL(const std::string& url, media::ImagePtr placeholder,
                         media::ImageLoader& loader, ImageLoadCompletion completed = nullptr);
    void cancelImageLoad();
    // The address of the image shown or being loaded; "" when the image was set directly.
    const std::string& imageURL() const { return imageUrl_; }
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
    std::string imageUrl_;
    std::shared_ptr<media::ImageLoadTicket> ticket_;
    uint64_t loadGeneration_ = 0;
    media::ImagePtr highlightedImage_;
    bool highlighted_ = false;
    std::vector<media::ImagePtr> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
    uint64_t animationRun_ = 0;
};

}  // namespace platform::ui
