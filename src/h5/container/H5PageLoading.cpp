/*
 * Prepares addresses for loading and supplies the animation and the delay that go with a page
 * load; the functions are independent of each other and keep no state.
 */
#include "h5/container/H5PageLoading.h"

#include <chrono>
#include <utility>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Text.h"

using platform::ui::Animation;

std::string H5PageLoading::withClientMarker(const std::string& address) {
    return address + (address.find('?') == std::string::npos ? "?" : "&") + kClientMarker;
}

std::string H5PageLoading::loadableAddress(const std::string& address) {
    // The split is at the first "#", so that this one is not put through the escaping: "p?x=1#top"
    // is escaped as "p?x=1" and "top" and joined again.
    const size_t hash = address.find('#');
    const auto head = platform::text::escapeAddress(address.substr(0, hash));
    if (!head) return std::string();
    if (hash == std::string::npos) return *head;
    const auto fragment = platform::text::escapeAddress(address.substr(hash + 1));
    return fragment ? *head + "#" + *fragment : *head;
}

Animation H5PageLoading::loadingAnimation() {
    auto scale = Animation::basic("transform.scale");
    scale.fromValue = 1.0;
    scale.toValue = 0.6;
    auto opacity = Animation::basic("opacity");
    opacity.fromValue = 1.0;
    opacity.toValue = 0.2;
    // Each part runs 1 s forward and 1 s back, which fills the group's 2 s exactly; change one
    // duration and the pulse is cut short or pauses.
    for (Animation* part : {&scale, &opacity}) {
        part->duration = 1;
        part->autoreverses = true;
    }
    Animation group;
    group.duration = 2;
    group.repeatCount = 1000;
    group.animations = {scale, opacity};
    return group;
}

void H5PageLoading::afterFailure(std::function<void()> failed) {
    platform::dispatchAfter(
        std::chrono::seconds(1), platform::globalQueue(),
        [failed = std::move(failed)]() mutable { platform::dispatchMainAsync(std::move(failed)); });
}
