/*
 * Hands an address with an accepted prefix to the image view; otherwise the view is left
 * untouched.
 */
#include "messaging/screens/ReceivedPicture.h"

#include "platform/ui/ImageView.h"

void ReceivedPicture::show(const std::shared_ptr<platform::ui::ImageView>& view,
                           const std::string& address) {
    if (!view) return;
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) return;
    view->setImageWithURL(address, nullptr);
}
