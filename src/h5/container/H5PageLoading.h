#pragma once

#include <functional>
#include <string>

#include "platform/ui/Layer.h"

// What the web screens share in loading their page: the client marker, the escaping of the
// address, the pulsing picture while it loads and the one-second wait before a failure shows.
class H5PageLoading {
  public:
    H5PageLoading() = delete;

    static inline const std::string kClientMarker = "_c_=app-ios";
    static inline const std::string kLoadingImage = "bg_placeholder_loading";
    static inline const std::string kLoadFailImage = "bg_placeholder_load_fail";
    static inline const std::string kLoadingAnimationKey = "animateImage";
    static constexpr double kLoadTimeoutSeconds = 60;

    // The address with "?" or "&" and the client marker appended.
    static std::string withClientMarker(const std::string& address);
    // The address escaped for loading: characters illegal in an address become UTF-8 escapes;
    // the fragment keeps its "#". "" when the text is not UTF-8.
    static std::string loadableAddress(const std::string& address);
    // The loading picture's pulse: 2 s repeated 1000 times, scale 1.0 to 0.6 and opacity 1.0 to
    // 0.2, each 1 s and reversing.
    static platform::ui::Animation loadingAnimation();
    // Runs `failed` on the main thread one second later, from a background queue.
    static void afterFailure(std::function<void()> failed);
};
