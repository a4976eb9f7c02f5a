#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::media {

// One pixel, 8 bits per channel, alpha not premultiplied.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// An immutable bitmap, shared by whoever shows or keeps it. Its size is in points; a "@2x" bundle
// image has twice as many pixels as points. All constructors answer nullptr on bad input and
// never throw.
class Image {
  public:
    // Larger images are refused before anything is allocated for them.
    static constexpr int kMaxDimension = 16384;
    static constexpr std::int64_t kMaxPixels = 64LL * 1024 * 1024;

    // A bundle image: "name.png", "name@2x.png" or "name.jpg" (or the name as given when it
    // carries its own ".png"/".jpg"). Found images are cached by name; nullptr when missing.
    static std::shared_ptr<Image> named(const std::string& name);
    // Forgets the cached bundle images (tests that change the bundle).
    static void clearNamedCache();

    static std::shared_ptr<Image> fromFile(const std::string& path);
    // PNG or JPEG, told apart by their signatures.
    static std::shared_ptr<Image> fromData(std::string_view bytes);
    // A plain image of that size in points (scale 1) filled with one colour.
    static std::shared_ptr<Image> withSize(double width, double height, Rgba fill);
    // From raw pixels, row-major RGBA8 without padding; nullptr when the buffer does not match.
    static std::shared_ptr<Image> fromPixels(int pixelWidth, int pixelHeight,
                                             std::vector<std::uint8_t> rgba, double scale = 1.0);

    double width() const { return pixelWidth_ / scale_; }
    double height() const { return pixelHeight_ / scale_; }
    double scale() const { return scale_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    // The resource name it was loaded by with `named`, else "".
    const std::string& name() const { return name_; }

    // Row-major RGBA8, pixelWidth() * pixelHeight() * 4 bytes.
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    // The pixel at (x, y); transparent black outside the image.
    Rgba pixelAt(int x, int y) const;

    // Encodings; absent when the encoder fails.
    std::optional<std::string> pngData() const;
    // quality 0..1 (clamped); alpha is dropped (composited over black).
    std::optional<std::string> jpegData(double quality) const;

    // The image redrawn into a bitmap of exactly that size at scale 1 (sizes are rounded up to
    // whole pixels); nullptr for an empty, negative or oversized target.
    std::shared_ptr<Image> scaledTo(double width, double height) const;

    // Use the factories; this one is public for std::make_shared.
    Image(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba, double scale,
          std::string name);

  private:
    int pixelWidth_;
    int pixelHeight_;
    std::vector<std::uint8_t> rgba_;
    double scale_;
    std::string name_;
};

using ImagePtr = std::shared_ptr<Image>;

}  // namespace platform::media
