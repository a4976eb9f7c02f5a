/*
 * Hands a failed check to the installed handler, or prints it and aborts, and cuts inputs into
 * pieces.
 */
#include "fuzz/Fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace fuzz {

namespace {

FailureHandler& handler() {
    static FailureHandler h;
    return h;
}

}  // namespace

void fail(const char* check, const char* file, int line) {
    const std::string what = std::string(file) + ":" + std::to_string(line) + ": " + check;
    if (handler()) handler()(what);
    // Also reached if a handler returns, so the [[noreturn]] promise holds.
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

void setFailureHandler(FailureHandler h) {
    handler() = std::move(h);
}

std::vector<std::string> splitInput(std::string_view input, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = input.find(separator, start);
        pieces.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
        // The last piece is added before returning: "a,,b" gives "a", "", "b", and empty input one
        // empty piece.
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

}  // namespace fuzz
