/*
 * Builds minimal MPEG-4 audio files in memory and reads the duration back from MPEG-4 files.
 * Writing goes bottom up: the put helpers append big-endian fields to strings, box and fullBox
 * wrap them, and audioMpeg4Bytes nests the results before writeAudioMpeg4 stores them. Reading
 * goes top down: readMpeg4Duration walks the file to moov, loads that box alone and hands it to
 * parseMpeg4Duration, which finds mvhd inside it. A failed read comes back as an empty optional,
 * which URLAsset turns into a zero duration or an unreadable asset.
 */
#include "platform/media/Mpeg4.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include <unistd.h>
#include <atomic>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"

namespace platform::media {

namespace {

void put8(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
}
void put16(std::string& s, std::uint32_t v) {
    put8(s, v >> 8);
    put8(s, v);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v >> 16);
    put16(s, v);
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v >> 32));
    put32(s, static_cast<std::uint32_t>(v));
}
void putFourCC(std::string& s, const char* cc) {
    s.append(cc, 4);
}
void putZeros(std::string& s, size_t n) {
    s.append(n, '\0');
}

// The size field counts its own 8-byte header as well as the payload, so an empty mdat is written
// as size 8.
std::string box(const char* type, const std::string& payload) {
    std::string s;
    put32(s, static_cast<std::uint32_t>(payload.size() + 8));
    putFourCC(s, type);
    return s + payload;
}

std::string fullBox(const char* type, std::uint8_t version, std::uint32_t flags,
                    const std::string& payload) {
    std::string head;
    put8(head, version);
    put8(head, flags >> 16);
    put16(head, flags & 0xFFFF);
    return box(type, head + payload);
}

void putMatrix(std::string& s) {
    const std::uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (auto v : m) put32(s, v);
}

// Seconds since 1904, the epoch of these headers.
std::uint64_t headerTimeNow() {
    const double since1970 = secondsSince1970(Clock::currentTime());
    // A clock before 1970 is clamped to zero, since casting a negative double to an unsigned
    // integer is undefined.
    return static_cast<std::uint64_t>(std::max(0.0, since1970)) + 2082844800ULL;
}

std::string esds(int sampleRate, int channels) {
    // AudioSpecificConfig: AAC-LC (2), sampling frequency index, channel configuration.
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    // Index 4 is 44100 Hz; a rate that the table lacks keeps it.
    int index = 4;
    for (int i = 0; i < 13; ++i)
        if (rates[i] == sampleRate) index = i;
    // For 44100 Hz stereo this gives 2<<11 | 4<<7 | 2<<3 = 0x1210, which put16 stores as the bytes
    // 12 10.
    const std::uint32_t asc = (2u << 11) | (static_cast<std::uint32_t>(index) << 7) |
                              (static_cast<std::uint32_t>(channels & 0xF) << 3);
    std::string decSpecific;
    put8(decSpecific, 0x05);
    put8(decSpecific, 2);
    put16(decSpecific, asc);
    // Each descriptor is a tag, a length and a body, so the inner ones are built first and their
    // sizes are known when the outer ones are written.
    std::string decConfig;
    put8(decConfig, 0x40);             // MPEG-4 audio
    put8(decConfig, (0x05 << 2) | 1);  // audio stream
    put8(decConfig, 0);
    put16(decConfig, 0);       // buffer size
    put32(decConfig, 128000);  // max bit rate
    put32(decConfig, 128000);  // average bit rate
    decConfig += decSpecific;
    std::string es;
    put16(es, 0);  // ES id
    put8(es, 0);
    put8(es, 0x04);
    // One length byte is enough because the sizes stay below 128: decConfig is 17 bytes and es
    // comes to 25.
    put8(es, static_cast<std::uint32_t>(decConfig.size()));
    es += decConfig;
    put8(es, 0x06);  // SL config: predefined MP4
    put8(es, 1);
    put8(es, 0x02);
    std::string payload;
    put8(payload, 0x03);
    put8(payload, static_cast<std::uint32_t>(es.size()));
    payload += es;
    return fullBox("esds", 0, 0, payload);
}

}  // namespace

