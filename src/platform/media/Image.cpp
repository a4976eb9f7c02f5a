/*
 * Turns PNG and JPEG bytes into RGBA bitmaps, writes bitmaps back out in both formats, and resizes
 * them. Files, raw data and bundle resources all go through decode, which picks the codec by
 * signature and turns exceptions into a null image. Sizes are checked before a bitmap is
 * allocated, and the Image constructor makes the buffer match its dimensions, so that later code
 * can index pixels by width and height alone. libjpeg reports errors by longjmp, which is why each
 * JPEG direction is split into a run function and a caller that owns its state.
 */
#include "platform/media/Image.h"

#include <jpeglib.h>
// jpeglib.h first: jerror.h needs its types.
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"

namespace platform::media {

namespace {

// The sides are tested first, which keeps w * h at no more than 2^28 and clear of overflow. Both
// limits matter: 8192 x 8192 is exactly kMaxPixels and passes, while 16384 x 16384 has allowed
// sides but four times too many pixels.
bool acceptableSize(std::int64_t w, std::int64_t h) {
    return w > 0 && h > 0 && w <= Image::kMaxDimension && h <= Image::kMaxDimension &&
           w * h <= Image::kMaxPixels;
}

// Pixel count for a size in points at scale 1: rounded up, as a bitmap context does.
std::optional<int> pixelsFor(double points) {
    // The range test has to come before the cast below, since converting NaN or a value beyond
    // int's range is undefined.
    if (!std::isfinite(points) || points <= 0 || points > Image::kMaxDimension) return std::nullopt;
    // The small allowance absorbs floating-point noise: 10.2 gives 11, but 10.0000000001 gives 10.
    // A size below the allowance gives 0, which the callers' acceptableSize check then refuses.
    return static_cast<int>(std::ceil(points - 1e-9));
}

// ---- PNG ----------------------------------------------------------------------------------

bool isPng(std::string_view b) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

// Reads in two stages: the header, which fills in width and height, and then the pixels once those
// have passed the checks. The early returns free the png_image because libpng keeps its read state
// there between the stages.
ImagePtr decodePng(std::string_view bytes, double scale, const std::string& name) {
    // The simplified API keeps libpng's setjmp inside the library and reports by return value.
    png_image image;
    // libpng expects a zeroed structure with only the version set, and the begin call fails on a
    // different version.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        png_image_free(&image);
        return nullptr;
    }
    if (!acceptableSize(image.width, image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    // Deflate cannot shrink data more than about 1032:1, so a short file that declares a huge
    // image is refused before its bitmap is allocated.
    const std::uint64_t minRaw = static_cast<std::uint64_t>(image.height) *
                                 (1 + (static_cast<std::uint64_t>(image.width) + 7) / 8);
    // minRaw assumes the smallest possible PNG row, one filter byte plus one bit per pixel. For
    // 8000 x 8000 that is 8000 * 1001 = 8,008,000 bytes, so an input of 7,758 bytes is refused and
    // one of 7,759 goes on.
    if (static_cast<std::uint64_t>(bytes.size()) * 1032 + 1024 < minRaw) {
        png_image_free(&image);
        return nullptr;
    }
    // Asking for RGBA makes libpng convert grey, palette and 16-bit files. PNG_IMAGE_SIZE depends
    // on the format, so it has to be set before the buffer is allocated.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, which is the layout Image keeps.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    png_image_free(&image);
    return std::make_shared<Image>(static_cast<int>(image.width), static_cast<int>(image.height),
                                   std::move(pixels), scale, name);
}

// ---- JPEG ---------------------------------------------------------------------------------

bool isJpeg(std::string_view b) {
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
           static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

// mgr has to stay the first member: libjpeg hands back only a pointer to it, and jpegErrorExit
// casts that pointer to JpegError to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, so control goes back to the setjmp in
// runJpegDecode or runJpegEncode. Destructors are not run on the way, so those functions must not
// own memory through local variables.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings are silent, except that running out of data is a failure: libjpeg would otherwise
// fill the rest of a truncated file with grey and call it an image.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    // A negative level marks a warning; zero and above are trace messages.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(cinfo);
}

// Replaces libjpeg's default, which prints to stderr.
void jpegOutputMessage(j_common_ptr) {}

// Caps libjpeg's own working memory, which a progressive file needs for the coefficients of the
// whole image. The output bitmap is not counted in it.
constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;

// State that must survive a longjmp lives outside the setjmp frame's registers.
struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> row;
    int width = 0;
    int height = 0;
    bool cmyk = false;
    bool ok = false;
};

// Leaves the bitmap and its size in d, which are valid only when d.ok is true. A libjpeg error at
// any step lands in the setjmp branch, which releases the decoder.
void runJpegDecode(JpegDecode& d, std::string_view bytes) {
    d.cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = jpegErrorExit;
    d.err.mgr.emit_message = jpegEmitMessage;
    d.err.mgr.output_message = jpegOutputMessage;
    // The jump target is set before jpeg_create_decompress because that call can already fail.
    // decodeJpeg's make_unique zeroes cinfo, so destroying a decoder that was never created does
    // nothing.
    if (setjmp(d.err.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        d.ok = false;
        return;
    }
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK ||
        !acceptableSize(d.cinfo.image_width, d.cinfo.image_height)) {
        jpeg_destroy_decompress(&d.cinfo);
        return;
    }
    // libjpeg does not convert CMYK or YCCK to RGB. It can turn YCCK into CMYK, so both are read
    // as CMYK and converted by hand below; everything else comes out as RGBA with alpha 255.
    d.cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = d.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&d.cinfo);
    d.width = static_cast<int>(d.cinfo.output_width);
    d.height = static_cast<int>(d.cinfo.output_height);
    // With an Adobe marker the samples are taken as stored inverted, 255 meaning no ink.
    const bool adobeInverted = d.cinfo.saw_Adobe_marker;
    d.pixels.resize(static_cast<size_t>(d.width) * d.height * 4);
    d.row.resize(static_cast<size_t>(d.width) * 4);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const size_t y = d.cinfo.output_scanline;
        JSAMPROW rowPtr = d.row.data();
        if (jpeg_read_scanlines(&d.cinfo, &rowPtr, 1) != 1) break;
        std::uint8_t* out = d.pixels.data() + y * d.width * 4;
        if (!d.cmyk) {
            std::memcpy(out, d.row.data(), d.row.size());
            continue;
        }
        for (int x = 0; x < d.width; ++x) {
            int c = d.row[x * 4], m = d.row[x * 4 + 1], yl = d.row[x * 4 + 2], k = d.row[x * 4 + 3];
            if (!adobeInverted) {
                c = 255 - c;
                m = 255 - m;
                yl = 255 - yl;
                k = 255 - k;
            }
            // By now 255 means no ink in all four channels, so each colour is simply scaled by
            // black: c = 200 with k = 128 gives 200 * 128 / 255 = 100 for red.
            out[x * 4] = static_cast<std::uint8_t>(c * k / 255);
            out[x * 4 + 1] = static_cast<std::uint8_t>(m * k / 255);
            out[x * 4 + 2] = static_cast<std::uint8_t>(yl * k / 255);
            out[x * 4 + 3] = 255;
        }
    }
    // Set before jpeg_finish_decompress, so that an error in that call can still clear it through
    // the setjmp branch.
    d.ok = d.cinfo.output_scanline == d.cinfo.output_height;
    jpeg_finish_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
}

