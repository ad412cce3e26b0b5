#pragma once

#include "QuorvelCore/Telemetry/TelemetryEvent.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel {

/// Reports usage events on a thread of its own ("quorvel.report"), one after the other, so that neither the
/// interface nor a session's worker waits for the analytics service. Posting is safe from any thread. The
/// destructor lets the report under way finish, drops the ones still waiting, and joins the thread.
class ReportQueue {
public:
    explicit ReportQueue(std::function<void(TelemetryEvent)> report);
    ~ReportQueue();
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    void post(TelemetryEvent event);

private:
    void run();

    std::function<void(TelemetryEvent)> report_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TelemetryEvent> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quorvel
