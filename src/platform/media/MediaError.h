#pragma once

#include <string>

namespace platform::media {

// An error of the media frameworks, as their error objects carry it.
struct MediaError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
};

}  // namespace platform::media
