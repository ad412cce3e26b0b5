#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

/// A named, opaque 24-bit sRGB colour and the arithmetic needed to state contrast: WCAG 2.x relative
/// luminance and contrast ratio, and alpha compositing. Equal when both the name and the value are equal.
struct Swatch {
    /// For example "ground" or "ink+contrast"; a composite's name joins the names of its parts.
    std::string name;
    /// 0xRRGGBB; bits 24-31 are zero.
    std::uint32_t hex = 0;

    int red() const { return static_cast<int>((hex >> 16) & 0xFF); }
    int green() const { return static_cast<int>((hex >> 8) & 0xFF); }
    int blue() const { return static_cast<int>(hex & 0xFF); }

    /// WCAG 2.x: each channel linearised from sRGB, then 0.2126 R + 0.7152 G + 0.0722 B.
    double relativeLuminance() const;
    /// The WCAG 2.x contrast ratio, 1 to 21; symmetric.
    double contrast(const Swatch& other) const;
    /// red >= green >= blue.
    bool isWarmNeutral() const { return red() >= green() && green() >= blue(); }
    /// This swatch at `alpha` (0 to 1) composited over the opaque `base`: each channel mixed in double
    /// precision, rounded half away from zero and clamped to 0-255. Named "<this> over <base>".
    Swatch over(const Swatch& base, double alpha) const;

    bool operator==(const Swatch&) const = default;
};

} // namespace quorvel
