/*
 * Converts points, sizes and rectangles to keyed dynamic values and back; a value that is no
 * object, or a key that is absent or holds no number, reads as 0.
 */
#include "platform/ui/Geometry.h"

namespace platform::ui {

namespace {
double number(const Value& v, const char* key) {
    if (!v.is_object()) return 0;
    auto it = v.find(key);
    return it != v.end() && it->is_number() ? it->get<double>() : 0;
}
}  // namespace

Value toValue(Point p) {
    return Value{{"x", p.x}, {"y", p.y}};
}
Value toValue(Size s) {
    return Value{{"width", s.width}, {"height", s.height}};
}
Value toValue(const Rect& r) {
    // Origin and size share one flat object, so pointFromValue and sizeFromValue can also read
    // their part from a rectangle's value.
    return Value{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}
Point pointFromValue(const Value& v) {
    return {number(v, "x"), number(v, "y")};
}
Size sizeFromValue(const Value& v) {
    return {number(v, "width"), number(v, "height")};
}
Rect rectFromValue(const Value& v) {
    return {number(v, "x"), number(v, "y"), number(v, "width"), number(v, "height")};
}

}  // namespace platform::ui
