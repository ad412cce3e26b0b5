/*
 * Answers the views through one process-wide pointer that every instance shares; nothing is cached
 * here, so each call asks the current setting or the platform.
 */
#include "QuorvelDesktop/Views/DesktopSettings.h"

#include "Platform/Desktop/ReduceMotion.h"

#include <QKeySequence>

#include <atomic>

namespace quorvel {

namespace {

const platform::SystemReduceMotion systemSetting;
std::atomic<const platform::ReduceMotion*> current{&systemSetting};

} // namespace

bool DesktopSettings::reduceMotion() const {
    return current.load()->isOn();
}

QVariantList DesktopSettings::closeKeys() const {
    QVariantList keys;
    for (const QKeySequence& sequence : QKeySequence::keyBindings(QKeySequence::Close)) {
        keys.append(sequence.toString(QKeySequence::PortableText));
    }
    return keys;
}

void DesktopSettings::use(const platform::ReduceMotion* setting) {
    // Null restores the system's setting, so `current` is never null and `reduceMotion` calls
    // through it unchecked.
    current = setting != nullptr ? setting : &systemSetting;
}

} // namespace quorvel
