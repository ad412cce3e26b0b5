#include "QuorvelCore/Bridge/StdioPipe.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel {

/// Everything the relay shares with its input thread. The thread keeps it alive on its own, so the bridge
/// may return (and the program exit) while the thread still blocks in `readInput`.
struct StdioPipe::State {
    State(StdioPipeConfiguration configuration, std::shared_ptr<PipeEnvironment> environment)
        : configuration(std::move(configuration))
        , environment(std::move(environment)) {}

    const StdioPipeConfiguration configuration;
    const std::shared_ptr<PipeEnvironment> environment;
    bool started = false; // touched by the caller of `run` only

    std::mutex lock; // guards the fields below; never held while calling the environment or a channel
    /// The installed connection; absent while connecting.
    std::shared_ptr<PipeChannel> channel;
    /// Input not yet delivered, in arrival order: read while there was no connection, or refused by one.
    std::deque<std::string> held;
    /// The relay is writing `held` to a freshly installed channel; the input thread appends meanwhile.
    bool flushing = false;
    bool inputEnded = false;
    bool inputFailed = false;

    void diagnose(std::string_view text) {
        std::string line(diagnosticPrefix);
        line += ": ";
        line += text;
        environment->writeDiagnostic(line);
    }

    void pumpInput();
    void deliver(std::string block);
    std::shared_ptr<PipeChannel> connectWithLaunch();
    bool install(const std::shared_ptr<PipeChannel>& connection);
    bool relay(PipeChannel& connection);
};

void StdioPipe::State::pumpInput() {
    for (;;) {
        PipeInput input = environment->readInput();
        switch (input.kind) {
        case PipeInput::Kind::bytes:
            deliver(std::move(input.block));
            break;
        case PipeInput::Kind::failed: {
            diagnose("stdin failed: " + input.reason);
            std::shared_ptr<PipeChannel> current;
            {
                std::lock_guard guard(lock);
                inputFailed = true;
                current = channel;
            }
            if (current) {
                current->close();
            }
            return;
        }
        case PipeInput::Kind::end: {
            std::shared_ptr<PipeChannel> current;
            {
                std::lock_guard guard(lock);
                inputEnded = true;
                // With input still to deliver, whoever delivers the last of it half-closes.
                if (!flushing && held.empty()) {
                    current = channel;
                }
            }
            if (current) {
                current->closeWrite();
            }
            return;
        }
        }
    }
}

void StdioPipe::State::deliver(std::string block) {
    std::shared_ptr<PipeChannel> refusedBy;
    for (;;) {
        std::shared_ptr<PipeChannel> target;
        {
            std::lock_guard guard(lock);
            // Write through only when nothing older waits; otherwise keep arrival order.
            if (!channel || channel == refusedBy || flushing || !held.empty()) {
                held.push_back(std::move(block));
                return;
            }
            target = channel;
        }
        if (target->write(block)) {
            return;
        }
        // That connection is going away. Keep the block for the next one, or hand it to a connection
        // installed meanwhile.
        refusedBy = std::move(target);
    }
}

std::shared_ptr<PipeChannel> StdioPipe::State::connectWithLaunch() {
    if (std::shared_ptr<PipeChannel> connection = environment->dial(configuration.socketPath)) {
        return connection;
    }
    try {
        environment->launchApp();
    } catch (const std::exception& error) {
        diagnose(std::string("failed to launch the Quorvel app: ") + error.what());
    }
    using Duration = PipeEnvironment::TimePoint::duration;
    const PipeEnvironment::TimePoint deadline =
        environment->now() +
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(configuration.connectBudget));
    double delay = configuration.retryDelay;
    for (;;) {
        const PipeEnvironment::TimePoint time = environment->now();
        {
            std::lock_guard guard(lock);
            if (inputFailed || (inputEnded && held.empty())) {
                return nullptr;
            }
        }
        if (time >= deadline) {
            diagnose("could not reach the Quorvel app at " + configuration.socketPath + " within " +
                     std::to_string(static_cast<long long>(configuration.connectBudget * 1000)) +
                     "ms. Is Quorvel.app installed? Launch it from /Applications and try again.");
            return nullptr;
        }
        environment->sleep(delay);
        std::shared_ptr<PipeChannel> connection = environment->dial(configuration.socketPath);
        delay = std::min(configuration.maximumRetryDelay, delay * 2);
        if (connection) {
            return connection;
        }
    }
}

bool StdioPipe::State::install(const std::shared_ptr<PipeChannel>& connection) {
    std::deque<std::string> batch;
    {
        std::lock_guard guard(lock);
        if (inputFailed) {
            return false;
        }
        channel = connection;
        flushing = true;
        batch.swap(held);
    }
    bool halfClose = false;
    for (;;) {
        while (!batch.empty() && connection->write(batch.front())) {
            batch.pop_front();
        }
        std::lock_guard guard(lock);
        if (!batch.empty()) {
            // The connection refused the replay: keep the rest, ahead of anything read meanwhile.
            held.insert(held.begin(), std::make_move_iterator(batch.begin()),
                        std::make_move_iterator(batch.end()));
            flushing = false;
            return true;
        }
        if (held.empty()) {
            flushing = false;
            halfClose = inputEnded;
            break;
        }
        batch.swap(held);
    }
    if (halfClose) {
        connection->closeWrite();
    }
    return true;
}

bool StdioPipe::State::relay(PipeChannel& connection) {
    bool gaveOutput = false;
    while (std::optional<std::string> block = connection.read()) {
        if (block->empty()) {
            continue;
        }
        environment->writeOutput(*block);
        gaveOutput = true;
    }
    return gaveOutput;
}

StdioPipe::StdioPipe(StdioPipeConfiguration configuration, std::shared_ptr<PipeEnvironment> environment)
    : state_(std::make_shared<State>(std::move(configuration), std::move(environment))) {}

StdioPipe::~StdioPipe() = default;

const StdioPipeConfiguration& StdioPipe::configuration() const {
    return state_->configuration;
}

int StdioPipe::run() {
    const std::shared_ptr<State> state = state_;
    if (state->started) {
        throw std::logic_error("StdioPipe::run called twice");
    }
    state->started = true;
    state->environment->startThread(std::string(inputThreadName), [state] { state->pumpInput(); });

    int silentDeaths = 0;
    std::shared_ptr<PipeChannel> connection = state->connectWithLaunch();
    while (connection) {
        if (!state->install(connection)) {
            connection->close();
            return 1;
        }
        const bool gaveOutput = state->relay(*connection);
        bool failed = false;
        bool ended = false;
        bool undelivered = false;
        {
            std::lock_guard guard(state->lock);
            state->channel.reset();
            failed = state->inputFailed;
            ended = state->inputEnded;
            undelivered = !state->held.empty();
        }
        connection->close();
        connection.reset();
        if (failed) {
            return 1;
        }
        if (ended && !undelivered) {
            return 0;
        }
        silentDeaths = gaveOutput ? 0 : silentDeaths + 1;
        if (silentDeaths >= state->configuration.maximumSilentDeaths) {
            state->diagnose("the Quorvel app died " +
                            std::to_string(state->configuration.maximumSilentDeaths) +
                            " times in a row without responding; giving up. Launch Quorvel.app by hand and "
                            "check its log.");
            return 1;
        }
        state->diagnose("connection to the Quorvel app closed mid-session; relaunching and reconnecting");
        connection = state->connectWithLaunch();
    }
    std::lock_guard guard(state->lock);
    return state->inputEnded && !state->inputFailed && state->held.empty() ? 0 : 1;
}

} // namespace quorvel
