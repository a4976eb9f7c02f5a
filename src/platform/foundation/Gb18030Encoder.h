#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace platform::text {

// Turns UTF-8 into GB 18030 with one converter kept for its life, for a writer that encodes many
// short texts. ASCII text is the same in both and is passed through without the converter. Not
// shared between threads: each user keeps its own.
class Gb18030Encoder {
  public:
    Gb18030Encoder();
    ~Gb18030Encoder();
    Gb18030Encoder(const Gb18030Encoder&) = delete;
    Gb18030Encoder& operator=(const Gb18030Encoder&) = delete;

    // Appends the GB 18030 bytes of `utf8` to `out` and answers the text's length in UTF-16
    // units. False (and `out` unchanged) when the text is not UTF-8 or cannot be written.
    [[nodiscard]] bool append(std::string_view utf8, std::string& out, size_t& utf16Units);

  private:
    struct Closer {
        void operator()(UConverter* converter) const;
    };
    std::unique_ptr<UConverter, Closer> converter_;
    std::u16string units_;
};

// True when every byte is below 0x80.
bool isAscii(std::string_view bytes);

}  // namespace platform::text
