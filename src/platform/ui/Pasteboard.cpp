/*
 * Keeps one process-wide pasteboard where storing text drops the image and the reverse, and each
 * store, even of nothing, raises the change count until a reset zeroes it.
 */
#include "platform/ui/Pasteboard.h"

namespace platform::ui {

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard board;
    return board;
}

void Pasteboard::setString(std::optional<std::string> text) {
    string_ = std::move(text);
    image_.reset();
    ++changeCount_;
}

void Pasteboard::setImage(media::ImagePtr image) {
    image_ = std::move(image);
    string_.reset();
    ++changeCount_;
}

void Pasteboard::reset() {
    string_.reset();
    image_.reset();
    changeCount_ = 0;
}

}  // namespace platform::ui
