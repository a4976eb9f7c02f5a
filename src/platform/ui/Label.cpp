#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/TextMetrics.h"

namespace platform::ui {

Label::Label() {
    setOpaque(false);
}

Label::Label(const Rect& frame) : View(frame) {
    setOpaque(false);
}

void Label::setText(std::string text) {
    text_ = std::move(text);
    attributedText_.reset();
    setNeedsLayout();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    text_ = text ? text->string() : std::string();
    attributedText_ = std::move(text);
    setNeedsLayout();
}

Size Label::sizeThatFits(Size size) const {
    const Size constraint{numberOfLines_ == 1 ? 0 : size.width, 0};
    Size s = attributedText_
                 ? TextMetrics::sizeOfText(*attributedText_, constraint, numberOfLines_, font_)
                 : TextMetrics::sizeOfText(text_, font_, constraint, numberOfLines_,
                                           lineBreakMode_ == LineBreakMode::CharWrap
                                               ? LineBreakMode::CharWrap
                                               : LineBreakMode::WordWrap);
    return {std::ceil(s.width), std::ceil(s.height)};
}

}  // namespace platform::ui
