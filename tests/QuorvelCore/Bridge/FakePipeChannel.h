#pragma once

#include "FakeWorld.h"
#include "QuorvelCore/Bridge/PipeChannel.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

/// A connection to a pretend application. The test scripts what `read` gives and whether writes go
/// through; the channel records every call in `events` ("write a", "refused a", "closeWrite", "close").
class FakePipeChannel final : public PipeChannel {
public:
    explicit FakePipeChannel(std::shared_ptr<FakeWorld> world)
        : world_(std::move(world)) {}

    // Script (any thread).
    /// The application sends `bytes` (not empty).
    void give(std::string bytes) {
        change([&] { incoming_.push_back(std::move(bytes)); });
    }
    /// The application closes its end: `read` gives nothing once the earlier blocks are taken.
    void finish() {
        change([&] { incoming_.push_back(std::nullopt); });
    }
    void refuseWrites() {
        change([&] { refuse_ = true; });
    }
    /// Writes block until the channel is closed, then fail.
    void stallWrites() {
        change([&] { stall_ = true; });
    }

    // Observations; read them inside `FakeWorld::waitUntil` or through the locked copies.
    std::string written;
    std::vector<std::string> events;
    bool writeStalled = false;
    bool closed = false;
    /// The relay waits in `read`: the connection is installed.
    bool reading = false;

    /// Every scripted block is taken and the relay waits for more.
    bool waitingForMore() const { return reading && incoming_.empty(); }

    std::vector<std::string> eventsCopy() {
        std::lock_guard guard(world_->mutex);
        return events;
    }

    std::string_view read() override {
        std::unique_lock guard(world_->mutex);
        reading = true;
        world_->changed.notify_all();
        world_->changed.wait(guard, [&] { return closed || !incoming_.empty(); });
        reading = false;
        if (incoming_.empty() || !incoming_.front()) {
            return {};
        }
        current_ = std::move(*incoming_.front());
        incoming_.pop_front();
        return current_;
    }

    bool write(std::string_view block) override {
        std::unique_lock guard(world_->mutex);
        if (stall_) {
            writeStalled = true;
            world_->changed.notify_all();
            world_->changed.wait(guard, [&] { return closed; });
        }
        const bool accepted = !refuse_ && !closed;
        events.push_back((accepted ? "write " : "refused ") + std::string(block));
        if (accepted) {
            written += block;
        }
        world_->changed.notify_all();
        return accepted;
    }

    void closeWrite() override {
        change([&] { events.push_back("closeWrite"); });
    }

    /// Like a real channel, only the first call counts.
    void close() override {
        change([&] {
            if (!closed) {
                events.push_back("close");
                closed = true;
            }
        });
    }

private:
    template <typename Change> void change(Change apply) {
        std::lock_guard guard(world_->mutex);
        apply();
        world_->changed.notify_all();
    }

    std::shared_ptr<FakeWorld> world_;
    std::deque<std::optional<std::string>> incoming_;
    std::string current_; // the block the last `read` gave
    bool refuse_ = false;
    bool stall_ = false;
};

} // namespace quorvel::testing
