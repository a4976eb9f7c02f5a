/*
 * Turns JSON text into dynamic values and back, and coerces a value of any kind to a number, a
 * bool or a string. parseJson feeds the library's parser through DepthLimitedSax, so nesting is
 * checked while the tree is built. compactJson and depthOf walk a finished tree with a vector as
 * their stack, so depth costs heap and not call stack. The coercions switch on the stored type and
 * hand strings to small scanners that read a leading number and ignore what follows; a kind with
 * no numeric meaning gives 0 or false.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Shortest "%g" text that reads back as the same double, as the platform prints a real.
std::string describeReal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[64];
    // Seventeen digits are enough for every finite double, so fewer are tried first. 0.1 stops at
    // once as "0.1"; 0.1 + 0.2 prints as "0.3" with 15 and 16 digits, which reads back as another
    // double, and ends as "0.30000000000000004".
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
        if (std::strtod(buffer, nullptr) == d) break;
    }
    return buffer;
}

// Cuts towards zero (-3.9 gives -3). Values outside the range of Int are pinned first, since
// casting them is undefined behaviour; NaN gives 0.
template <typename Int>
Int saturatingCast(double d) {
    if (std::isnan(d)) return 0;
    // The int64_t maximum becomes 2^63 as a double, one more than the type holds. With > instead
    // of >=, exactly 2^63 would reach the cast.
    if (d >= static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    if (d <= static_cast<double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(d);
}

// The leading real of a text, as the platform's scanner reads it: blanks, sign, digits, an
// optional fraction and exponent; 0 when there is none.
double leadingReal(const std::string& text) {
    // The scan marks off the part strtod may see. Given the whole text, strtod would also accept
    // "inf", "nan" and hex such as "0x10"; here all three give 0.
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // One digit on either side of the point is enough: ".5" gives 0.5 and "5." gives 5, but "." or
    // "-" alone gives 0.
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is tried with a second index and joined only when it has a digit: "2e+"
        // stays 2, while " -1.5e3x" gives -1500.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    // strtod follows the C locale, which is what the platform's scanner used for numbers.
    const std::string number = text.substr(start, i - start);
    return std::strtod(number.c_str(), nullptr);
}

// Builds the value as the DOM parser does, refusing arrays and objects beyond the depth limit
// before they are made.
class DepthLimitedSax {
  public:
    // `result` is filled in place, so it must outlive this object, and it may hold part of a tree
    // after a failed parse.
    DepthLimitedSax(Value& result, size_t maxDepth) : dom_(result, false), maxDepth_(maxDepth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool b) { return dom_.boolean(b); }
    bool number_integer(Value::number_integer_t n) { return dom_.number_integer(n); }
    bool number_unsigned(Value::number_unsigned_t n) { return dom_.number_unsigned(n); }
    bool number_float(Value::number_float_t n, const std::string& s) {
        return dom_.number_float(n, s);
    }
    bool string(std::string& s) { return dom_.string(s); }
    bool binary(Value::binary_t& b) { return dom_.binary(b); }
    bool key(std::string& k) { return dom_.key(k); }
    // enter() runs first: past the limit the builder is not called, and the false answer makes the
    // library stop parsing.
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&) {
        // The error is not passed on to the builder; parseJson words its message from this
        // position.
        errorByte_ = position;
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    std::size_t errorByte() const { return errorByte_; }

  private:
    bool enter() {
        // With a limit of 256 the 256th open container is accepted and the 257th refused. Siblings
        // do not add up, because the end handlers count back down: "[[],[]]" reaches 2.
        if (++depth_ <= maxDepth_) return true;
        tooDeep_ = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Value> dom_;
    size_t maxDepth_;
    size_t depth_ = 0;
    bool tooDeep_ = false;
    std::size_t errorByte_ = 0;
};

}  // namespace

// Written with a stack of our own instead of the library's recursion.
std::string compactJson(const Value& root) {
    constexpr auto kReplace = Value::error_handler_t::replace;
    if (!root.is_structured()) return root.dump(-1, ' ', false, kReplace);
    // One open container: its next child and whether a comma is still to be left out. Pointer and
    // iterator refer into `root`, which must not change during the walk.
    struct Frame {
        const Value* value;
        Value::const_iterator next;
        bool first;
    };
    std::string out;
    std::vector<Frame> stack;
    const auto open = [&](const Value& v) {
        out += v.is_object() ? '{' : '[';
        stack.push_back({&v, v.cbegin(), true});
    };
    open(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // A frame with no children left is closed here. An empty container arrives at once and
        // gives "{}" or "[]".
        if (frame.next == frame.value->cend()) {
            out += frame.value->is_object() ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (!frame.first) out += ',';
        frame.first = false;
        if (frame.value->is_object()) {
            // The key is wrapped in a string value so that the library quotes and escapes it like
            // any other string.
            out += Value(frame.next.key()).dump(-1, ' ', false, kReplace);
            out += ':';
        }
        const Value& child = *frame.next;
        // Step on before opening the child, or this frame would write the same child again when it
        // is back on top. {"a":[1,2]} grows as { then "a": then [ then 1 then ,2 then ] then }.
        ++frame.next;
        // `frame` may move when the stack grows: it is not used after this point.
        if (child.is_structured()) {
            open(child);
        } else {
            out += child.dump(-1, ' ', false, kReplace);
        }
    }
    return out;
}

std::optional<Value> parseJson(std::string_view text, std::string* error, size_t maxDepth) {
    // The parser takes a NUL byte for the end of the text: "{...}\0garbage" must not read as
    // the object before it. JSON holds no raw NUL, in strings or outside them.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        if (error) *error = "JSON text holds a NUL byte at byte " + std::to_string(nul);
        return std::nullopt;
    }
    Value result;
    DepthLimitedSax sax(result, maxDepth);
    bool parsed = false;
    // The library's own exceptions count as a failed parse; others, such as std::bad_alloc, reach
    // the caller.
    try {
        parsed = Value::sax_parse(text, &sax);
    } catch (const Value::exception&) {
        parsed = false;
    }
    if (parsed) return result;
    // `error` is written on failure alone, so an older text stays in it after a success. Depth is
    // asked first because a refusal by enter() does not pass through parse_error and sets no byte
    // position.
    if (error) {
        // The parser's own message quotes what it read last; callers log the text beside this.
        *error = sax.tooDeep()
                     ? "JSON text nests deeper than " + std::to_string(maxDepth) + " levels"
                     : "JSON text did not parse at byte " + std::to_string(sax.errorByte());
    }
    return std::nullopt;
}

size_t depthOf(const Value& v) {
    size_t deepest = 0;
    // Each entry carries the number of containers around it. For [[1],2] the root at 0 gives 1,
    // [1] at 1 gives 2, and the numbers are skipped: the answer is 2. An empty array counts as 1,
    // as it does for the parser's limit.
    std::vector<std::pair<const Value*, size_t>> pending{{&v, 0}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const Value& child : *value) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// A scalar reads differently alone than inside a container, whose text is JSON: true gives "1" but
// [true] gives "[true]", 1.0 gives "1" but [1.0] gives "[1.0]", and strings gain quotes.
std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::string:
            return v.get_ref<const std::string&>();
        case Value::value_t::number_integer:
            return std::to_string(v.get<int64_t>());
        case Value::value_t::number_unsigned:
            return std::to_string(v.get<uint64_t>());
        case Value::value_t::number_float:
            return describeReal(v.get<double>());
        case Value::value_t::boolean:
            return v.get<bool>() ? "1" : "0";
        case Value::value_t::null:
            return "<null>";
        case Value::value_t::discarded:
            return "(null)";
        default:
            // Arrays, objects and binary: their JSON text, lenient about bad UTF-8.
            return compactJson(v);
    }
}

std::string describe(const Value* v) {
    return v ? describe(*v) : "(null)";
}

std::string describe(const std::optional<Value>& v) {
    return v ? describe(*v) : "(null)";
}

// A key that holds null gives "<null>", which tells it apart from a missing key.
std::string describeKey(const Value& v, const std::string& key) {
    if (!v.is_object()) return "(null)";
    auto it = v.find(key);
    if (it == v.end()) return "(null)";
    return describe(*it);
}

int64_t leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that INT64_MIN is reachable without overflow.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        if (saturated) continue;
        // Tests, without overflowing, whether value * 10 - digit would fall below kMin. At
        // -922337203685477580 the digit 8 passes and lands exactly on kMin; for 9 the bound is
        // -922337203685477579, so the value saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    // kMin has no positive counterpart, so negating it would overflow: "9223372036854775808" gives
    // the maximum instead.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

int64_t integerValue(const Value& v) {
    switch (v.type()) {
        case Value::value_t::number_integer:
            return v.get<int64_t>();
        // The parser stores integers without a minus sign as unsigned, so even a plain 5 comes
        // this way. Values above the int64_t maximum are pinned to it.
        case Value::value_t::number_unsigned: {
            const uint64_t u = v.get<uint64_t>();
            return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(u);
        }
        case Value::value_t::number_float:
            return saturatingCast<int64_t>(v.get<double>());
        case Value::value_t::boolean:
            return v.get<bool>() ? 1 : 0;
        case Value::value_t::string:
            return leadingInteger(v.get_ref<const std::string&>());
        default:
            return 0;
    }
}

// The stored kind decides what happens beyond 32 bits: the integer 4294967297 wraps to 1, while
// the real 4294967297.0 and the text "4294967297" both give 2147483647. Negative integers survive
// the unsigned casts: -1 has all low bits set and comes back as -1.
int32_t intValue(const Value& v) {
    switch (v.type()) {
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            // A number keeps its low 32 bits, as the platform's intValue of a long does.
            return static_cast<int32_t>(static_cast<uint32_t>(v.get<uint64_t>()));
        case Value::value_t::number_float:
            return saturatingCast<int32_t>(v.get<double>());
        case Value::value_t::string: {
            // A text saturates at the int range.
            const int64_t n = leadingInteger(v.get_ref<const std::string&>());
            if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
            if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
            return static_cast<int32_t>(n);
        }
        case Value::value_t::boolean:
            return v.get<bool>() ? 1 : 0;
        default:
            return 0;
    }
}

bool boolValue(const Value& v) {
    switch (v.type()) {
        case Value::value_t::boolean:
            return v.get<bool>();
        case Value::value_t::number_integer:
            return v.get<int64_t>() != 0;
        case Value::value_t::number_unsigned:
            return v.get<uint64_t>() != 0;
        case Value::value_t::number_float:
            return v.get<double>() != 0.0;
        case Value::value_t::string: {
            // Only the first character that matters is judged: " -007" is true through its 7,
            // while "No", "000" and blanks are false. "0.5" is false because the point follows the
            // zeros, although the number 0.5 is true.
            const auto& s = v.get_ref<const std::string&>();
            size_t i = 0;
            while (i < s.size() && isBlank(s[i])) ++i;
            if (i == s.size()) return false;
            const char c = s[i];
            if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
            if (c == '+' || c == '-') ++i;
            while (i < s.size() && s[i] == '0') ++i;
            return i < s.size() && s[i] >= '1' && s[i] <= '9';
        }
        default:
            return false;
    }
}

// A text may have a fraction and an exponent here, which integerValue does not read: "1e3" is 1000
// here and 1 there. Integers beyond 2^53 may be rounded.
double doubleValue(const Value& v) {
    switch (v.type()) {
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            return v.get<double>();
        case Value::value_t::boolean:
            return v.get<bool>() ? 1.0 : 0.0;
        case Value::value_t::string:
            return leadingReal(v.get_ref<const std::string&>());
        default:
            return 0.0;
    }
}

}  // namespace platform