std::string audioMpeg4Bytes(double seconds, int sampleRate, int channels) {
    // Unusable arguments are replaced, not refused: NaN, infinite or negative lengths become 0,
    // and a bad rate or channel count falls back to the defaults.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (sampleRate <= 0) sampleRate = 44100;
    if (channels <= 0 || channels > 8) channels = 2;
    const auto timescale = static_cast<std::uint32_t>(sampleRate);
    const auto duration = static_cast<std::uint64_t>(std::llround(seconds * timescale));
    // All ones in a 32-bit duration means unknown, so 0xFFFFFFFF itself already needs the 64-bit
    // layout. At 44100 Hz that takes about 27 hours.
    const bool wide = duration > 0xFFFFFFFEULL;
    const std::uint64_t now = headerTimeNow();

    std::string ftyp;
    putFourCC(ftyp, "M4A ");
    put32(ftyp, 0);
    putFourCC(ftyp, "M4A ");
    putFourCC(ftyp, "mp42");
    putFourCC(ftyp, "isom");

    // The field widths here must agree with the version byte set from wide further down; a reader
    // picks its offsets by that byte.
    auto times = [&](std::string& s) {
        if (wide) {
            put64(s, now);
            put64(s, now);
        } else {
            put32(s, static_cast<std::uint32_t>(now));
            put32(s, static_cast<std::uint32_t>(now));
        }
    };
    auto putDuration = [&](std::string& s) {
        if (wide)
            put64(s, duration);
        else
            put32(s, static_cast<std::uint32_t>(duration));
    };

    std::string mvhd;
    times(mvhd);
    put32(mvhd, timescale);
    putDuration(mvhd);
    put32(mvhd, 0x00010000);  // rate 1.0
    put16(mvhd, 0x0100);      // volume 1.0
    putZeros(mvhd, 10);
    putMatrix(mvhd);
    putZeros(mvhd, 24);
    put32(mvhd, 2);  // next track id

    std::string tkhd;
    times(tkhd);
    put32(tkhd, 1);  // track id
    put32(tkhd, 0);
    // The track duration counts in the movie's timescale; mvhd and mdhd share one timescale, so
    // the same number is right in all three headers.
    putDuration(tkhd);
    putZeros(tkhd, 8);
    put16(tkhd, 0);       // layer
    put16(tkhd, 1);       // alternate group
    put16(tkhd, 0x0100);  // volume
    put16(tkhd, 0);
    putMatrix(tkhd);
    put32(tkhd, 0);
    put32(tkhd, 0);

    std::string mdhd;
    times(mdhd);
    put32(mdhd, timescale);
    putDuration(mdhd);
    put16(mdhd, 0x55C4);  // "und"
    put16(mdhd, 0);

    std::string hdlr;
    put32(hdlr, 0);
    putFourCC(hdlr, "soun");
    putZeros(hdlr, 12);
    hdlr += std::string("SoundHandler") + '\0';

    std::string smhd;
    put32(smhd, 0);

    std::string dref;
    put32(dref, 1);
    dref += fullBox("url ", 0, 1, "");

    std::string mp4a;
    putZeros(mp4a, 6);
    put16(mp4a, 1);  // data reference index
    putZeros(mp4a, 8);
    put16(mp4a, static_cast<std::uint32_t>(channels));
    put16(mp4a, 16);
    put32(mp4a, 0);
    put32(mp4a, timescale << 16);
    mp4a += esds(sampleRate, channels);

    std::string stsd;
    put32(stsd, 1);
    stsd += box("mp4a", mp4a);

    // With no samples, stts, stsc and stco are just an entry count of 0, while stsz carries a
    // common sample size and a sample count, both 0.
    std::string empty4;
    put32(empty4, 0);
    std::string stsz;
    put32(stsz, 0);
    put32(stsz, 0);

    const std::string stbl =
        box("stbl", fullBox("stsd", 0, 0, stsd) + fullBox("stts", 0, 0, empty4) +
                        fullBox("stsc", 0, 0, empty4) + fullBox("stsz", 0, 0, stsz) +
                        fullBox("stco", 0, 0, empty4));
    const std::string minf =
        box("minf", fullBox("smhd", 0, 0, smhd) + box("dinf", fullBox("dref", 0, 0, dref)) + stbl);
    const std::uint8_t version = wide ? 1 : 0;
    const std::string mdia =
        box("mdia", fullBox("mdhd", version, 0, mdhd) + fullBox("hdlr", 0, 0, hdlr) + minf);
    const std::string trak = box("trak", fullBox("tkhd", version, 3, tkhd) + mdia);
    const std::string moov = box("moov", fullBox("mvhd", version, 0, mvhd) + trak);
    return box("ftyp", ftyp) + moov + box("mdat", "");
}

