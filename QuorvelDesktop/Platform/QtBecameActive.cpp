/*
 * Calls the observers in the order they subscribed each time the application turns active; one
 * added during such a round is first called in the next.
 */
#include "QuorvelDesktop/Platform/QtBecameActive.h"

#include <QGuiApplication>

namespace quorvel {

QtBecameActive::QtBecameActive()
    : context_(std::make_unique<QObject>())
    , observers_(std::make_shared<std::vector<std::function<void()>>>()) {
    // The QGuiApplication has to exist by now. Destroying context_ ends the connection, and the
    // lambda shares the list instead of holding `this`.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context_.get(),
                     [observers = observers_](Qt::ApplicationState state) {
                         if (state != Qt::ApplicationActive) {
                             return;
                         }
                         // A copy: an observer may subscribe another.
                         const auto current = *observers;
                         for (const auto& observer : current) {
                             observer();
                         }
                     });
}

QtBecameActive::~QtBecameActive() = default;

void QtBecameActive::subscribe(std::function<void()> observer) {
    observers_->push_back(std::move(observer));
}

} // namespace quorvel
