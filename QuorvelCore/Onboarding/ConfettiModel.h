#pragma once

#include "QuorvelCore/Desktop/Swatch.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quorvel {

/// The done screen's burst of confetti as data a view draws: every piece with its birth, start and motion,
/// drawn from a seeded generator so that one seed always gives the same burst. Coordinates are points in the
/// view (origin top left, y downwards); times are seconds since the burst began.
///
/// An emitting line 400 points wide centred at x = 280 on the top edge sends, for each of six colours, 12
/// pieces a second for 0.4 seconds (5 pieces a colour, at 0, 1/12, ... 4/12 s). Each piece lives 3 seconds,
/// leaves downwards within pi/10 either side of straight down at 220 ± 90 points a second, falls with 180
/// points a second squared, spins at 4 ± 6 radians a second and is drawn at 0.5 ± 0.25 of its 8 × 12-point
/// size with 2-point corners.
class ConfettiModel {
public:
    static constexpr double emitterCentreX = 280;
    static constexpr double emitterWidth = 400;
    static constexpr double birthRate = 12;
    static constexpr double emissionDuration = 0.4;
    static constexpr double lifetime = 3;
    static constexpr double velocity = 220;
    static constexpr double velocityRange = 90;
    /// The spread of directions around straight down, in radians (half of it to each side).
    static constexpr double emissionRange = 3.14159265358979323846 / 5;
    static constexpr double spin = 4;
    static constexpr double spinRange = 6;
    static constexpr double scale = 0.5;
    static constexpr double scaleRange = 0.25;
    static constexpr double yAcceleration = 180;
    static constexpr double pieceWidth = 8;
    static constexpr double pieceHeight = 12;
    static constexpr double pieceCornerRadius = 2;

    /// System blue, green, orange, pink, purple and teal, in that order.
    static const std::array<Swatch, 6>& colours();

    struct Piece {
        /// Index into `colours()`.
        std::size_t colour = 0;
        double birth = 0;
        double startX = 0;
        /// Points a second; y positive is downwards.
        double velocityX = 0;
        double velocityY = 0;
        /// Radians a second.
        double spin = 0;
        double scale = 0;
        bool operator==(const Piece&) const = default;
    };

    /// Where a living piece is drawn at one moment.
    struct Pose {
        std::size_t colour = 0;
        double x = 0;
        double y = 0;
        /// Radians, clockwise.
        double angle = 0;
        double scale = 0;
        bool operator==(const Pose&) const = default;
    };

    explicit ConfettiModel(std::uint64_t seed);

    /// Every piece, in order of birth, colours in `colours()` order at each birth.
    const std::vector<Piece>& pieces() const { return pieces_; }
    /// The pieces alive at `seconds` (born at or before it, less than `lifetime` old), in `pieces()` order.
    std::vector<Pose> poses(double seconds) const;
    /// The moment the last piece dies; nothing is drawn from then on.
    double endTime() const;

private:
    std::vector<Piece> pieces_;
};

} // namespace quorvel
