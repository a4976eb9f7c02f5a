/*
 * Defines a control whose look is chosen per state from four tables that share one lookup rule:
 * the state's own entry, else the Normal entry, else nothing. Title, colour and image go on to a
 * label and an image view through refresh, while background images and content insets are read
 * when asked for. Callers can reach the label and the image view directly, but the next refresh
 * writes its own values over theirs.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

// The constructor tells just System apart, with font size 15 and a blue title; the other types
// start with size 18 and white.
enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

// A button with a title, title colour, image and background image per state; a state without its
// own value shows the normal state's.
class Button : public Control {
  public:
    bool describeOnScreen(ScreenReader& reader, const ScreenElement& base) override;
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> buttonWithType(ButtonType type) {
        return std::make_shared<Button>(type);
    }

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    std::optional<std::string> titleForState(ControlState state) const;
    // The title shown in the current state ("" when none).
    std::string currentTitle() const;
    void setTitleColor(std::optional<Color> color, ControlState state = ControlState::Normal);
    std::optional<Color> titleColorForState(ControlState state) const;
    std::optional<Color> currentTitleColor() const { return titleColorForState(state()); }
    void setImage(media::ImagePtr image, ControlState state = ControlState::Normal);
    media::ImagePtr imageForState(ControlState state) const;
    media::ImagePtr currentImage() const { return imageForState(state()); }
    void setBackgroundImage(media::ImagePtr image, ControlState state = ControlState::Normal);
    media::ImagePtr backgroundImageForState(ControlState state) const;
    media::ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The label that shows the title (font, colour and alignment live there).
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
    // Touches no view; the next sizeThatFits adds these insets to the size of the content.
    void setContentEdgeInsets(const EdgeInsets& insets) { contentInsets_ = insets; }
    const EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets) { titleInsets_ = insets; }
    const EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets) { imageInsets_ = insets; }
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImageWhenHighlighted_ = adjusts; }

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    Size sizeThatFits(Size size) const override;

    // What the screen shows for it: its current title, else "[image name]" of its image.
    std::string displayText() const;

  private:
    // With "Go" for Normal and "On" for one other state, that state gives "On" and a third state
    // gives "Go"; an empty table gives nullopt. An entry counts by being there, so a stored
    // nullptr or nullopt wins over the Normal one.
    template <class V>
    static std::optional<V> lookup(const std::map<ControlState, V>& map, ControlState state) {
        if (auto it = map.find(state); it != map.end()) return it->second;
        if (auto it = map.find(ControlState::Normal); it != map.end()) return it->second;
        return std::nullopt;
    }
    // Has to run after a change of state, title, colour or image, or the views keep showing the
    // old values.
    void refresh();

    ButtonType type_;
    std::map<ControlState, std::optional<std::string>> titles_;
    std::map<ControlState, std::optional<Color>> titleColors_;
    std::map<ControlState, media::ImagePtr> images_;
    std::map<ControlState, media::ImagePtr> backgroundImages_;
    // Created in the constructor and not replaced, so refresh uses it without a null check. Font
    // and alignment set on it from outside last, as refresh writes just its text and colour.
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
    bool adjustsImageWhenHighlighted_ = true;
};

}  // namespace platform::ui
