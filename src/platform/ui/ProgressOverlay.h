#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

enum class ProgressOverlayMode { Indeterminate, Determinate, AnnularDeterminate, CustomView, Text };

// The progress overlay laid over a view while something runs: a spinner (or progress, or only
// text) with a label and a detail label.
class ProgressOverlay : public View {
  public:
    explicit ProgressOverlay(const Rect& frame);

    // Makes an overlay over `view`, adds it and shows it.
    static std::shared_ptr<ProgressOverlay> showHUDAddedTo(const std::shared_ptr<View>& view,
                                                           bool animated);
    // Hides the topmost overlay over `view`; answers whether there was one.
    static bool hideHUDForView(const std::shared_ptr<View>& view, bool animated);
    static std::shared_ptr<ProgressOverlay> HUDForView(const std::shared_ptr<View>& view);
    // The overlays showing now (in any view), oldest first.
    static std::vector<std::shared_ptr<ProgressOverlay>> visibleOverlays();
    static void reset();

    void show(bool animated);
    // Hidden at once; taken off its view after the fade (0.3 s) when animated.
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    bool isShowing() const { return showing_; }

    const std::string& labelText() const { return labelText_; }
    void setLabelText(std::string text) { labelText_ = std::move(text); }
    const std::string& detailsLabelText() const { return detailsText_; }
    void setDetailsLabelText(std::string text) { detailsText_ = std::move(text); }
    ProgressOverlayMode mode() const { return mode_; }
    void setMode(ProgressOverlayMode mode) { mode_ = mode; }
    float progress() const { return progress_; }
    void setProgress(float p) { progress_ = p; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> view) { customView_ = std::move(view); }
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool remove) { removeOnHide_ = remove; }
    bool dimBackground() const { return dim_; }
    void setDimBackground(bool dim) { dim_ = dim; }
    void setCompletionBlock(std::function<void()> block) { completion_ = std::move(block); }

  private:
    void finishHiding();

    std::string labelText_;
    std::string detailsText_;
    ProgressOverlayMode mode_ = ProgressOverlayMode::Indeterminate;
    float progress_ = 0;
    std::shared_ptr<View> customView_;
    bool removeOnHide_ = false;
    bool dim_ = false;
    bool showing_ = false;
    uint64_t hideRun_ = 0;
    std::function<void()> completion_;
};

}  // namespace platform::ui
