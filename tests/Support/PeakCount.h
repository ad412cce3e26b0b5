#pragma once

#include <atomic>

namespace quorvel::testing {

/// How many are at work at once, and the most there ever were; any thread.
class PeakCount {
public:
    /// Counts one more at work for its life.
    class At {
    public:
        explicit At(PeakCount& count)
            : count_(count) {
            const int now = ++count_.now_;
            int most = count_.most_.load();
            while (now > most && !count_.most_.compare_exchange_weak(most, now)) {
            }
        }
        ~At() { --count_.now_; }
        At(const At&) = delete;
        At& operator=(const At&) = delete;

    private:
        PeakCount& count_;
    };

    int most() const { return most_.load(); }

private:
    std::atomic<int> now_{0};
    std::atomic<int> most_{0};
};

} // namespace quorvel::testing
