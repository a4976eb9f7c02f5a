#pragma once

#include <memory>
#include <string>

namespace platform::ui {
class ImageView;
}

// Shows a received picture, given by its address, in an image view: the one place the
// conversation screens load pictures from the service (to be served by the image loader with its
// cache). The view stays empty while the picture comes, and when it cannot be had.
class ReceivedPicture {
  public:
    // Only http and https addresses are fetched; at most this many bytes.
    static constexpr size_t kMaxBytes = 10 * 1024 * 1024;
    static constexpr int kTimeoutSeconds = 30;

    static void show(const std::shared_ptr<platform::ui::ImageView>& view,
                     const std::string& address);
};
