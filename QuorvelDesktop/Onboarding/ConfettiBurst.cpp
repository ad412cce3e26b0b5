/*
 * Turns the poses of a seeded confetti model into maps that QML can draw, for whatever moment the
 * view asks about.
 */
#include "QuorvelDesktop/Onboarding/ConfettiBurst.h"

#include <QVariantMap>

#include <numbers>

namespace quorvel {

ConfettiBurst::ConfettiBurst(QObject* parent)
    : QObject(parent)
    , model_(std::make_unique<ConfettiModel>(std::uint64_t(seed_))) {}

ConfettiBurst::~ConfettiBurst() = default;

void ConfettiBurst::setSeed(int seed) {
    // Setting the seed already in force keeps the model and emits nothing.
    if (seed != seed_) {
        seed_ = seed;
        model_ = std::make_unique<ConfettiModel>(std::uint64_t(seed));
        emit changed();
    }
}

QVariantList ConfettiBurst::poses(double seconds) const {
    QVariantList list;
    for (const ConfettiModel::Pose& pose : model_->poses(seconds)) {
        const Swatch& swatch = ConfettiModel::colours()[pose.colour];
        // The model's angle is in radians: a quarter turn, pi/2, goes out as 90.
        list.append(QVariantMap{{"colour", QColor(swatch.red(), swatch.green(), swatch.blue())},
                                {"x", pose.x},
                                {"y", pose.y},
                                {"angle", pose.angle * 180 / std::numbers::pi},
                                {"scale", pose.scale}});
    }
    return list;
}

} // namespace quorvel
