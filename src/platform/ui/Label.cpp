/*
 * Holds a label's text in plain and styled form, measures it, and describes it to the screen
 * reader. Both text setters keep the two forms in step and ask for layout; sizeThatFits and
 * describeOnScreen then prefer the styled form when there is one.
 */
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/LinkLabel.h"
#include "platform/ui/ScreenReader.h"
#include "platform/ui/ScreenWalk.h"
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
    // The characters are copied out before `text` is moved from; nullopt leaves the label empty.
    text_ = text ? text->string() : std::string();
    attributedText_ = std::move(text);
    setNeedsLayout();
}

Size Label::sizeThatFits(Size size) const {
    const Size constraint{numberOfLines_ == 1 ? 0 : size.width, 0};
    // Plain text is measured with word wrapping unless the mode is CharWrap, so a truncating mode
    // does not alter the size. Rounding up turns 41.2 × 20.3 into 42 × 21.
    Size s = attributedText_
                 ? TextMetrics::sizeOfText(*attributedText_, constraint, numberOfLines_, font_)
                 : TextMetrics::sizeOfText(text_, font_, constraint, numberOfLines_,
                                           lineBreakMode_ == LineBreakMode::CharWrap
                                               ? LineBreakMode::CharWrap
                                               : LineBreakMode::WordWrap);
    return {std::ceil(s.width), std::ceil(s.height)};
}

// ---- what the screen shows ----

bool Label::describeOnScreen(ScreenReader& reader, const ScreenElement& base) {
    ScreenElement e = base;
    // An empty label adds no element but still counts as described.
    if (text().empty()) return true;
    e.kind = ElementKind::Label;
    e.text = text();
    if (attributedText()) e.styled = colorMarkedText(*attributedText(), textColor());
    if (auto* tap = screenwalk::recognizerOf<TapGestureRecognizer>(*this)) {
        // Held weakly, so a description kept after the recognizer has gone yields false instead of
        // reaching a dead object.
        auto weak = std::weak_ptr<GestureRecognizer>(tap->weak_from_this());
        e.activate = [weak] {
            auto g = std::dynamic_pointer_cast<TapGestureRecognizer>(weak.lock());
            return g && g->tap();
        };
    }
    reader.add(std::move(e));
    if (auto* links = dynamic_cast<LinkLabel*>(this)) {
        for (size_t i = 0; i < links->links().size(); ++i) {
            ScreenElement l;
            l.kind = ElementKind::Link;
            l.text = links->links()[i].text;
            l.detail = links->links()[i].url;
            l.indexPath = base.indexPath;
            auto weak = screenwalk::weakOf(links);
            // Captures the link's index, which tapLink checks against the links present at the
            // time of the tap.
            l.activate = [weak, i] {
                auto ll = weak.lock();
                return ll && ll->tapLink(i);
            };
            reader.add(std::move(l));
        }
    }
    return true;
}

}  // namespace platform::ui
