#pragma once

namespace platform::ui {

// A colour of the user-interface layer: red, green, blue and alpha in the
// device RGB space, each on the scale 0 to 1. Components outside that scale
// are kept as given (extended range); drawing clamps them.
class UIColor {
public:
    constexpr UIColor() = default;
    constexpr UIColor(double red, double green, double blue, double alpha)
        : red_(red), green_(green), blue_(blue), alpha_(alpha) {}
    static constexpr UIColor white(double white, double alpha) {
        return {white, white, white, alpha};
    }

    // Named colours with the platform's values.
    static constexpr UIColor black() { return {0, 0, 0, 1}; }
    static constexpr UIColor darkGray() { return white(1.0 / 3.0, 1); }
    static constexpr UIColor gray() { return white(0.5, 1); }
    static constexpr UIColor lightGray() { return white(2.0 / 3.0, 1); }
    static constexpr UIColor whiteColor() { return white(1, 1); }
    static constexpr UIColor clear() { return {0, 0, 0, 0}; }
    static constexpr UIColor redColor() { return {1, 0, 0, 1}; }
    static constexpr UIColor greenColor() { return {0, 1, 0, 1}; }
    static constexpr UIColor blueColor() { return {0, 0, 1, 1}; }
    static constexpr UIColor systemBlue() { return {0.0, 122.0 / 255.0, 1.0, 1}; }

    // The same colour with its alpha replaced (not multiplied).
    constexpr UIColor withAlphaComponent(double alpha) const { return {red_, green_, blue_, alpha}; }

    // Reads the four components; always succeeds for an RGB colour.
    bool getRed(double* red, double* green, double* blue, double* alpha) const;

    // Make this the fill, the stroke, or both colours of the current
    // drawing context (nothing happens outside a drawing pass).
    void setFill() const;
    void setStroke() const;
    void set() const;

    constexpr double red() const { return red_; }
    constexpr double green() const { return green_; }
    constexpr double blue() const { return blue_; }
    constexpr double alpha() const { return alpha_; }

    constexpr bool operator==(const UIColor&) const = default;

private:
    double red_ = 0.0;
    double green_ = 0.0;
    double blue_ = 0.0;
    double alpha_ = 1.0;
};

// The image-processing colour type: a colour's four components as the
// imaging framework reads them, made from a UIColor by conversion.
class CIColor {
public:
    explicit CIColor(const UIColor& color)
        : red_(color.red()), green_(color.green()), blue_(color.blue()), alpha_(color.alpha()) {}

    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }

private:
    double red_, green_, blue_, alpha_;
};

}  // namespace platform::ui
