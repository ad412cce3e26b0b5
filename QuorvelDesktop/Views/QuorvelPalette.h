#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QPalette;

namespace quorvel {

/// The application's colour roles for QML. The appearance is dark when the desktop's window colour has a
/// lightness below 128: then the roles are the dark palette's swatches; otherwise they come from the
/// desktop's palette (`QPalette`). There is no increased-contrast variant on Linux. The roles follow the
/// desktop when its palette changes.
class QuorvelPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor brand READ brand NOTIFY changed)
    Q_PROPERTY(QColor onBrand READ onBrand NOTIFY changed)
    Q_PROPERTY(QColor brandInk READ brandInk NOTIFY changed)
    Q_PROPERTY(QColor positive READ positive NOTIFY changed)
    Q_PROPERTY(QColor attention READ attention NOTIFY changed)
    Q_PROPERTY(QColor ground READ ground NOTIFY changed)
    Q_PROPERTY(QColor raised READ raised NOTIFY changed)
    Q_PROPERTY(QColor inset READ inset NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor selection READ selection NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor inkSecondary READ inkSecondary NOTIFY changed)
    Q_PROPERTY(QColor inkTertiary READ inkTertiary NOTIFY changed)
    /// The opacity of a dimmed control's fill and marks (never of its texts).
    Q_PROPERTY(qreal dimmed READ dimmed CONSTANT)

public:
    struct Roles {
        bool dark = false;
        QColor brand, onBrand, brandInk, positive, attention, ground, raised, inset, separator, selection,
            ink, inkSecondary, inkTertiary;
    };

    /// The roles for a desktop palette.
    static Roles roles(const QPalette& palette);

    explicit QuorvelPalette(QObject* parent = nullptr);

    bool dark() const { return roles_.dark; }
    QColor brand() const { return roles_.brand; }
    QColor onBrand() const { return roles_.onBrand; }
    QColor brandInk() const { return roles_.brandInk; }
    QColor positive() const { return roles_.positive; }
    QColor attention() const { return roles_.attention; }
    QColor ground() const { return roles_.ground; }
    QColor raised() const { return roles_.raised; }
    QColor inset() const { return roles_.inset; }
    QColor separator() const { return roles_.separator; }
    QColor selection() const { return roles_.selection; }
    QColor ink() const { return roles_.ink; }
    QColor inkSecondary() const { return roles_.inkSecondary; }
    QColor inkTertiary() const { return roles_.inkTertiary; }
    static qreal dimmed();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Roles roles_;
};

} // namespace quorvel
