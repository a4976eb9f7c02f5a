#pragma once

#include <string>

namespace platform::ui {

// A colour with red, green, blue and alpha components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static Color colorWithRed(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // Components in 0..255, as designers give them.
    static Color rgb255(double r, double g, double b, double a = 1) {
        return {r / 255.0, g / 255.0, b / 255.0, a};
    }
    static Color colorWithWhite(double white, double a = 1) { return {white, white, white, a}; }

    static Color clearColor() { return {0, 0, 0, 0}; }
    static Color blackColor() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color darkGrayColor() { return colorWithWhite(1.0 / 3); }
    static Color grayColor() { return colorWithWhite(0.5); }
    static Color lightGrayColor() { return colorWithWhite(2.0 / 3); }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color greenColor() { return {0, 1, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color orangeColor() { return {1, 0.5, 0, 1}; }
    static Color yellowColor() { return {1, 1, 0, 1}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool isClear() const { return alpha <= 0; }
    bool isOpaque() const { return alpha >= 1; }
    // "#RRGGBB" (and "AA" when not opaque), for the console and test messages.
    std::string hexString() const;

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform::ui
