#pragma once

#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

// The square scan window of a screen of W x H points, in 32-bit floats as the overlay and the
// reader compute it: side W x 0.72, centred horizontally, and vertically within H less 64.
struct SorvelGeometry {
    float side = 0;
    float minY = 0;
    float maxY = 0;

    static SorvelGeometry forScreen(float screenWidth, float screenHeight);
};

// One dimming pane of the overlay: black at half opacity.
class SorvelMaskView : public platform::ui::View {
  public:
    static std::shared_ptr<SorvelMaskView> initWithFrame(const platform::ui::Rect& frame);

  private:
    explicit SorvelMaskView(const platform::ui::Rect& frame) : View(frame) {}
    void setup();
};

// The scan line: runs down the window 2 points a tick from minY + 2 until its top reaches
// maxY - 12, then jumps back to minY. The restart flag is shared by every line of the process.
class SorvelAanimationLineView : public platform::ui::ImageView {
  public:
    static inline const std::string kImageName = "QRCodeLine";

    static std::shared_ptr<SorvelAanimationLineView> initWithFrame(const platform::ui::Rect& frame,
                                                                   float minY, float maxY);
    // One tick of the movement.
    void startAnimation();

    float minY() const { return minY_; }
    float maxY() const { return maxY_; }
    static bool restartFlag();
    static void setRestartFlag(bool flag);

  private:
    SorvelAanimationLineView(const platform::ui::Rect& frame, float minY, float maxY)
        : ImageView(frame), minY_(minY), maxY_(maxY) {}
    void moveTopTo(double y, bool animated);

    float minY_ = 0;
    float maxY_ = 0;
};

// The scanner's overlay: masks around the scan window, its white frame and corner images, the
// hint and the scan line, which a 0.02 s timer drives while scanning. Main thread.
class SorvelView : public platform::ui::View {
  public:
    static inline const std::string kHint = "将二维码置于框内, 即可自动扫描";
    static inline const std::string kTopLeft = "QRCodeTopLeft";
    static inline const std::string kTopRight = "QRCodeTopRight";
    static inline const std::string kBottomLeft = "QRCodeBottomLeft";
    static inline const std::string kBottomRight = "QRCodeBottomRight";
    static constexpr double kLineInterval = 0.02;

    static std::shared_ptr<SorvelView> initWithFrame(const platform::ui::Rect& frame);
    ~SorvelView() override;

    void startScanning();
    void stopScanning();
    void animationForLine();

    float readerViewSideLength() const { return readerViewSideLength_; }
    float animationLineMinY() const { return animationLineMinY_; }
    float animationLineMaxY() const { return animationLineMaxY_; }
    // Made on first use.
    const std::shared_ptr<SorvelAanimationLineView>& animationLine();
    const std::shared_ptr<platform::Timer>& lineTimer() const { return lineTimer_; }

  private:
    explicit SorvelView(const platform::ui::Rect& frame) : View(frame) {}
    void initSettingValue();
    void setOverlayPickerView();

    float readerViewSideLength_ = 0;
    float animationLineMinY_ = 0;
    float animationLineMaxY_ = 0;
    float screenWidth_ = 0;
    float screenHeight_ = 0;
    std::shared_ptr<SorvelAanimationLineView> animationLine_;
    std::shared_ptr<platform::Timer> lineTimer_;
};
