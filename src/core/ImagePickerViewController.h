#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace platform::media {
class ImagePickerController;
}

// The screen of the system's image picker: the media layer's picker has no screen of its own,
// so this one carries it while it is presented. The picker's delegate dismisses it, through
// hosting(picker) or its own presenting screen.
class ImagePickerViewController : public platform::ui::ViewController {
  public:
    // The screen for `picker`, with the picker's presentation style (the platform's numbers).
    static std::shared_ptr<ImagePickerViewController> create(
        std::shared_ptr<platform::media::ImagePickerController> picker);

    const std::shared_ptr<platform::media::ImagePickerController>& picker() const {
        return picker_;
    }

    // The screen that carries `picker` while it is alive; nullptr when none does.
    static std::shared_ptr<ImagePickerViewController> hosting(
        const platform::media::ImagePickerController& picker);

  private:
    explicit ImagePickerViewController(
        std::shared_ptr<platform::media::ImagePickerController> picker);

    std::shared_ptr<platform::media::ImagePickerController> picker_;
};
