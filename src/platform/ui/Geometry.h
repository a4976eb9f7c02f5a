/*
 * Defines the plane geometry and text range types. Rect stores its origin and size as given,
 * negative sizes included; the min and max methods put the edges in order, and the hit tests are
 * built on them. AffineTransform treats points as row vectors, so concat applies its left side
 * first, while scale, rotate and translate put the new step in front of the existing ones.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::ui {

// Points, sizes and rectangles in points, as the platform's geometry types.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // With a negative width the origin is the right edge: x = 10 and width = -4 give minX 6 and
    // maxX 10.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // The minimum edges are inside and the maximum edges outside, so a point on the border between
    // two adjacent rectangles belongs to only one of them.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool contains(const Rect& r) const {
        return !r.isEmpty() && !isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() &&
               r.minY() >= minY() && r.maxY() <= maxY();
    }
    // The comparisons are strict, so rectangles that merely share an edge do not intersect; an
    // empty one intersects nothing.
    bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && r.minX() < maxX() && r.maxX() > minX() &&
               r.minY() < maxY() && r.maxY() > minY();
    }
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // Insets may exceed the size: a width of 8 with dx = 5 becomes -2, which isEmpty reports as
    // empty. Negative insets grow the rectangle.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// An affine transform [a b 0; c d 0; tx ty 1], enough for scale, rotation and translation.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform makeRotation(double angle) {
        return {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
    }
    static AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    // This transform followed by `t`.
    AffineTransform concat(const AffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // The new step acts before the existing transform: on a translation by 10, scale(2, 2) sends x
    // = 1 to 12, whereas concat(makeScale(2, 2)) would send it to 22.
    AffineTransform scale(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform rotate(double angle) const { return makeRotation(angle).concat(*this); }
    AffineTransform translate(double x, double y) const {
        return makeTranslation(x, y).concat(*this);
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Compares exactly, so a rotation by a full turn can miss identity through rounding in the
    // sine.
    bool isIdentity() const { return *this == AffineTransform{}; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// A range of UTF-16 code units, as the platform counts text.
struct Range {
    // The largest long instead of the largest size_t, which leaves end() room to add a length
    // without wrapping.
    static constexpr size_t kNotFound = std::numeric_limits<long>::max();
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    friend bool operator==(const Range&, const Range&) = default;
};

// Geometry inside dynamic values (notification user info, animation values).
Value toValue(Point p);
Value toValue(Size s);
Value toValue(const Rect& r);
Point pointFromValue(const Value& v);
Size sizeFromValue(const Value& v);
Rect rectFromValue(const Value& v);

}  // namespace platform::ui
