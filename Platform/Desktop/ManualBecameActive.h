/*
 * Keeps subscribed callbacks and runs them synchronously, in order of subscription, when
 * `activate` is called.
 */
#pragma once

#include "Platform/Desktop/BecameActive.h"

#include <vector>

namespace quorvel::platform {

/// Activations that a test makes happen.
class ManualBecameActive final : public BecameActive {
public:
    void subscribe(std::function<void()> observer) override { observers_.push_back(std::move(observer)); }
    void activate() const {
        // An observer must not subscribe another from inside its call: growing the vector would
        // invalidate this loop's iterators.
        for (const auto& observer : observers_) {
            observer();
        }
    }

private:
    std::vector<std::function<void()>> observers_;
};

} // namespace quorvel::platform