ImagePtr decodeJpeg(std::string_view bytes, double scale, const std::string& name) {
    // The state is owned here, outside the frames a longjmp cuts through, so its vectors are
    // released normally after an error too.
    auto d = std::make_unique<JpegDecode>();
    runJpegDecode(*d, bytes);
    if (!d->ok) return nullptr;
    return std::make_shared<Image>(d->width, d->height, std::move(d->pixels), scale, name);
}

struct JpegEncode {
    jpeg_compress_struct cinfo;
    JpegError err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> row;
    bool ok = false;
};

// Leaves the encoded bytes in e.buffer and e.size, for the caller to copy and free. An image with
// no pixels is an error to libjpeg and ends with e.ok false.
void runJpegEncode(JpegEncode& e, const Image& image, int quality) {
    e.cinfo.err = jpeg_std_error(&e.err.mgr);
    e.err.mgr.error_exit = jpegErrorExit;
    e.err.mgr.emit_message = [](j_common_ptr, int) {};
    e.err.mgr.output_message = jpegOutputMessage;
    if (setjmp(e.err.jump)) {
        jpeg_destroy_compress(&e.cinfo);
        e.ok = false;
        return;
    }
    jpeg_create_compress(&e.cinfo);
    // buffer is null and size is 0 at this point, which tells libjpeg to allocate the output
    // itself with malloc and enlarge it as needed.
    jpeg_mem_dest(&e.cinfo, &e.buffer, &e.size);
    e.cinfo.image_width = static_cast<JDIMENSION>(image.pixelWidth());
    e.cinfo.image_height = static_cast<JDIMENSION>(image.pixelHeight());
    e.cinfo.input_components = 3;
    e.cinfo.in_color_space = JCS_RGB;
    // The defaults derive the file's colour space from in_color_space, so that must be set first.
    // They also install a default quality, so jpeg_set_quality must come after.
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, quality, TRUE);
    jpeg_start_compress(&e.cinfo, TRUE);
    const int w = image.pixelWidth();
    e.row.resize(static_cast<size_t>(w) * 3);
    const auto& px = image.rgba();
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        const std::uint8_t* in = px.data() + static_cast<size_t>(e.cinfo.next_scanline) * w * 4;
        for (int x = 0; x < w; ++x) {
            // JPEG has no alpha, so each channel is multiplied by it, with 127 added to round to
            // nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Opaque pixels keep their
            // values and fully transparent ones turn black.
            const unsigned a = in[x * 4 + 3];
            for (int c = 0; c < 3; ++c)
                e.row[x * 3 + c] = static_cast<std::uint8_t>((in[x * 4 + c] * a + 127) / 255);
        }
        JSAMPROW rowPtr = e.row.data();
        jpeg_write_scanlines(&e.cinfo, &rowPtr, 1);
    }
    // Writes out the remaining data and stores the final buffer and size in e, so ok may only be
    // set after it.
    jpeg_finish_compress(&e.cinfo);
    jpeg_destroy_compress(&e.cinfo);
    e.ok = true;
}

