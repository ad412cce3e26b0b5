#pragma once

#include "QuorvelCore/Desktop/Swatch.h"

#include <vector>

namespace quorvel {

/// The dark appearance's colours as named swatches, the alphas they are used at and the contrast floors they
/// meet. The application reads the swatches when it builds its colour roles; the floors and lists are the
/// checkable description of the palette. Everything here is constant; safe from any thread and during static
/// initialisation.
namespace DarkPalette {

const Swatch& ground();
const Swatch& raised();
const Swatch& inset();
const Swatch& ink();
const Swatch& inkSecondary();
const Swatch& inkTertiary();
/// "ink+contrast": `ink` in increased contrast.
const Swatch& increasedInk();
/// "inkSecondary+contrast".
const Swatch& increasedInkSecondary();
/// "inkTertiary+contrast".
const Swatch& increasedInkTertiary();
const Swatch& brand();
const Swatch& brandInk();
const Swatch& attention();

/// `ground`, `raised`, `inset`.
const std::vector<Swatch>& textSurfaces();
/// `ink`, `inkSecondary`, `inkTertiary`.
const std::vector<Swatch>& inkWeights();
/// `increasedInk`, `increasedInkSecondary`, `increasedInkTertiary`.
const std::vector<Swatch>& increasedInkWeights();
/// `brandInk`, `attention`.
const std::vector<Swatch>& accentInks();

/// `ink` at this alpha is the separator.
inline constexpr double hairlineAlpha = 0.2;
/// `ink` at this alpha is the separator in increased contrast.
inline constexpr double increasedHairlineAlpha = 0.42;
/// `brandInk` at this alpha is the selection tint.
inline constexpr double selectionAlpha = 0.14;
/// A dimmed control's fill and marks are drawn at this opacity; its texts are not dimmed.
inline constexpr double dimmedAlpha = 0.82;

/// `brandInk` at `selectionAlpha` over `base`, named "brandInk over <base>".
Swatch selectionTint(const Swatch& base);

/// The least contrast ratios the values above meet.
namespace Floor {
/// `ink` and `inkSecondary`, and every increased ink weight, on every text surface.
inline constexpr double bodyText = 8.0;
/// `inkTertiary` on every text surface.
inline constexpr double quietText = 6.0;
/// Each accent ink on every text surface.
inline constexpr double accentInk = 4.5;
/// Non-text marks: `ink` at `increasedHairlineAlpha` over each text surface.
inline constexpr double graphic = 3.0;
/// `ink` on `brand`.
inline constexpr double onBrand = 4.5;
/// Neighbouring text surfaces; the selection tint against the surface under it.
inline constexpr double surfaceStep = 1.25;
/// `ink` at `hairlineAlpha` over each text surface, against that surface.
inline constexpr double hairline = 1.7;
/// Neighbouring ink weights.
inline constexpr double weightGap = 1.15;
/// Neighbouring increased ink weights.
inline constexpr double increasedWeightGap = 1.1;
} // namespace Floor

} // namespace DarkPalette
} // namespace quorvel
