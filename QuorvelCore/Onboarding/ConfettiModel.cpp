// The done screen's burst of confetti as data a view draws, from a seed.
#include "QuorvelCore/Onboarding/ConfettiModel.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quorvel {
namespace {

/// Uniform in [0, 1) from the engine's 53 high bits: unlike the standard distributions, the same on every
/// standard library.
class ConfettiRandom {
public:
    explicit ConfettiRandom(std::uint64_t seed)
        : engine_(seed) {}

    // Shifting out 11 of 64 bits leaves 53, which a double holds exactly. The largest result is
    // therefore 1 - 2^-53, and 1 itself is not reached.
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    /// Uniform in [centre - range, centre + range).
    double around(double centre, double range) { return centre + range * (2 * unit() - 1); }

private:
    // The standard fixes this engine's output for a given seed, which the repeatable burst relies
    // on.
    std::mt19937_64 engine_;
};

/// Births of one colour during the emission: 0, 1/12, ... while before 0.4 s.
int birthsPerColour() {
    // 0.4 * 12 is 4.8, rounded up to 5 births. The small subtraction keeps a product that should
    // be whole, but lands a hair above, from gaining an extra birth.
    return static_cast<int>(std::ceil(ConfettiModel::emissionDuration * ConfettiModel::birthRate - 1e-9));
}

} // namespace

const std::array<Swatch, 6>& ConfettiModel::colours() {
    static const std::array<Swatch, 6> swatches{{
        {"systemBlue", 0x007AFF},
        {"systemGreen", 0x34C759},
        {"systemOrange", 0xFF9500},
        {"systemPink", 0xFF2D55},
        {"systemPurple", 0xAF52DE},
        {"systemTeal", 0x30B0C7},
    }};
    return swatches;
}

ConfettiModel::ConfettiModel(std::uint64_t seed) {
    ConfettiRandom random(seed);
    const int births = birthsPerColour();
    pieces_.reserve(static_cast<std::size_t>(births) * colours().size());
    // Each piece takes five draws in a fixed order: start, speed, direction, spin, scale.
    // Reordering them, or the loops, changes the burst a seed gives.
    for (int birth = 0; birth < births; ++birth) {
        for (std::size_t colour = 0; colour < colours().size(); ++colour) {
            Piece piece;
            piece.colour = colour;
            piece.birth = birth / birthRate;
            piece.startX = random.around(emitterCentreX, emitterWidth / 2);
            const double speed = random.around(velocity, velocityRange);
            const double direction = random.around(0, emissionRange / 2);
            // The direction is measured from straight down, so the sine goes to x and the cosine
            // to y.
            piece.velocityX = speed * std::sin(direction);
            piece.velocityY = speed * std::cos(direction);
            // The range is wider than the centre value, so spin runs from -2 to 10 and some pieces
            // turn the other way.
            piece.spin = random.around(spin, spinRange);
            piece.scale = random.around(scale, scaleRange);
            pieces_.push_back(piece);
        }
    }
}

// Each pose is worked out from the piece's age alone, so moments can be asked for in any order and
// skipped frames do no harm. A piece leaving at 200 points a second downwards is at y = 200 + 90 =
// 290 after one second.
std::vector<ConfettiModel::Pose> ConfettiModel::poses(double seconds) const {
    std::vector<Pose> alive;
    for (const Piece& piece : pieces_) {
        const double age = seconds - piece.birth;
        if (age < 0 || age >= lifetime) {
            continue;
        }
        alive.push_back(Pose{piece.colour, piece.startX + piece.velocityX * age,
                             piece.velocityY * age + yAcceleration * age * age / 2, piece.spin * age,
                             piece.scale});
    }
    return alive;
}

// With the present constants the last birth is at 4/12 s, so the burst ends at about 3.33 s.
double ConfettiModel::endTime() const {
    double end = 0;
    for (const Piece& piece : pieces_) {
        end = std::max(end, piece.birth + lifetime);
    }
    return end;
}

} // namespace quorvel