// ---- Resampling ---------------------------------------------------------------------------

// Weights of source samples for each destination sample along one axis: a triangle filter
// widened to the reduction ratio, so that shrinking averages and enlarging interpolates.
struct Contribution {
    // Index of the source sample that weights[0] applies to; weights[k] belongs to sample first +
    // k.
    int first = 0;
    std::vector<float> weights;
};

// Sample j is centred at j + 0.5. Going from 2 samples to 4, destination 1 has its centre at 1.5 *
// 0.5 = 0.75, so sources 0 and 1 weigh 0.75 and 0.25. Going from 4 to 2, the support doubles and
// destination 0, centred at 1.0, gets 0.75, 0.75, 0.25 and 0 before normalising.
std::vector<Contribution> contributions(int src, int dst) {
    std::vector<Contribution> out(dst);
    const double ratio = static_cast<double>(src) / dst;
    const double support = std::max(ratio, 1.0);
    for (int i = 0; i < dst; ++i) {
        const double center = (i + 0.5) * ratio;
        int lo = static_cast<int>(std::floor(center - support));
        int hi = static_cast<int>(std::ceil(center + support));
        // The window can reach past both ends; cutting it here is what lets scaledTo index rows
        // without a range check.
        lo = std::max(lo, 0);
        hi = std::min(hi, src - 1);
        Contribution& c = out[i];
        c.first = lo;
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double w = std::max(0.0, 1.0 - std::abs((j + 0.5 - center) / support));
            c.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (sum <= 0) {
            // The centre falls between samples at the very edge: take the nearest.
            const int nearest = std::clamp(static_cast<int>(center), 0, src - 1);
            c.first = nearest;
            c.weights.assign(1, 1.0f);
            continue;
        }
        // Makes the weights add up to 1, so that edges, where part of the window was cut off, do
        // not come out darker. From 2 samples to 4, destination 0 has a sum of only 0.75 before
        // this.
        for (float& w : c.weights) w = static_cast<float>(w / sum);
    }
    return out;
}

}  // namespace

// Negative dimensions count as 0, and a scale that is zero, negative or not finite becomes 1.0, so
// width() and height() never divide by zero. The resize cuts a long buffer and fills a short one
// with transparent black.
Image::Image(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba, double scale,
             std::string name)
    : pixelWidth_(std::max(0, pixelWidth)),
      pixelHeight_(std::max(0, pixelHeight)),
      rgba_(std::move(rgba)),
      scale_(scale > 0 && std::isfinite(scale) ? scale : 1.0),
      name_(std::move(name)) {
    // The factories pass matching buffers; anything else is made to match.
    rgba_.resize(static_cast<size_t>(pixelWidth_) * pixelHeight_ * 4, 0);
}

