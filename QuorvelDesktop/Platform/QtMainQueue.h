#pragma once

#include "QuorvelCore/Support/MainQueue.h"

#include <memory>

class QObject;

namespace quorvel {

/// The main queue of the windowed application: work posted from any thread runs on the Qt event loop of the
/// thread that made the queue (the main thread), in the order it was posted. Work still pending when the
/// queue is destroyed never runs.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(std::function<void()> work) override;

private:
    std::unique_ptr<QObject> context_;
};

} // namespace quorvel
