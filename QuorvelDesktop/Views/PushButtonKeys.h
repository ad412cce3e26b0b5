#pragma once

#include <QObject>

namespace quorvel {

/// The keyboard's rule for push buttons in every window of the engine: Return and Enter (the keypad's too)
/// press the button that has the keyboard, as Space does. Buttons that tick or choose (switches, check boxes,
/// tabs, and tiles whose role is a check box's or a radio button's) take Space only, so Return goes on to
/// what is around them, such as a screen's Continue; so does a button that says Return passes it by (its
/// property `passesReturn` true: a card whose press would only do again what was done); a held key presses
/// once; a modified Return is left alone. A shortcut on Return (a sheet's default button) is matched before
/// any key reaches a button, so it keeps Return. Installed on the application; main thread only.
class PushButtonKeys final : public QObject {
    Q_OBJECT

public:
    explicit PushButtonKeys(QObject* parent = nullptr)
        : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quorvel
