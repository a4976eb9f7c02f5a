/*
 * Keeps a tree of layers and the animations running on them. A parent owns its sublayers through
 * shared pointers while a child refers back weakly, and the insert methods detach a layer from its
 * old parent first, so it sits in one list at a time. Animations are held by key, and finite ones
 * marked for removal are taken out by a delayed callback.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Dispatch.h"
#include "platform/ui/Detail.h"

namespace platform::ui {

double Animation::activeDuration() const {
    double base = duration;
    if (!animations.empty() && duration <= 0) {
        // A group without a duration of its own lasts until its latest child ends: children ending
        // at 0.5 and 0.8 give 0.8.
        for (const auto& a : animations) base = std::max(base, a.beginTime + a.activeDuration());
    }
    if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
    const double repeats = repeatCount > 0 ? repeatCount : 1;
    // A duration of 0.25 repeated 3 times with autoreverse gives 1.5. A repeat count of 0 or less
    // counts as one run.
    return base * repeats * (autoreverses ? 2 : 1);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    sublayers_.push_back(layer);
    layer->superlayer_.reset(this);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    // The index applies to the list after the layer has been taken out: moving A to 2 in [A, B, C]
    // gives [B, C, A].
    sublayers_.insert(
        sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())),
        layer);
    layer->superlayer_.reset(this);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer || layer.get() == this || layer.get() == sibling) return;
    // Detached before the search so that the sibling's index is still right at insertion: putting
    // A below C in [A, B, C] searches [B, C] and gives [B, A, C].
    layer->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const std::shared_ptr<Layer>& l) { return l.get() == sibling; });
    const size_t index = it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin());
    insertSublayer(layer, index);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_.get();
    // Cleared before the erase, which may drop the last reference and destroy this layer; no
    // member is touched afterwards.
    superlayer_.reset();
    if (!parent) return;
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::shared_ptr<Layer>& l) { return l.get() == this; }),
               list.end());
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
    history_.emplace_back(key, animation);
    removeAnimationForKey(key);
    // The callback removes by serial, not by key, so the timer of a replaced animation cannot end
    // its successor under the same key.
    const uint64_t serial = nextSerial_++;
    running_.push_back({key, animation, serial});
    const double total = animation.beginTime + animation.activeDuration();
    if (!animation.removedOnCompletion || std::isinf(total)) return;
    WeakRef<Layer> self(this);
    detail::afterSeconds(total, [self, serial] {
        Layer* layer = self.get();
        if (!layer) return;
        auto& list = layer->running_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [serial](const Running& r) { return r.serial == serial; }),
                   list.end());
    });
}

const Animation* Layer::animationForKey(const std::string& key) const {
    for (const auto& r : running_) {
        // The pointer leads into running_, so it must not be kept across adding, removing or
        // expiry of an animation.
        if (r.key == key) return &r.animation;
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& r : running_) keys.push_back(r.key);
    return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [&](const Running& r) { return r.key == key; }),
                   running_.end());
}

void Layer::removeAllAnimations() {
    running_.clear();
}

}  // namespace platform::ui
