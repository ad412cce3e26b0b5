#pragma once

#include "FakeWorld.h"
#include "QuorvelCore/Bridge/PipeChannel.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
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
        change([&] { incoming_.push_back(End{}); });
    }
    void refuseWrites() {
        change([&] { refuse_ = true; });
    }
    /// Writes block until the channel is closed, then fail.
    void stallWrites() {
        change([&] { stall_ = true; });
    }
    /// The application says nothing for as long as the next wait with a limit asks, which passes on the
    /// manual clock: that `read` gives nothing.
    void stayQuiet() {
        change([&] { incoming_.push_back(Quiet{}); });
    }
    /// The process the system names at the other end.
    std::optional<int> peer;
    /// Whether the system says the application accepted the connection.
    std::optional<bool> acceptedByPeer = true;

    // Observations; read them inside `FakeWorld::waitUntil` or through the locked copies.
    std::string written;
    std::vector<std::string> events;
    bool writeStalled = false;
    bool closed = false;
    /// The relay waits in `read`: the connection is installed.
    bool reading = false;

    /// Every scripted block is taken and the relay waits for more.
    bool waitingForMore() const { return reading && incoming_.empty(); }

    std::string copyWritten() {
        std::lock_guard guard(world_->mutex);
        return written;
    }

    std::vector<std::string> eventsCopy() {
        std::lock_guard guard(world_->mutex);
        return events;
    }

    /// Gives what the script says, in its order; a wait without a limit skips a quiet spell. A wait of no
    /// time gives nothing at once when nothing is scripted.
    std::optional<std::string_view> read(double seconds) override {
        std::unique_lock guard(world_->mutex);
        waits.push_back(seconds);
        const bool limited = seconds != forever;
        const auto ready = [&] {
            while (!limited && !incoming_.empty() && std::holds_alternative<Quiet>(incoming_.front())) {
                incoming_.pop_front();
            }
            return closed || !incoming_.empty() || (limited && seconds <= 0);
        };
        reading = true;
        world_->changed.notify_all();
        world_->changed.wait(guard, ready);
        reading = false;
        world_->changed.notify_all();
        if (incoming_.empty()) {
            return closed ? std::optional<std::string_view>(std::string_view()) : std::nullopt;
        }
        Incoming next = std::move(incoming_.front());
        incoming_.pop_front();
        if (std::holds_alternative<Quiet>(next)) {
            world_->clock += seconds;
            return std::nullopt;
        }
        if (std::holds_alternative<End>(next)) {
            return std::string_view();
        }
        current_ = std::move(std::get<std::string>(next));
        return std::string_view(current_);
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

    std::optional<int> peerProcess() const override {
        std::lock_guard guard(world_->mutex);
        return peer;
    }

    std::optional<bool> accepted() const override {
        std::lock_guard guard(world_->mutex);
        return acceptedByPeer;
    }

    /// The limits of the relay's reads, in order.
    std::vector<double> waits;

private:
    struct Quiet {};
    struct End {};
    using Incoming = std::variant<std::string, Quiet, End>;

    template <typename Change> void change(Change apply) {
        std::lock_guard guard(world_->mutex);
        apply();
        world_->changed.notify_all();
    }

    std::shared_ptr<FakeWorld> world_;
    std::deque<Incoming> incoming_;
    std::string current_; // the block the last `read` gave
    bool refuse_ = false;
    bool stall_ = false;
};

} // namespace quorvel::testing
