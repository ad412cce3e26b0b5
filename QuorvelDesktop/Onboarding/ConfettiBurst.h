#pragma once

#include "QuorvelCore/Onboarding/ConfettiModel.h"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quorvel {

/// The done screen's confetti for a view: the poses of one seeded burst at a moment, drawn as rectangles.
class ConfettiBurst : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int seed READ seed WRITE setSeed NOTIFY changed)
    Q_PROPERTY(double endTime READ endTime NOTIFY changed)
    Q_PROPERTY(double pieceWidth READ pieceWidth CONSTANT)
    Q_PROPERTY(double pieceHeight READ pieceHeight CONSTANT)
    Q_PROPERTY(double cornerRadius READ cornerRadius CONSTANT)

public:
    explicit ConfettiBurst(QObject* parent = nullptr);
    ~ConfettiBurst() override;

    int seed() const { return seed_; }
    void setSeed(int seed);
    double endTime() const { return model_->endTime(); }
    static double pieceWidth() { return ConfettiModel::pieceWidth; }
    static double pieceHeight() { return ConfettiModel::pieceHeight; }
    static double cornerRadius() { return ConfettiModel::pieceCornerRadius; }

    /// The living pieces at `seconds`: maps of colour, x, y, angle (degrees) and scale.
    Q_INVOKABLE QVariantList poses(double seconds) const;

signals:
    void changed();

private:
    int seed_ = 1;
    std::unique_ptr<ConfettiModel> model_;
};

} // namespace quorvel
