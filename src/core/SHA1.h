#pragma once

#include <string>

// SHA-1 of a text's UTF-8 bytes. Stateless and thread-safe.
class SHA1 {
  public:
    SHA1() = delete;

    // 40 lower-case hex digits.
    static std::string sha1(const std::string& text);
};
