// The done screen's seeded burst of confetti.
#include "QuorvelCore/Onboarding/ConfettiModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvel {
namespace {

// A fixed seed makes the pieces repeat from run to run, so exact counts and ranges can be checked.
constexpr std::uint64_t confettiTestSeed = 20260311;

TEST(ConfettiModel, SixColoursTwelveASecondForPointFourSeconds) {
    const ConfettiModel burst(confettiTestSeed);
    ASSERT_EQ(burst.pieces().size(), 30u);
    for (std::size_t i = 0; i < burst.pieces().size(); ++i) {
        const ConfettiModel::Piece& piece = burst.pieces()[i];
        EXPECT_EQ(piece.colour, i % 6);
        // i / 6 is integer division, so six pieces, one of each colour, share a birth time. The
        // fifth group is born at 4/12, about 0.333; a sixth would come at 5/12, past the 0.4
        // limit.
        EXPECT_DOUBLE_EQ(piece.birth, static_cast<double>(i / 6) / 12);
        EXPECT_LT(piece.birth, 0.4);
    }
    EXPECT_DOUBLE_EQ(burst.endTime(), 4.0 / 12 + 3);
    EXPECT_EQ(ConfettiModel::colours()[0], (Swatch{"systemBlue", 0x007AFF}));
    EXPECT_EQ(ConfettiModel::colours()[5].name, "systemTeal");
}

TEST(ConfettiModel, EveryPieceStaysWithinItsRanges) {
    const ConfettiModel burst(confettiTestSeed);
    for (const ConfettiModel::Piece& piece : burst.pieces()) {
        EXPECT_GE(piece.startX, 80);
        EXPECT_LE(piece.startX, 480);
        const double speed = std::hypot(piece.velocityX, piece.velocityY);
        EXPECT_GE(speed, 130 - 1e-9);
        EXPECT_LE(speed, 310 + 1e-9);
        EXPECT_GT(piece.velocityY, 0) << "leaves downwards";
        // atan2 takes x first here, so the angle is measured from straight down: at most 18
        // degrees to either side.
        EXPECT_LE(std::abs(std::atan2(piece.velocityX, piece.velocityY)), std::numbers::pi / 10 + 1e-12);
        EXPECT_GE(piece.spin, -2);
        EXPECT_LE(piece.spin, 10);
        EXPECT_GE(piece.scale, 0.25);
        EXPECT_LE(piece.scale, 0.75);
    }
}

TEST(ConfettiModel, OneSeedOneBurst) {
    EXPECT_EQ(ConfettiModel(confettiTestSeed).pieces(), ConfettiModel(confettiTestSeed).pieces());
    EXPECT_NE(ConfettiModel(confettiTestSeed).pieces(), ConfettiModel(confettiTestSeed + 1).pieces());
}

TEST(ConfettiModel, PosesFollowBirthLifetimeAndMotion) {
    const ConfettiModel burst(confettiTestSeed);
    EXPECT_EQ(burst.poses(0).size(), 6u);
    // Births at 0, 1/12 and 2/12 have passed by 0.2, which gives three groups of six. A piece
    // shows from its birth up to, but not including, three seconds later.
    EXPECT_EQ(burst.poses(0.2).size(), 18u);
    EXPECT_EQ(burst.poses(1).size(), 30u);
    EXPECT_EQ(burst.poses(3.05).size(), 24u) << "the first six have lived their three seconds";
    EXPECT_TRUE(burst.poses(burst.endTime()).empty());
    EXPECT_TRUE(burst.poses(-0.1).empty());

    const ConfettiModel::Piece& piece = burst.pieces()[7];
    const double age = 1.5;
    // At 1/12 + 1.5 all 30 pieces are alive, so index 7 among the poses is still piece 7. With
    // pieces missing from the front, the indices would shift.
    const ConfettiModel::Pose pose = burst.poses(piece.birth + age)[7];
    EXPECT_EQ(pose.colour, 1u);
    EXPECT_DOUBLE_EQ(pose.x, piece.startX + piece.velocityX * age);
    // Only y accelerates: 180 * 1.5 * 1.5 / 2 adds 202.5 to the distance covered at the starting
    // speed.
    EXPECT_DOUBLE_EQ(pose.y, piece.velocityY * age + 180 * age * age / 2);
    EXPECT_DOUBLE_EQ(pose.angle, piece.spin * age);
    EXPECT_DOUBLE_EQ(pose.scale, piece.scale);
}

} // namespace
} // namespace quorvel