namespace {

// A function-local static is built on first use, so a lookup works even while other globals are
// still being initialised.
std::mutex& namedMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, ImagePtr>& namedCache() {
    static std::map<std::string, ImagePtr> cache;
    return cache;
}

// An empty file gives an empty string, not nullopt; decode then finds no signature in it.
std::optional<std::string> readWholeFile(const std::string& path) {
    try {
        std::error_code ec;
        // Keeps out directories, which some platforms let a stream open. The error_code form
        // reports a missing path without throwing.
        if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

// The content decides, not the file name, so a JPEG stored as "a.png" still loads. Input with
// neither signature, empty input included, gives nullptr.
ImagePtr decode(std::string_view bytes, double scale, const std::string& name) {
    try {
        if (isPng(bytes)) return decodePng(bytes, scale, name);
        if (isJpeg(bytes)) return decodeJpeg(bytes, scale, name);
    } catch (...) {
        // Allocation failure on a large image: no image.
    }
    return nullptr;
}

// Tries the candidates in order and returns the first that is found, readable and decodable, so a
// damaged file falls through to the next one. A 40 x 40 pixel "@2x" file gets scale 2 and measures
// 20 x 20 points.
ImagePtr loadBundleImage(const std::string& name) {
    struct Candidate {
        std::string resource;
        std::string type;
        double scale;
    };
    std::vector<Candidate> candidates;
    // The picture is known by its resource name, however it was asked for ("a" or "a.png").
    std::string shownName = name;
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Other endings count as part of the name: "icon.v2" is looked up as "icon.v2" with type
    // "png".
    if (ext == "png" || ext == "jpg" || ext == "jpeg") {
        const std::string base = name.substr(0, dot);
        // Taken from the name and not from the lower-cased ext, so "A.PNG" is looked up with type
        // "PNG" as written.
        const std::string type = name.substr(dot + 1);
        shownName = base;
        candidates.push_back({base, type, 1.0});
        candidates.push_back({base + "@2x", type, 2.0});
    } else {
        candidates.push_back({name, "png", 1.0});
        candidates.push_back({name + "@2x", "png", 2.0});
        candidates.push_back({name, "jpg", 1.0});
    }
    for (const auto& c : candidates) {
        auto path = platform::Bundle::main().pathForResource(c.resource, c.type);
        if (!path) continue;
        auto bytes = readWholeFile(path->string());
        if (!bytes) continue;
        if (auto image = decode(*bytes, c.scale, shownName)) return image;
    }
    return nullptr;
}

}  // namespace

// The key is the name as asked for, so "a" and "a.png" are cached separately. The lock is released
// during loading, so a slow file does not hold up other lookups. A failure is not cached, and the
// next call tries again.
ImagePtr Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    {
        std::lock_guard<std::mutex> lock(namedMutex());
        auto it = namedCache().find(name);
        if (it != namedCache().end()) return it->second;
    }
    ImagePtr image = loadBundleImage(name);
    if (!image) return nullptr;
    std::lock_guard<std::mutex> lock(namedMutex());
    // Two threads may load it at once; both get the first one cached.
    auto [it, inserted] = namedCache().emplace(name, image);
    return it->second;
}

// Images already handed out live on through their shared pointers; a later call to named loads a
// new one.
void Image::clearNamedCache() {
    std::lock_guard<std::mutex> lock(namedMutex());
    namedCache().clear();
}

// The scale is 1 whatever the path says; "@2x" has a meaning only for bundle images.
ImagePtr Image::fromFile(const std::string& path) {
    auto bytes = readWholeFile(path);
    if (!bytes) return nullptr;
    return decode(*bytes, 1.0, "");
}

ImagePtr Image::fromData(std::string_view bytes) {
    return decode(bytes, 1.0, "");
}

// Fractional sizes grow to whole pixels, so 100.2 x 50 gives a 101 x 50 bitmap.
ImagePtr Image::withSize(double width, double height, Rgba fill) {
    auto w = pixelsFor(width);
    auto h = pixelsFor(height);
    if (!w || !h || !acceptableSize(*w, *h)) return nullptr;
    try {
        std::vector<std::uint8_t> px(static_cast<size_t>(*w) * *h * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = fill.r;
            px[i + 1] = fill.g;
            px[i + 2] = fill.b;
            px[i + 3] = fill.a;
        }
        return std::make_shared<Image>(*w, *h, std::move(px), 1.0, "");
    } catch (...) {
        return nullptr;
    }
}

ImagePtr Image::fromPixels(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba,
                           double scale) {
    // Written as !(scale > 0) so that NaN is refused as well.
    if (!acceptableSize(pixelWidth, pixelHeight) || !(scale > 0) || !std::isfinite(scale))
        return nullptr;
    // Checked here because the constructor would quietly pad or cut a buffer of the wrong length.
    if (rgba.size() != static_cast<size_t>(pixelWidth) * pixelHeight * 4) return nullptr;
    return std::make_shared<Image>(pixelWidth, pixelHeight, std::move(rgba), scale, "");
}

Rgba Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return Rgba{0, 0, 0, 0};
    const std::uint8_t* p = rgba_.data() + (static_cast<size_t>(y) * pixelWidth_ + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}

// Encodes twice: the first call has no output buffer and only reports the size needed, the second
// writes into a string of that size.
std::optional<std::string> Image::pngData() const {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixelWidth_);
    image.height = static_cast<png_uint_32>(pixelHeight_);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba_.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba_.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    png_image_free(&image);
    // The second call stores the number of bytes it wrote in size.
    out.resize(size);
    return out;
}

