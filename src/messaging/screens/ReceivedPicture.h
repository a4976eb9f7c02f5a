#pragma once

#include <memory>
#include <string>

namespace platform::ui {
class ImageView;
}

// Shows a received picture, given by its address, in an image view: the one place the
// conversation screens load pictures from the service. Pictures come through the shared image
// loader, so a cell built again for the same message is served from its cache instead of the
// network. The view stays empty while the picture comes, and when it cannot be had.
class ReceivedPicture {
  public:
    // Only http and https addresses are fetched, within the loader's byte cap.
    static void show(const std::shared_ptr<platform::ui::ImageView>& view,
                     const std::string& address);
};
