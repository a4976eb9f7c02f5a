#pragma once

#include <string>

namespace testsupport {

// A long marked-up message as a hostile history page carries it: tags, entities, addresses and
// numbers, over a megabyte in one message.
inline std::string longMarkedUpMessage() {
    const std::string piece =
        "<p><b>期末通知</b>：详见 http://www.example.edu/notice?id=12345&amp;t=1 ，"
        "或致电 138-0013-8000。</p>\n";
    std::string text;
    while (text.size() < 1200000) text += piece;
    return text;
}

}  // namespace testsupport
