#include "QuorvelCore/Bridge/StdioPipe.h"

#include "QuorvelCore/Support/Error.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace quorvel {

/// Everything the relay shares with its input thread, which `run` joins before it returns.
struct StdioPipe::State {
    State(StdioPipeConfiguration configuration, std::shared_ptr<PipeEnvironment> environment)
        : configuration(std::move(configuration))
        , environment(std::move(environment)) {}

    const StdioPipeConfiguration configuration;
    const std::shared_ptr<PipeEnvironment> environment;
    bool started = false;      // touched by the caller of `run` only
    bool refused = false;      // a socket that must not be used answered; touched by the caller of `run` only
    bool launchFailed = false; // the first launch failed, so nothing will answer; caller of `run` only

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

    /// "The app is ...; start it with ..." for the diagnostics that send a person to start it by hand.
    std::string startAdvice(std::string_view how) const {
        return "The app is " + configuration.appExecutable + "; " + std::string(how) + " " +
               configuration.startCommand;
    }

    void pumpInput();
    void deliver(std::string_view block);
    std::shared_ptr<PipeChannel> dial();
    std::shared_ptr<PipeChannel> connectWithLaunch(bool first);
    bool install(const std::shared_ptr<PipeChannel>& connection);
    bool relay(PipeChannel& connection);
    int relayConnections();
};

void StdioPipe::State::pumpInput() {
    for (;;) {
        const PipeInput input = environment->readInput();
        switch (input.kind) {
        case PipeInput::Kind::bytes:
            deliver(input.block);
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
        case PipeInput::Kind::stopped:
            return;
        }
    }
}

void StdioPipe::State::deliver(std::string_view block) {
    std::shared_ptr<PipeChannel> refusedBy;
    for (;;) {
        std::shared_ptr<PipeChannel> target;
        {
            std::lock_guard guard(lock);
            // Write through only when nothing older waits; otherwise keep arrival order.
            if (!channel || channel == refusedBy || flushing || !held.empty()) {
                held.emplace_back(block);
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

std::shared_ptr<PipeChannel> StdioPipe::State::dial() {
    try {
        return environment->dial(configuration.socketPath);
    } catch (const Error& error) {
        diagnose(error.what());
        refused = true;
        return nullptr;
    }
}

std::shared_ptr<PipeChannel> StdioPipe::State::connectWithLaunch(bool first) {
    if (std::shared_ptr<PipeChannel> connection = dial(); connection || refused) {
        return connection;
    }
    try {
        environment->launchApp();
    } catch (const std::exception& error) {
        std::string text = std::string("failed to launch the Quorvel app: ") + error.what();
        if (first) {
            // Nobody served the socket and the app cannot be started: waiting would change nothing. After a
            // session the app that served it may come back by itself, so a reconnection still waits.
            text += ". quorvel-mcp starts the Quorvel installed beside it (" + configuration.appExecutable +
                    "), so both programs must be installed side by side; giving up.";
            diagnose(text);
            launchFailed = true;
            return nullptr;
        }
        diagnose(text);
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
                     std::to_string(static_cast<long long>(configuration.connectBudget * 1000)) + "ms. " +
                     startAdvice("start it with") + " and try again. Its log is " + configuration.logFile +
                     ".");
            return nullptr;
        }
        environment->sleep(delay);
        std::shared_ptr<PipeChannel> connection = dial();
        delay = std::min(configuration.maximumRetryDelay, delay * 2);
        if (connection || refused) {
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
    // Only whole lines reach standard output: a line cut short by the end of its connection would run into
    // the first answer of the next one.
    bool gaveOutput = false;
    std::string tail;
    for (std::string_view block = connection.read(); !block.empty(); block = connection.read()) {
        const std::size_t lineEnd = block.rfind('\n');
        if (lineEnd == std::string_view::npos) {
            tail.append(block);
            continue;
        }
        const std::string_view lines = block.substr(0, lineEnd + 1);
        if (tail.empty()) {
            environment->writeOutput(lines);
        } else {
            tail.append(lines);
            environment->writeOutput(tail);
            tail.clear();
        }
        tail.append(block.substr(lineEnd + 1));
        gaveOutput = true;
    }
    if (!tail.empty()) {
        diagnose("connection to the Quorvel app ended in the middle of a message; dropped its first " +
                 std::to_string(tail.size()) + " bytes");
    }
    return gaveOutput;
}

int StdioPipe::State::relayConnections() {
    int silentDeaths = 0;
    std::shared_ptr<PipeChannel> connection = connectWithLaunch(true);
    while (connection) {
        if (!install(connection)) {
            connection->close();
            return 1;
        }
        const bool gaveOutput = relay(*connection);
        bool failed = false;
        bool ended = false;
        bool undelivered = false;
        {
            std::lock_guard guard(lock);
            channel.reset();
            failed = inputFailed;
            ended = inputEnded;
            undelivered = !held.empty();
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
        if (silentDeaths >= configuration.maximumSilentDeaths) {
            diagnose("the Quorvel app died " + std::to_string(configuration.maximumSilentDeaths) +
                     " times in a row without responding; giving up. " +
                     startAdvice("start it by hand with") + " and check its log at " + configuration.logFile +
                     ".");
            return 1;
        }
        diagnose("connection to the Quorvel app closed mid-session; relaunching and reconnecting");
        connection = connectWithLaunch(false);
    }
    if (refused || launchFailed) {
        return 1;
    }
    std::lock_guard guard(lock);
    return inputEnded && !inputFailed && held.empty() ? 0 : 1;
}

StdioPipe::StdioPipe(StdioPipeConfiguration configuration, std::shared_ptr<PipeEnvironment> environment)
    : state_(std::make_shared<State>(std::move(configuration), std::move(environment))) {}

StdioPipe::~StdioPipe() = default;

const StdioPipeConfiguration& StdioPipe::configuration() const {
    return state_->configuration;
}

int StdioPipe::run() {
    State& state = *state_;
    if (state.started) {
        throw std::logic_error("StdioPipe::run called twice");
    }
    state.started = true;

    // Stops and joins the input thread however the relay ends. Every connection is closed by then, so a write
    // of the input thread's cannot hold it up.
    class InputThread {
    public:
        explicit InputThread(State& state)
            : state_(state)
            , thread_(state.environment->startThread(std::string(inputThreadName),
                                                     [&state] { state.pumpInput(); })) {}
        ~InputThread() {
            std::shared_ptr<PipeChannel> current;
            {
                std::lock_guard guard(state_.lock);
                current = state_.channel;
            }
            if (current) {
                current->close(); // left installed only when the relay ended by an exception
            }
            state_.environment->stopInput();
            thread_.join();
        }
        InputThread(const InputThread&) = delete;
        InputThread& operator=(const InputThread&) = delete;

    private:
        State& state_;
        std::thread thread_;
    };

    const InputThread input(state);
    return state.relayConnections();
}

} // namespace quorvel
