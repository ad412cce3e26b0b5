/*
 * Holds a list of callbacks and the QObject whose lifetime bounds the connection that runs them.
 */
#pragma once

#include "Platform/Desktop/BecameActive.h"

#include <memory>
#include <vector>

class QObject;

namespace quorvel {

/// The application became active: `QGuiApplication::applicationStateChanged` to `Qt::ApplicationActive`.
class QtBecameActive final : public platform::BecameActive {
public:
    QtBecameActive();
    // Defined in the source file, because deleting context_ needs the complete QObject.
    ~QtBecameActive() override;
    void subscribe(std::function<void()> observer) override;

private:
    std::unique_ptr<QObject> context_;
    std::shared_ptr<std::vector<std::function<void()>>> observers_;
};

} // namespace quorvel
