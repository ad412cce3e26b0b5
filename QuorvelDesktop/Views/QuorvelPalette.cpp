#include "QuorvelDesktop/Views/QuorvelPalette.h"

#include "QuorvelCore/Desktop/DarkPalette.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace quorvel {

namespace {

QColor color(const Swatch& swatch, double alpha = 1) {
    QColor result(swatch.red(), swatch.green(), swatch.blue());
    result.setAlphaF(static_cast<float>(alpha));
    return result;
}

/// `top` at `amount` over the opaque `base`.
QColor mix(const QColor& base, const QColor& top, double amount) {
    const auto channel = [amount](int b, int t) { return static_cast<int>(b + (t - b) * amount + 0.5); };
    return QColor(channel(base.red(), top.red()), channel(base.green(), top.green()),
                  channel(base.blue(), top.blue()));
}

} // namespace

QuorvelPalette::Roles QuorvelPalette::roles(const QPalette& palette) {
    Roles roles;
    roles.brand = color(DarkPalette::brand());
    roles.onBrand = color(DarkPalette::ink());
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    roles.dark = window.toHsl().lightness() < 128;
    if (roles.dark) {
        roles.brandInk = color(DarkPalette::brandInk());
        roles.attention = color(DarkPalette::attention());
        roles.ground = color(DarkPalette::ground());
        roles.raised = color(DarkPalette::raised());
        roles.inset = color(DarkPalette::inset());
        roles.separator = color(DarkPalette::ink(), DarkPalette::hairlineAlpha);
        roles.ink = color(DarkPalette::ink());
        roles.inkSecondary = color(DarkPalette::inkSecondary());
        roles.inkTertiary = color(DarkPalette::inkTertiary());
    } else {
        const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
        roles.brandInk = color(DarkPalette::brand());
        roles.attention = QColor(0xB5, 0x63, 0x10);
        roles.ground = window;
        roles.raised = palette.color(QPalette::Active, QPalette::Base);
        roles.inset = mix(window, text, 0.07);
        roles.separator = mix(window, text, 0.2);
        roles.ink = text;
        roles.inkSecondary = mix(window, text, 0.72);
        roles.inkTertiary = mix(window, text, 0.55);
    }
    roles.positive = roles.brandInk;
    roles.selection = roles.brandInk;
    roles.selection.setAlphaF(static_cast<float>(DarkPalette::selectionAlpha));
    return roles;
}

qreal QuorvelPalette::dimmed() {
    return DarkPalette::dimmedAlpha;
}

QuorvelPalette::QuorvelPalette(QObject* parent)
    : QObject(parent)
    , roles_(roles(QGuiApplication::palette())) {
    qGuiApp->installEventFilter(this);
}

bool QuorvelPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        roles_ = roles(QGuiApplication::palette());
        emit changed();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
