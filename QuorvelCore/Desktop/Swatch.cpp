/*
 * Measures how far two colours stand apart and blends one over another. Contrast reduces both
 * colours to luminances through the per-channel linearisation, while compositing mixes the stored
 * sRGB channel values directly, without linearising them.
 */
#include "QuorvelCore/Desktop/Swatch.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

double linear(int channel) {
    const double s = channel / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

/// One channel of `top` at `alpha` over `bottom`; a NaN alpha gives 0.
std::uint32_t mixed(int top, int bottom, double alpha) {
    const double value = std::round(top * alpha + bottom * (1.0 - alpha));
    // The negated test also catches NaN, which would otherwise reach the integer cast, where it is
    // undefined.
    if (!(value > 0.0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min(value, 255.0));
}

} // namespace

double Swatch::relativeLuminance() const {
    return 0.2126 * linear(red()) + 0.7152 * linear(green()) + 0.0722 * linear(blue());
}

double Swatch::contrast(const Swatch& other) const {
    const double a = relativeLuminance();
    const double b = other.relativeLuminance();
    // White against black gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

Swatch Swatch::over(const Swatch& base, double alpha) const {
    const std::uint32_t value = mixed(red(), base.red(), alpha) << 16 |
                                mixed(green(), base.green(), alpha) << 8 | mixed(blue(), base.blue(), alpha);
    return Swatch{name + " over " + base.name, value};
}

} // namespace quorvel
