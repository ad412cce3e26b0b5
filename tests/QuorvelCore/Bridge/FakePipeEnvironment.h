#pragma once

#include "FakePipeChannel.h"
#include "FakeWorld.h"
#include "QuorvelCore/Bridge/PipeEnvironment.h"
#include "QuorvelCore/Support/Error.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

/// The bridge's world in memory: scripted standard input, recorded output and diagnostics, a scripted
/// sequence of dial answers, and a manual clock that `sleep` advances without waiting.
class FakePipeEnvironment final : public PipeEnvironment,
                                  public std::enable_shared_from_this<FakePipeEnvironment> {
public:
    explicit FakePipeEnvironment(std::shared_ptr<FakeWorld> world)
        : world_(std::move(world)) {}

    // Script.
    void give(std::string bytes) {
        change([&] { input_.push_back({PipeInput::ofBytes({}), std::move(bytes)}); });
    }
    void endInput() {
        change([&] { input_.push_back({PipeInput::ended(), {}}); });
    }
    void failInput(std::string reason) {
        change([&] { input_.push_back({PipeInput::failure(std::move(reason)), {}}); });
    }
    /// The next dial answers with `channel`; nullptr means nobody answers. Dials beyond the script find
    /// nobody.
    void answerDial(std::shared_ptr<FakePipeChannel> channel) {
        change([&] { dialAnswers_.push_back(DialAnswer{std::move(channel), std::nullopt}); });
    }
    /// The next dial finds a socket that must not be used: it throws `Error(reason)`.
    void refuseDial(std::string reason) {
        change([&] { dialAnswers_.push_back(DialAnswer{nullptr, std::move(reason)}); });
    }
    /// Runs on the bridge's thread during `launchApp`, before `launchError` is thrown.
    std::function<void()> onLaunch;
    std::optional<std::string> launchError;
    /// Seconds that a launch takes on the manual clock.
    double launchDuration = 0;
    /// Once a launch has been asked, the launched application has ended saying this.
    std::optional<std::string> launchedAppReason;
    /// The processes that are stopped.
    std::vector<int> stopped;
    /// The files that are not there (every other one is).
    std::vector<std::string> missingFiles;

    // Observations, guarded by the world's mutex.
    std::string output;
    std::vector<std::string> diagnostics;
    std::vector<std::string> dialPaths;
    std::vector<double> dialTimes;
    std::vector<double> launchTimes;
    std::vector<double> sleeps;
    std::vector<std::string> threadNames;
    int inputReads = 0;
    bool waitingForInput = false;
    bool inputStopped = false;
    bool inputThreadDone = false;

    /// Standard input is drained and the input thread is back waiting for more.
    bool inputConsumed() const { return input_.empty() && waitingForInput; }

    template <typename T> T copy(const T& field) {
        std::lock_guard guard(world_->mutex);
        return field;
    }

    PipeInput readInput() override {
        std::unique_lock guard(world_->mutex);
        ++inputReads;
        waitingForInput = true;
        world_->changed.notify_all();
        world_->changed.wait(guard, [&] { return !input_.empty() || inputStopped; });
        waitingForInput = false;
        world_->changed.notify_all();
        if (inputStopped) {
            return PipeInput::stopped();
        }
        current_ = std::move(input_.front());
        input_.pop_front();
        PipeInput input = current_.input;
        if (input.kind == PipeInput::Kind::bytes) {
            input.block = current_.bytes;
        }
        return input;
    }

    void stopInput() override {
        change([&] { inputStopped = true; });
    }

    void writeOutput(std::string_view bytes) override {
        change([&] { output += bytes; });
    }

    void writeDiagnostic(std::string_view text) override {
        change([&] { diagnostics.emplace_back(text); });
    }

    std::shared_ptr<PipeChannel> dial(const std::string& socketPath) override {
        std::lock_guard guard(world_->mutex);
        dialPaths.push_back(socketPath);
        dialTimes.push_back(world_->clock);
        world_->changed.notify_all();
        if (dialAnswers_.empty()) {
            return nullptr;
        }
        DialAnswer answer = std::move(dialAnswers_.front());
        dialAnswers_.pop_front();
        if (answer.refusal) {
            throw Error(*answer.refusal);
        }
        return answer.channel;
    }

    void launchApp() override {
        if (onLaunch) {
            onLaunch();
        }
        change([&] {
            world_->clock += launchDuration;
            launchTimes.push_back(world_->clock);
        });
        if (launchError) {
            throw Error(*launchError);
        }
    }

    void sleep(double seconds) override {
        change([&] {
            sleeps.push_back(seconds);
            world_->clock += seconds;
        });
    }

    std::optional<std::string> sleepUnlessLaunchedAppEnds(double seconds) override {
        {
            std::lock_guard guard(world_->mutex);
            if (launchedAppReason && !launchTimes.empty()) {
                return launchedAppReason;
            }
        }
        sleep(seconds);
        return std::nullopt;
    }

    bool processStopped(int pid) override {
        std::lock_guard guard(world_->mutex);
        return std::find(stopped.begin(), stopped.end(), pid) != stopped.end();
    }

    bool fileExists(const std::string& path) override {
        std::lock_guard guard(world_->mutex);
        return std::find(missingFiles.begin(), missingFiles.end(), path) == missingFiles.end();
    }

    TimePoint now() override {
        std::lock_guard guard(world_->mutex);
        return TimePoint(
            std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(world_->clock)));
    }

    std::thread startThread(std::string name, std::function<void()> body) override {
        change([&] { threadNames.push_back(name); });
        return std::thread([self = shared_from_this(), body = std::move(body)] {
            body();
            self->change([&] { self->inputThreadDone = true; });
        });
    }

private:
    template <typename Change> void change(Change apply) {
        std::lock_guard guard(world_->mutex);
        apply();
        world_->changed.notify_all();
    }

    /// One scripted read: its result, and the bytes its block views.
    struct ScriptedInput {
        PipeInput input;
        std::string bytes;
    };
    struct DialAnswer {
        std::shared_ptr<FakePipeChannel> channel;
        std::optional<std::string> refusal;
    };

    std::shared_ptr<FakeWorld> world_;
    std::deque<ScriptedInput> input_;
    ScriptedInput current_; // the last read's, which its block views
    std::deque<DialAnswer> dialAnswers_;
};

} // namespace quorvel::testing
