#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"
#include "platform/ui/TargetAction.h"

namespace platform::ui {

class View;
class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizerDelegate : public virtual LifeToken {
  public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer*) { return true; }
};

// A recogniser attached to a view. Nothing recognises touches here: the user's side (tests, the
// console) makes the gesture happen with fire() or the helpers of the subclasses, and the
// recogniser calls its targets with itself as sender.
class GestureRecognizer : public Object, public std::enable_shared_from_this<GestureRecognizer> {
  public:
    GestureRecognizer() = default;
    template <class T, class M>
    GestureRecognizer(T* target, M action) {
        addTarget(target, action);
    }

    template <class T, class M>
    void addTarget(T* target, M action) {
        targets_.push_back(TargetAction::make(target, action));
    }
    void addAction(std::function<void(GestureRecognizer*)> fn, const Object* guard = nullptr);
    // Removes the actions of `target` (all when nullptr).
    void removeTarget(const void* target);

    View* view() const { return view_.get(); }
    GestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    GestureRecognizerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_.reset(delegate); }
    // Where the gesture happened, in `view`'s coordinates (nullptr: the window's).
    Point locationInView(const View* view) const;

    // The user's side: the gesture reaches `state` at `location` (in the recogniser's view).
    // A gesture that starts (Began, or Ended straight from Possible) asks the delegate first.
    // Answers whether the targets were called.
    bool fire(GestureRecognizerState state, Point location = {});

  private:
    friend class View;
    void setView(View* view) { view_.reset(view); }

    std::vector<TargetAction> targets_;
    WeakRef<View> view_;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    WeakRef<GestureRecognizerDelegate> delegate_;
    Point location_;
};

class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n; }
    int numberOfTouchesRequired() const { return touches_; }
    void setNumberOfTouchesRequired(int n) { touches_ = n; }
    // One tap as required.
    bool tap(Point location = {}) { return fire(GestureRecognizerState::Ended, location); }

  private:
    int taps_ = 1;
    int touches_ = 1;
};

class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double d) { minimumPressDuration_ = d; }
    // A press held long enough, then let go: the targets hear Began and then Ended.
    bool press(Point location = {});

  private:
    double minimumPressDuration_ = 0.5;
};

class SwipeGestureRecognizer : public GestureRecognizer {
  public:
    enum Direction { Right = 1, Left = 2, Up = 4, Down = 8 };
    using GestureRecognizer::GestureRecognizer;
    int direction() const { return direction_; }
    void setDirection(int d) { direction_ = d; }
    bool swipe(Point location = {}) { return fire(GestureRecognizerState::Ended, location); }

  private:
    int direction_ = Right;
};

}  // namespace platform::ui