std::optional<std::string> Image::jpegData(double quality) const {
    if (!std::isfinite(quality)) quality = 1.0;
    // 0.8 gives 80, while 0 gives 1 and 1.5 gives 100, since libjpeg's scale runs from 1 to 100.
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    auto e = std::make_unique<JpegEncode>();
    runJpegEncode(*e, *this, q);
    std::optional<std::string> out;
    // Copied out before the free below, because the buffer belongs to the encoder state and not to
    // the string.
    if (e->ok && e->buffer) out.emplace(reinterpret_cast<const char*>(e->buffer), e->size);
    std::free(e->buffer);
    return out;
}

// Resizes each axis on its own, through a float bitmap with the new width and the old height. That
// costs the sum of the two filter widths per pixel instead of their product, and floats avoid
// rounding twice.
ImagePtr Image::scaledTo(double width, double height) const {
    auto w = pixelsFor(width);
    auto h = pixelsFor(height);
    if (!w || !h || !acceptableSize(*w, *h)) return nullptr;
    try {
        const int sw = pixelWidth_, sh = pixelHeight_, dw = *w, dh = *h;
        const auto cx = contributions(sw, dw);
        const auto cy = contributions(sh, dh);
        // Rows first, premultiplied so that transparent pixels do not darken their neighbours.
        std::vector<float> mid(static_cast<size_t>(dw) * sh * 4, 0.0f);
        for (int y = 0; y < sh; ++y) {
            const std::uint8_t* row = rgba_.data() + static_cast<size_t>(y) * sw * 4;
            for (int x = 0; x < dw; ++x) {
                float* o = &mid[(static_cast<size_t>(y) * dw + x) * 4];
                const auto& c = cx[x];
                for (size_t k = 0; k < c.weights.size(); ++k) {
                    const std::uint8_t* s = row + (c.first + k) * 4;
                    // Colour is weighted by coverage and alpha, but alpha by coverage alone. An
                    // opaque red pixel and a transparent one at 0.5 each give red 127.5 and alpha
                    // 127.5.
                    const float wa = c.weights[k] * (s[3] / 255.0f);
                    o[0] += s[0] * wa;
                    o[1] += s[1] * wa;
                    o[2] += s[2] * wa;
                    o[3] += s[3] * c.weights[k];
                }
            }
        }
        std::vector<std::uint8_t> out(static_cast<size_t>(dw) * dh * 4);
        for (int y = 0; y < dh; ++y) {
            const auto& c = cy[y];
            for (int x = 0; x < dw; ++x) {
                float acc[4] = {0, 0, 0, 0};
                for (size_t k = 0; k < c.weights.size(); ++k) {
                    const float* s = &mid[((c.first + k) * static_cast<size_t>(dw) + x) * 4];
                    for (int ch = 0; ch < 4; ++ch) acc[ch] += s[ch] * c.weights[k];
                }
                std::uint8_t* o = &out[(static_cast<size_t>(y) * dw + x) * 4];
                const float a = std::clamp(acc[3], 0.0f, 255.0f);
                o[3] = static_cast<std::uint8_t>(std::lround(a));
                for (int ch = 0; ch < 3; ++ch) {
                    // Undoes the premultiplication: 127.5 * 255 / 127.5 gives back full red at
                    // half alpha. With zero alpha there is nothing to divide by, and the colour
                    // becomes black.
                    const float v = a > 0 ? acc[ch] * 255.0f / a : 0.0f;
                    o[ch] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
                }
            }
        }
        return std::make_shared<Image>(dw, dh, std::move(out), 1.0, "");
    } catch (...) {
        return nullptr;
    }
}

}  // namespace platform::media
