#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace platform::ui {

class ScreenReader;
struct ScreenElement;
class ViewController;
class Window;
class GestureRecognizer;

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

// The platform's animation curves, with their numbers (the keyboard reports curve 7).
enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

struct AnimationOptions {
    int curve = static_cast<int>(AnimationCurve::EaseInOut);
    bool beginFromCurrentState = false;
    bool allowUserInteraction = false;

    static AnimationOptions withCurve(int curve) {
        AnimationOptions o;
        o.curve = curve;
        return o;
    }
    static AnimationOptions withCurve(AnimationCurve curve) {
        return withCurve(static_cast<int>(curve));
    }
};

// One view animation as it was asked for. Its changes were made at once; its completion runs
// when its delay and duration have passed on the clock.
struct ViewAnimationRecord {
    double duration = 0;
    double delay = 0;
    AnimationOptions options;
    TimePoint startedAt;
    bool finished = false;
    uint64_t serial = 0;
};

// A rectangle of the screen with its subviews. Views are shared objects: a view owns its
// subviews; its superview, its controller and its targets are references that do not own.
// Nothing is drawn; tests and the console look at the tree.
class View : public Responder, public std::enable_shared_from_this<View> {
  public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    // ---- geometry ----
    const Rect& frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBounds(const Rect& bounds);
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point center);
    // Kept, not applied to the frame.
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t) { transform_ = t; }

    // ---- appearance ----
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha) { layer_->setOpacity(alpha); }
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> color);
    const std::optional<Color>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color) { tintColor_ = color; }
    Layer& layer() { return *layer_; }
    const Layer& layer() const { return *layer_; }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    // ---- hierarchy ----
    View* superview() const { return superview_.get(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds on top (moves to the top when already a subview).
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    // Depth first, this view first.
    std::shared_ptr<View> viewWithTag(long tag);
    template <class T>
    std::shared_ptr<T> viewWithTag(long tag) {
        return std::dynamic_pointer_cast<T>(viewWithTag(tag));
    }
    bool isDescendantOfView(const View* view) const;
    // The window above it, nullptr when it is not in one.
    Window* window() const;
    // The controller whose root view this is.
    ViewController* owningViewController() const;
    // The controller of the nearest view above (or this one) that is a controller's root view.
    ViewController* enclosingViewController() const;

    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // ---- gestures ----
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestures_;
    }

    // ---- layout ----
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    // Lays out this view when it needs it, then its subviews.
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    // Nothing is drawn, but a view that draws itself gets drawRect(bounds) at the next layout
    // pass after setNeedsDisplay, so its drawing decisions can be looked at.
    void setNeedsDisplay();
    virtual void drawRect(const Rect& /*rect*/) {}
    bool needsDisplay() const { return needsDisplay_; }
    // The size that fits its content within `size`; a plain view keeps its own size.
    virtual Size sizeThatFits(Size size) const;

    // Adds what the view itself shows, and what a user can do to it, to a reading of the screen
    // (`base` carries its tag, row and view); returns true when its subviews need no reading.
    // Views that show nothing of their own add nothing.
    virtual bool describeOnScreen(ScreenReader& reader, const ScreenElement& base);
    void sizeToFit();

    // ---- coordinates (transforms are not applied) ----
    // `view` nullptr means the window (screen) coordinates.
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;

    // ---- responder ----
    Responder* nextResponder() const override;
    // Makes the first responder inside this view resign; answers whether it did.
    bool endEditing(bool force);

    // Not hidden, not transparent, and the same for every view above it.
    bool isVisibleInHierarchy() const;

    // ---- animations ----
    static void animateWithDuration(double duration, const std::function<void()>& animations,
                                    std::function<void(bool)> completion = nullptr);
    static void animateWithDuration(double duration, double delay, AnimationOptions options,
                                    const std::function<void()>& animations,
                                    std::function<void(bool)> completion = nullptr);
    // The older block-less form: begin, set duration and curve, make changes, commit.
    static void beginAnimations(const std::string& animationId = "");
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(int curve);
    static void setAnimationBeginsFromCurrentState(bool fromCurrentState);
    static void commitAnimations();
    static const std::vector<ViewAnimationRecord>& animationLog();
    static void clearAnimationLog();

  private:
    friend class ViewController;
    void setOwningViewController(ViewController* controller);
    static void scheduleLayoutPass();

    Rect frame_;
    Point boundsOrigin_;
    AffineTransform transform_;
    long tag_ = 0;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    std::shared_ptr<Layer> layer_;
    bool userInteractionEnabled_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    unsigned autoresizingMask_ = 0;
    bool opaque_ = true;
    WeakRef<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    WeakRef<Responder> owner_;  // the ViewController whose root view this is
    bool needsLayout_ = true;
    bool needsDisplay_ = false;
};

}  // namespace platform::ui
