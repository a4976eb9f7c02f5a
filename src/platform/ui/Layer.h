#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"

namespace platform::ui {

// A layer animation as the platform describes one (basic, keyframe or group). Nothing is drawn:
// the layer keeps it under its key for its active time on the clock.
struct Animation {
    static constexpr float kRepeatForever = std::numeric_limits<float>::infinity();

    std::string keyPath;
    double duration = 0.25;
    float repeatCount = 0;
    bool autoreverses = false;
    double beginTime = 0;
    bool removedOnCompletion = true;
    std::string timingFunction;  // "easeInEaseOut", "linear", ...
    Value fromValue;
    Value toValue;
    Value byValue;
    std::vector<Value> values;          // keyframe animation
    std::vector<Animation> animations;  // group

    static Animation basic(std::string keyPath) {
        Animation a;
        a.keyPath = std::move(keyPath);
        return a;
    }
    static Animation keyframe(std::string keyPath, std::vector<Value> values) {
        Animation a;
        a.keyPath = std::move(keyPath);
        a.values = std::move(values);
        return a;
    }
    static Animation group(std::vector<Animation> animations, double duration) {
        Animation a;
        a.animations = std::move(animations);
        a.duration = duration;
        return a;
    }
    // Time from start to end: the duration, times the repeats, twice when it reverses.
    double activeDuration() const;
};

// The layer behind a view: border, corner radius, opacity, masking, sublayers and keyed
// animations. A finished animation that is removed on completion goes away on the clock.
class Layer : public Object, public std::enable_shared_from_this<Layer> {
  public:
    Layer() = default;

    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    const std::optional<Color>& borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> c) { borderColor_ = c; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) { masksToBounds_ = m; }
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c) { backgroundColor_ = c; }
    const std::optional<Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; }
    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& f) { frame_ = f; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const media::ImagePtr& contents() const { return contents_; }
    void setContents(media::ImagePtr image) { contents_ = std::move(image); }

    void addSublayer(const std::shared_ptr<Layer>& layer);
    // At `index` of the sublayers (0 the lowest; past the end on top).
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    // Just below `sibling`; the lowest when `sibling` is not a sublayer of this layer.
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_.get(); }

    // Adds (or replaces) the animation under `key`.
    void addAnimation(const Animation& animation, const std::string& key);
    // The running animation under `key`, nullptr when none.
    const Animation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // Every animation ever added, in order, with its key (tests look back at finished ones).
    const std::vector<std::pair<std::string, Animation>>& animationHistory() const {
        return history_;
    }

  private:
    struct Running {
        std::string key;
        Animation animation;
        uint64_t serial = 0;
    };

    double borderWidth_ = 0;
    std::optional<Color> borderColor_;
    double cornerRadius_ = 0;
    double opacity_ = 1;
    bool masksToBounds_ = false;
    std::optional<Color> backgroundColor_;
    std::optional<Color> shadowColor_;
    double shadowOpacity_ = 0;
    Rect frame_;
    std::string name_;
    media::ImagePtr contents_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    WeakRef<Layer> superlayer_;
    std::vector<Running> running_;
    std::vector<std::pair<std::string, Animation>> history_;
    uint64_t nextSerial_ = 1;
};

}  // namespace platform::ui
