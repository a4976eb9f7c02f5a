#include "messaging/screens/ReceivedPicture.h"

#include <chrono>

#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ImageView.h"

void ReceivedPicture::show(const std::shared_ptr<platform::ui::ImageView>& view,
                           const std::string& address) {
    if (!view) return;
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) return;
    auto request = platform::net::Request::get(address);
    request.timeout = std::chrono::seconds(kTimeoutSeconds);
    request.maxBodyBytes = kMaxBytes;
    request.maxBodySetting.clear();
    std::weak_ptr<platform::ui::ImageView> weak = view;
    platform::net::HttpClient::shared().send(
        std::move(request), [weak](const platform::net::Response& response) {
            auto target = weak.lock();
            if (!target || !response.succeeded() || response.statusCode != 200) return;
            if (auto image = platform::media::Image::fromData(response.body)) {
                target->setImage(image);
            }
        });
}
