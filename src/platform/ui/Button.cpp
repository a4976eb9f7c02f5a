/*
 * Keeps a button's title, colour and images per control state and copies the current state's
 * title, colour and image into a label and an image view. The setters for these three change a
 * table and then call refresh, as do the overrides that change the state itself. Size, display
 * text and the screen description are worked out on demand from the tables, so a new background
 * image needs no refresh.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

Button::Button(ButtonType type) : Button(Rect{}, type) {}

Button::Button(const Rect& frame, ButtonType type)
    : Control(frame),
      type_(type),
      titleLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    titleLabel_->setFont(Font::systemFontOfSize(type == ButtonType::System ? 15 : 18));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    // Other states fall back to the Normal entry, so the label gets a colour whatever the state,
    // from the first refresh on.
    if (type == ButtonType::System)
        titleColors_[ControlState::Normal] = Color{0, 0.478, 1, 1};
    else
        titleColors_[ControlState::Normal] = Color::whiteColor();
    setOpaque(false);
    refresh();
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    titles_[state] = std::move(title);
    refresh();
}

std::optional<std::string> Button::titleForState(ControlState state) const {
    // The outer optional is empty when neither the state nor Normal has an entry, the inner one
    // when the entry holds no title; callers see nullopt for both.
    auto v = lookup(titles_, state);
    return v ? *v : std::nullopt;
}

std::string Button::currentTitle() const {
    return titleForState(state()).value_or("");
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    titleColors_[state] = color;
    refresh();
}

std::optional<Color> Button::titleColorForState(ControlState state) const {
    auto v = lookup(titleColors_, state);
    return v ? *v : std::nullopt;
}

void Button::setImage(media::ImagePtr image, ControlState state) {
    images_[state] = std::move(image);
    refresh();
}

media::ImagePtr Button::imageForState(ControlState state) const {
    return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(media::ImagePtr image, ControlState state) {
    backgroundImages_[state] = std::move(image);
}

media::ImagePtr Button::backgroundImageForState(ControlState state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

void Button::setEnabled(bool enabled) {
    // The base class takes the flag first, since refresh picks its values by state().
    Control::setEnabled(enabled);
    refresh();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refresh();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refresh();
}

void Button::refresh() {
    titleLabel_->setText(currentTitle());
    // With no colour for the state, the label keeps the one it had.
    if (auto c = currentTitleColor()) titleLabel_->setTextColor(*c);
    imageView_->setImage(currentImage());
}

Size Button::sizeThatFits(Size) const {
    const std::string title = currentTitle();
    const Size t = TextMetrics::sizeOfText(title, titleLabel_->font(), {0, 0}, 1);
    double w = t.width;
    double h = t.height;
    if (auto img = currentImage()) {
        w += img->width();
        h = std::max(h, img->height());
    }
    w += contentInsets_.left + contentInsets_.right;
    h += contentInsets_.top + contentInsets_.bottom;
    // A title of 40.2 by 18 with no image and zero insets gives 41 by 30; with neither title nor
    // image the minimum height of 30 is dropped.
    return {std::ceil(w), std::ceil(std::max(h, title.empty() && !currentImage() ? 0.0 : 30.0))};
}

std::string Button::displayText() const {
    std::string title = currentTitle();
    if (!title.empty()) return title;
    if (auto img = currentImage()) return "[" + img->name() + "]";
    if (auto bg = currentBackgroundImage()) return "[" + bg->name() + "]";
    return "";
}

// ---- what the screen shows ----

bool Button::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    e.kind = ElementKind::Button;
    // Set before the check below, which uses the label's styled runs just when their string equals
    // this text.
    e.text = displayText();
    // A title given colour runs of its own (set on the title label) shows them.
    if (const auto& styled = titleLabel_->attributedText(); styled && styled->string() == e.text)
        e.styled = colorMarkedText(*styled, titleLabel_->textColor());
    e.enabled = acceptsTouches();
    e.selected = isSelected();
    // The reader may hold the action longer than the button lives, so it gets a weak handle; once
    // the button is gone the action returns false.
    auto weak = screenwalk::weakOf(this);
    e.activate = [weak] {
        auto b = weak.lock();
        return b && b->tap();
    };
    reader.add(std::move(e));
    return true;
}

}  // namespace platform::ui
