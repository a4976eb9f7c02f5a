#pragma once

#include <cstdint>

namespace platform::media {

// A rational media time, as the platform's media times: value / timescale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool valid = false;

    static MediaTime make(std::int64_t value, std::int32_t timescale) {
        return MediaTime{value, timescale, timescale > 0};
    }
    static MediaTime zero() { return MediaTime{0, 1, true}; }
    static MediaTime invalid() { return MediaTime{}; }
    // The time in seconds; 0 for an invalid time.
    double seconds() const {
        return valid && timescale > 0 ? static_cast<double>(value) / timescale : 0.0;
    }
};

}  // namespace platform::media
