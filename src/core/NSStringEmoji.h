#pragma once

#include <string>

// The emoji test and filter of the message input. The text is walked by composed character
// sequences: a surrogate pair, or one character together with the combining marks and variation
// selectors that follow it. Stateless and thread-safe.
class NSStringEmoji {
  public:
    NSStringEmoji() = delete;

    // The answer of the last sequence that decides: a sequence of the pair, keycap, presentation
    // or single class says true, a lone U+278B..U+2792 says false again.
    static bool isContainEmoji(const std::string& text);
    // The text without its sequences of the pair, keycap and single classes; presentation
    // sequences (second unit U+FE0F) stay.
    static std::string filterEmoji(const std::string& text);
};
