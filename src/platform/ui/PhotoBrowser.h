#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// One photo of the browser: an address (web or file) or an image at hand.
struct Photo {
    std::string url;
    bool isFileURL = false;
    media::ImagePtr image;
    std::string caption;

    static Photo withURL(std::string url) { return {std::move(url), false, nullptr, ""}; }
    static Photo withFileURL(std::string path) { return {std::move(path), true, nullptr, ""}; }
    static Photo withImage(media::ImagePtr image) { return {"", false, std::move(image), ""}; }
};

// The full-screen photo browser, presented like any controller. Its view shows "i / n" and the
// current photo's address, with a "完成" button that dismisses it.
class PhotoBrowser : public ViewController {
  public:
    explicit PhotoBrowser(std::vector<Photo> photos = {});

    const std::vector<Photo>& photos() const { return photos_; }
    void setPhotos(std::vector<Photo> photos);
    size_t currentIndex() const { return current_; }
    // Held within the photos.
    void setCurrentPhotoIndex(size_t index);
    const Photo* currentPhoto() const;
    bool showNextPhoto();
    bool showPreviousPhoto();

    void loadView() override;

  private:
    void refresh();
    void done(Control*);

    std::vector<Photo> photos_;
    size_t current_ = 0;
    std::shared_ptr<Label> counter_;
    std::shared_ptr<Label> caption_;
    std::shared_ptr<Button> doneButton_;
};

}  // namespace platform::ui
