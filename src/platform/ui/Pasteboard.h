/*
 * Declares the process's single pasteboard, whose private constructor leaves generalPasteboard as
 * the way in and whose setters keep at most one of text and image.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/media/Image.h"

namespace platform::ui {

// The general pasteboard: one text and one image.
class Pasteboard {
  public:
    static Pasteboard& generalPasteboard();

    // The reference follows the live slot, so a later store or reset changes what it shows.
    const std::optional<std::string>& string() const { return string_; }
    void setString(std::optional<std::string> text);
    const media::ImagePtr& image() const { return image_; }
    void setImage(media::ImagePtr image);
    long changeCount() const { return changeCount_; }
    void reset();

  private:
    Pasteboard() = default;
    std::optional<std::string> string_;
    media::ImagePtr image_;
    long changeCount_ = 0;
};

}  // namespace platform::ui
