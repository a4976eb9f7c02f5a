/*
 * Checks how pictures are decoded, encoded, scaled and looked up by name, for good and broken
 * input. Most tests build a picture in memory with gradient or withSize, send it through an
 * encoder, a file or the scaler, and compare pixels or sizes afterwards. The PNG helpers build
 * files by hand, so a header can declare a size that its data does not back up. The name lookup
 * test points the global resources path at the scratch folder, and the suite's TearDown puts it
 * back.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "MediaFixture.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/Image.h"
#include "support/BuildPaths.h"

using platform::media::Image;
using platform::media::ImagePtr;
using platform::media::Rgba;

namespace {

// A small picture with distinct pixels and partial transparency.
ImagePtr gradient(int w, int h) {
    // Four bytes per pixel in the order red, green, blue, alpha, row after row from the top. The
    // cast to size_t comes before the multiplication, so the product is not computed in int.
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // Red runs from 0 at the left edge to 255 at the right: with w = 37, x = 18 gives 18 *
            // 255 / 36 = 127. The max keeps a picture one pixel wide from dividing by zero.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            p[2] = static_cast<std::uint8_t>((x + y) % 256);
            // Alpha cycles through 255, 215, 175 and 135 along a row, so the picture is partly
            // transparent but no pixel loses its colour entirely.
            p[3] = static_cast<std::uint8_t>(255 - (x % 4) * 40);
        }
    return Image::fromPixels(w, h, std::move(px));
}

// Missing parent folders are created first. The stream is a temporary, so it is flushed and closed
// when the statement ends and the file can be read at once.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Appends the most significant byte first, as PNG requires: 100000 is 0x000186A0 and becomes 00 01
// 86 A0.
void putBE32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The type must have four characters. The length field counts the data alone, while the checksum
// covers type and data together; an empty chunk such as IEND therefore has length 0 but still a
// checksum over its type.
std::string pngChunk(const char* type, const std::string& data) {
    std::string chunk;
    putBE32(chunk, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    chunk += body;
    putBE32(chunk, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                    static_cast<uInt>(body.size()))));
    return chunk;
}

// A well-formed PNG header that declares a size, followed by a tiny image stream.
std::string pngDeclaring(std::uint32_t w, std::uint32_t h) {
    std::string ihdr;
    putBE32(ihdr, w);
    putBE32(ihdr, h);
    // Bit depth 8 and colour type 6 (RGBA), then default compression, filter and no interlacing.
    // The explicit length is needed because the literal contains zero bytes, which would end a
    // plain C string.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    // len goes into compress as the room available and comes back as the bytes written, so the
    // resize below cuts off the unused tail.
    uLongf len = compressBound(16);
    std::string raw(16, '\0');
    std::string compressed(len, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &len,
             reinterpret_cast<const Bytef*>(raw.data()), 16);
    compressed.resize(len);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", compressed) + pngChunk("IEND", "");
}

// Walks the bytes of a and reads b at the same index, so both pictures must have equal dimensions;
// callers check that first. Alpha counts like the colour channels.
int maxChannelDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (size_t i = 0; i < a.rgba().size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgba()[i]) - int(b.rgba()[i])));
    return worst;
}

class MediaImageTest : public mediatest::MediaFixture {
  protected:
    void TearDown() override {
        // The resources path outlives a test, and the scratch folder it may point to is deleted
        // with the fixture, so later tests need the real path back.
        platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
        MediaFixture::TearDown();
    }
};

TEST_F(MediaImageTest, PngRoundTripKeepsEveryPixelAndAlpha) {
    auto image = gradient(37, 23);
    ASSERT_TRUE(image);
    auto png = image->pngData();
    ASSERT_TRUE(png);
    auto back = Image::fromData(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 37);
    EXPECT_EQ(back->pixelHeight(), 23);
    // Compares raw bytes with no tolerance. Since gradient has partial alpha, a decoder or encoder
    // that multiplied colour by alpha and back would show up here as rounding differences.
    EXPECT_EQ(back->rgba(), image->rgba());
    EXPECT_EQ(back->name(), "");
    EXPECT_DOUBLE_EQ(back->scale(), 1.0);
}

TEST_F(MediaImageTest, GreyPngDecodesToOpaqueRgba) {
    // One byte per pixel, two rows of two. Row stride 0 tells libpng that the rows are packed
    // tightly.
    std::vector<std::uint8_t> grey = {0, 64, 128, 255};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // With a null buffer libpng just reports the size needed; the second call writes into a buffer
    // of that size.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr));
    std::string bytes(size, '\0');
    ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, grey.data(), 0, nullptr));
    bytes.resize(size);
    auto decoded = Image::fromData(bytes);
    ASSERT_TRUE(decoded);
    // Pixel (1, 0) is the second grey byte, 64, repeated in all three colours; alpha is filled in
    // as 255 because the source has none.
    EXPECT_EQ(decoded->pixelAt(1, 0), (Rgba{64, 64, 64, 255}));
    EXPECT_EQ(decoded->pixelAt(1, 1), (Rgba{255, 255, 255, 255}));
}

TEST_F(MediaImageTest, JpegRoundTripIsCloseAndQualityShrinksTheFile) {
    // JPEG loses detail, so closeness is measured on a single colour, where little can be lost.
    // The size comparison uses the gradient, which has detail for a low quality to throw away.
    auto image = Image::withSize(64, 48, Rgba{200, 40, 90, 255});
    auto best = image->jpegData(1.0);
    auto poor = gradient(64, 48)->jpegData(0.1);
    auto bestGradient = gradient(64, 48)->jpegData(1.0);
    ASSERT_TRUE(best && poor && bestGradient);
    EXPECT_LT(poor->size(), bestGradient->size());
    auto back = Image::fromData(*best);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 64);
    EXPECT_EQ(back->pixelHeight(), 48);
    EXPECT_LE(maxChannelDifference(*back, *image), 3);
}

TEST_F(MediaImageTest, JpegDropsAlphaOverBlack) {
    // White with alpha 0 tells the two outcomes apart: blended over black it ends near 0, while
    // simply discarding the alpha would leave 255.
    auto image = Image::withSize(16, 16, Rgba{255, 255, 255, 0});
    auto back = Image::fromData(*image->jpegData(1.0));
    ASSERT_TRUE(back);
    const Rgba p = back->pixelAt(8, 8);
    EXPECT_LE(p.r, 2);
    EXPECT_EQ(p.a, 255);
}

TEST_F(MediaImageTest, ScaledToGivesExactSizeAndKeepsColours) {
    auto solid = Image::withSize(400, 200, Rgba{10, 120, 240, 255});
    auto small = solid->scaledTo(100, 50);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 100);
    EXPECT_EQ(small->pixelHeight(), 50);
    EXPECT_EQ(small->pixelAt(50, 25), (Rgba{10, 120, 240, 255}));

    // A one-pixel checkerboard shrunk by half averages to grey.
    std::vector<std::uint8_t> px(8 * 8 * 4);
    // i % 8 is the column and i / 8 the row. Each 2 x 2 block holds two white and two black
    // pixels, so its mean is 2 * 255 / 4 = 127.5, within the tolerance of 2 around 128. Picking a
    // single nearest pixel would give 0 or 255 and fail.
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t v = ((i % 8) + (i / 8)) % 2 ? 255 : 0;
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = v;
        px[i * 4 + 3] = 255;
    }
    auto half = Image::fromPixels(8, 8, px)->scaledTo(4, 4);
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->pixelAt(1, 1).r, 128, 2);

    // Enlarging keeps the corners' colours.
    std::vector<std::uint8_t> two = {255, 0, 0,   255, 0,   0, 255, 255,
                                     0,   0, 255, 255, 255, 0, 0,   255};
    auto big = Image::fromPixels(2, 2, two)->scaledTo(8, 8);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->pixelAt(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(big->pixelAt(7, 0), (Rgba{0, 0, 255, 255}));
}

TEST_F(MediaImageTest, ScaledToRoundsUpAndRefusesBadSizes) {
    auto image = gradient(10, 10);
    // A fractional target is rounded up to whole pixels, so a height of 40.2 becomes 41.
    auto fitted = image->scaledTo(100, 40.2);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->pixelHeight(), 41);
    EXPECT_DOUBLE_EQ(fitted->scale(), 1.0);
    // Zero, negative, not a number, and just above the largest allowed side. NaN needs its own
    // case because every ordered comparison with it is false, so a plain "less than or equal to
    // zero" check lets it through.
    const double bad[][2] = {
        {0, 10}, {10, -1}, {std::nan(""), 10}, {Image::kMaxDimension + 1.0, 10}};
    for (const auto& size : bad)
        EXPECT_FALSE(image->scaledTo(size[0], size[1])) << size[0] << "x" << size[1];
}

TEST_F(MediaImageTest, BadDataGivesNoImage) {
    auto png = *gradient(40, 40)->pngData();
    auto jpeg = *gradient(40, 40)->jpegData(0.8);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(2000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    // Each entry must give no picture at all, not a partly filled one. IEND takes 12 of the 20
    // bytes cut from the PNG, so that cut also reaches the chunk before it. The declared sizes
    // matter because 16000 x 16000 pixels at four bytes would need 1,024,000,000 bytes, although
    // the file holds a few.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"noise", noise},
        {"png signature only", png.substr(0, 8)},
        {"png cut in half", png.substr(0, png.size() / 2)},
        {"png cut inside its image data", png.substr(0, png.size() - 20)},
        {"jpeg signature only", jpeg.substr(0, 3)},
        {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
        {"jpeg header only", jpeg.substr(0, 300)},
        {"png declaring 100000 x 100000", pngDeclaring(100000, 100000)},
        {"png declaring 16000 x 16000 from a few bytes", pngDeclaring(16000, 16000)},
        {"png declaring 0 x 10", pngDeclaring(0, 10)},
        {"gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13)},
    };
    for (const auto& c : cases) EXPECT_FALSE(Image::fromData(c.bytes)) << c.what;
}

TEST_F(MediaImageTest, CorruptedBytesNeverCrash) {
    const std::string encodings[] = {*gradient(50, 30)->pngData(),
                                     *gradient(50, 30)->jpegData(0.9)};
    std::mt19937 rng(11);
    for (const auto& original : encodings) {
        for (int round = 0; round < 200; ++round) {
            // Each round damages a fresh copy, so damage does not pile up. Offsets start at 8,
            // which leaves the PNG signature and the JPEG start intact and lets decoding get past
            // recognising the format.
            std::string bytes = original;
            for (int k = 0; k < 6; ++k)
                bytes[8 + rng() % (bytes.size() - 8)] = static_cast<char>(rng());
            auto image = Image::fromData(bytes);
            // Damaged data may still decode, so either outcome is accepted. A picture that does
            // come back must have a buffer matching its dimensions, since pixel reads rely on
            // that.
            if (image) {
                EXPECT_EQ(image->rgba().size(),
                          size_t(image->pixelWidth()) * image->pixelHeight() * 4);
            }
        }
    }
}

TEST_F(MediaImageTest, NamedImagesComeFromTheBundleAndAreCached) {
    const auto bundle = dir_.path() / "bundle";
    writeFile(bundle / "icon.png", *gradient(8, 6)->pngData());
    writeFile(bundle / "hint@2x.png", *gradient(40, 20)->pngData());
    writeFile(bundle / "photo.jpg", *gradient(12, 12)->jpegData(0.9));
    writeFile(bundle / "voice_rcd_amp1.png", *gradient(5, 5)->pngData());
    // Lookup goes through this global path, so it must be set before the first named call.
    platform::Bundle::setResourcesPath(bundle);

    const struct {
        const char* name;
        double width;
        double scale;
        const char* shownAs;  // one name per picture, with or without its extension
    } found[] = {{"icon", 8, 1, "icon"},
                 {"hint", 20, 2, "hint"},
                 {"photo", 12, 1, "photo"},
                 {"voice_rcd_amp1.png", 5, 1, "voice_rcd_amp1"},
                 {"icon.png", 8, 1, "icon"}};
    for (const auto& f : found) {
        auto image = Image::named(f.name);
        ASSERT_TRUE(image) << f.name;
        EXPECT_DOUBLE_EQ(image->width(), f.width) << f.name;
        EXPECT_DOUBLE_EQ(image->scale(), f.scale) << f.name;
        EXPECT_EQ(image->name(), f.shownAs);
        // Compares pointers, so the second lookup must return the same object and not merely an
        // equal picture.
        EXPECT_EQ(Image::named(f.name), image) << "cached";
    }
    EXPECT_FALSE(Image::named("personDefault"));
    EXPECT_FALSE(Image::named(""));
    // This path leads back to the icon.png that does exist, so the refusal comes from the name
    // leaving the folder and not from a missing file.
    EXPECT_FALSE(Image::named("../bundle/icon"));
}

TEST_F(MediaImageTest, FromFileReadsAndMissingFileGivesNothing) {
    writeFile(file("a.png"), *gradient(3, 4)->pngData());
    auto image = Image::fromFile(file("a.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelHeight(), 4);
    EXPECT_FALSE(Image::fromFile(file("missing.png")));
    // A folder exists on disk but is not a readable picture, so it is treated like a missing file.
    EXPECT_FALSE(Image::fromFile(dir_.path().string()));
}

TEST_F(MediaImageTest, PlainImagesAndPixelAccess) {
    auto image = Image::withSize(3, 2, Rgba{1, 2, 3, 4});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelAt(2, 1), (Rgba{1, 2, 3, 4}));
    // Valid columns are 0 to 2, so 3 and -1 are just outside; reads there answer transparent
    // black.
    EXPECT_EQ(image->pixelAt(3, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(image->pixelAt(-1, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_FALSE(Image::withSize(0, 5, Rgba{}));
    // A 2 x 2 picture needs 2 * 2 * 4 = 16 bytes; 15 is one short and is refused.
    EXPECT_FALSE(Image::fromPixels(2, 2, std::vector<std::uint8_t>(15)));
    // 4 x 2 pixels take 32 bytes, and scale 2 halves both sides to 2 x 1 points.
    auto retina = Image::fromPixels(4, 2, std::vector<std::uint8_t>(32), 2.0);
    ASSERT_TRUE(retina);
    EXPECT_DOUBLE_EQ(retina->width(), 2);
    EXPECT_DOUBLE_EQ(retina->height(), 1);
}

}  // namespace