// Writes a temporary file beside the target and renames it into place. Failures, exceptions
// included, end in false.
bool writeAudioMpeg4(const std::string& path, double seconds, int sampleRate, int channels) {
    try {
        const std::string bytes = audioMpeg4Bytes(seconds, sampleRate, channels);
        const std::filesystem::path target(path);
        std::filesystem::path temp = target;
        static std::atomic<unsigned> counter{0};
        // Process id and counter keep concurrent writers off each other's temporary file. Staying
        // in the target's directory keeps the rename within one file system.
        temp += ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // Buffered bytes may fail only when written out, so the stream is checked after the
            // flush. The enclosing block closes the file before the rename.
            out.flush();
            if (!out) {
                out.close();
                std::error_code ec;
                std::filesystem::remove(temp, ec);
                return false;
            }
        }
        std::error_code ec;
        std::filesystem::rename(temp, target, ec);
        if (ec) {
            std::filesystem::remove(temp, ec);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Callers must have checked that 4 bytes exist from at. The step through unsigned char stops a
// byte such as 0x80 from being sign-extended over the higher bits.
std::uint32_t get32(const std::string& s, size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

std::uint64_t get64(const std::string& s, size_t at) {
    return (static_cast<std::uint64_t>(get32(s, at)) << 32) | get32(s, at + 4);
}

struct BoxRef {
    std::string type;
    size_t payload = 0;  // offset of the payload
    size_t end = 0;      // offset after the box
};

// The box starting at `at` within [at, limit); nothing when its header does not fit.
std::optional<BoxRef> boxAt(const std::string& s, size_t at, size_t limit) {
    if (limit > s.size() || at + 8 > limit) return std::nullopt;
    std::uint64_t size = get32(s, at);
    BoxRef b;
    b.type = s.substr(at + 4, 4);
    b.payload = at + 8;
    // A size of 1 announces a 64-bit size after the type, which moves the payload to 16 bytes past
    // at.
    if (size == 1) {
        if (at + 16 > limit) return std::nullopt;
        size = get64(s, at + 8);
        b.payload = at + 16;
    } else if (size == 0) {
        size = limit - at;  // to the end of the enclosing space
    }
    // A box may neither be smaller than its own header nor run past limit. Comparing with limit -
    // at avoids the overflow that at + size could have with a huge 64-bit size.
    if (size < b.payload - at || size > limit - at) return std::nullopt;
    b.end = at + static_cast<size_t>(size);
    return b;
}

// Looks through the siblings in one range, without descending, and returns the first match. A
// malformed box ends the search, since its size is needed to find the next.
std::optional<BoxRef> findChild(const std::string& s, size_t from, size_t limit,
                                const std::string& type) {
    size_t at = from;
    while (at < limit) {
        auto b = boxAt(s, at, limit);
        if (!b) return std::nullopt;
        if (b->type == type) return b;
        if (b->end <= at) return std::nullopt;
        at = b->end;
    }
    return std::nullopt;
}

// Version 0 has 4-byte times, so the timescale sits at 4 + 4 + 4 = 12 and the duration at 16;
// version 1 has 8-byte times, giving 4 + 8 + 8 = 20 and 24.
std::optional<MediaTime> mvhdDuration(const std::string& s, const BoxRef& mvhd) {
    const size_t p = mvhd.payload;
    if (p + 4 > mvhd.end) return std::nullopt;
    const int version = static_cast<unsigned char>(s[p]);
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    if (version == 1) {
        if (p + 32 > mvhd.end) return std::nullopt;
        timescale = get32(s, p + 20);
        duration = get64(s, p + 24);
        if (duration == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    } else if (version == 0) {
        if (p + 20 > mvhd.end) return std::nullopt;
        timescale = get32(s, p + 12);
        duration = get32(s, p + 16);
        if (duration == 0xFFFFFFFFu) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // MediaTime takes signed numbers, so values that would turn negative in the casts are refused,
    // as is a timescale of 0, which gives no length in seconds.
    if (timescale == 0 ||
        timescale > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        duration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return MediaTime::make(static_cast<std::int64_t>(duration),
                           static_cast<std::int32_t>(timescale));
}

}  // namespace

std::optional<MediaTime> parseMpeg4Duration(const std::string& bytes) {
    auto moov = findChild(bytes, 0, bytes.size(), "moov");
    if (!moov) return std::nullopt;
    auto mvhd = findChild(bytes, moov->payload, moov->end, "mvhd");
    if (!mvhd) return std::nullopt;
    return mvhdDuration(bytes, *mvhd);
}

std::optional<MediaTime> readMpeg4Duration(const std::string& path) {
    try {
        // Walks the top-level boxes by their headers, so a large media payload is never read.
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        in.seekg(0, std::ios::end);
        const auto fileSize = static_cast<std::uint64_t>(in.tellg());
        std::uint64_t at = 0;
        constexpr std::uint64_t kMaxMoov = 64ULL * 1024 * 1024;
        while (at + 8 <= fileSize) {
            std::string head(16, '\0');
            in.clear();
            in.seekg(static_cast<std::streamoff>(at));
            const auto want =
                static_cast<std::streamsize>(std::min<std::uint64_t>(16, fileSize - at));
            in.read(head.data(), want);
            if (in.gcount() != want) return std::nullopt;
            head.resize(static_cast<size_t>(want));
            std::uint64_t size = get32(head, 0);
            std::uint64_t headerSize = 8;
            if (size == 1) {
                if (head.size() < 16) return std::nullopt;
                size = get64(head, 8);
                headerSize = 16;
            } else if (size == 0) {
                size = fileSize - at;
            }
            // With size at least headerSize, at grows by 8 or more each round, so the loop ends.
            if (size < headerSize || size > fileSize - at) return std::nullopt;
            if (head.compare(4, 4, "moov") == 0) {
                // The size comes from the file, so the cap of 64 MiB bounds the allocation below.
                if (size > kMaxMoov) return std::nullopt;
                std::string moov(static_cast<size_t>(size), '\0');
                in.clear();
                in.seekg(static_cast<std::streamoff>(at));
                in.read(moov.data(), static_cast<std::streamsize>(size));
                if (in.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
                // The buffer includes the box header, so the parser finds moov at offset 0.
                return parseMpeg4Duration(moov);
            }
            at += size;
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// The 9 characters cut off are localhost without its slash, so localhost/a.m4a becomes /a.m4a.
// Only the URL form is percent-decoded; a plain path keeps any percent sign as it is.
std::string filePathFromURL(const std::string& url) {
    static const std::string scheme = "file://";
    if (url.size() >= scheme.size() && url.compare(0, scheme.size(), scheme) == 0) {
        std::string rest = url.substr(scheme.size());
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
        return text::percentDecode(rest, false);
    }
    if (url.find("://") != std::string::npos) return "";
    return url;
}

URLAsset URLAsset::URLAssetWithURL(const std::string& url) {
    return URLAsset(filePathFromURL(url));
}

// Reads the file anew on each call; nothing is cached. Zero is also the answer for a readable
// movie of no length, and isReadable tells the two apart.
MediaTime URLAsset::duration() const {
    if (path_.empty()) return MediaTime::zero();
    auto d = readMpeg4Duration(path_);
    return d ? *d : MediaTime::zero();
}

bool URLAsset::isReadable() const {
    return !path_.empty() && readMpeg4Duration(path_).has_value();
}

}  // namespace platform::media
