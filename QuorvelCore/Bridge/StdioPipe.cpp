#include "QuorvelCore/Bridge/StdioPipe.h"

#include "QuorvelCore/Bridge/AppLaunch.h"
#include "QuorvelCore/Bridge/MessageIDReader.h"
#include "QuorvelCore/Bridge/PendingCalls.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/JSONEscape.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

/// The answer the bridge gives in the application's place to a call whose connection ended first; `id` is
/// JSON text.
std::string unansweredError(std::string_view id) {
    std::string line = R"({"jsonrpc":"2.0","id":)";
    line += id;
    line += R"(,"error":{"code":-32603,"message":"The Quorvel app closed the connection before answering; )"
            R"(the call may or may not have run."}})";
    line += '\n';
    return line;
}

/// The answer to a call whose line the connection that ended had only begun to take: it did not run.
std::string cutError(std::string_view id) {
    std::string line = R"({"jsonrpc":"2.0","id":)";
    line += id;
    line += R"(,"error":{"code":-32603,"message":"The Quorvel app closed the connection while the call was )"
            R"(being sent; it did not run."}})";
    line += '\n';
    return line;
}

/// The answer to a call still waiting when the bridge gives up: `reason` says why nothing will run it.
std::string givenUpError(std::string_view id, std::string_view reason) {
    std::string line = R"({"jsonrpc":"2.0","id":)";
    line += id;
    line += R"(,"error":{"code":-32603,"message":)";
    line += JSONEscape::quoted(reason);
    line += "}}\n";
    return line;
}

/// The ids, as JSON, of the calls among `found`.
std::vector<std::string> callIDs(const std::vector<MessageIDScan::Found>& found) {
    std::vector<std::string> ids;
    for (const MessageIDScan::Found& message : found) {
        if (message.kind == MessageIDScan::Found::Kind::call) {
            ids.push_back(MessageIDScan::idJSON(message.key));
        }
    }
    return ids;
}

bool endsLine(std::string_view bytes) {
    return !bytes.empty() && bytes.back() == '\n';
}

bool anyCall(const std::vector<MessageIDScan::Found>& found) {
    return std::any_of(found.begin(), found.end(), [](const MessageIDScan::Found& message) {
        return message.kind == MessageIDScan::Found::Kind::call;
    });
}

} // namespace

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
    /// Why the relay gave up waiting for the application, for the calls that wait; caller of `run` only.
    std::string givenUp;

    /// A block of input not yet delivered, with the calls whose lines it ends. A block holds the end of
    /// at most one line besides whole lines, and only at its start.
    struct HeldBlock {
        std::string bytes;
        std::vector<MessageIDScan::Found> calls;
    };

    std::mutex lock; // guards the fields below; never held while calling the environment or a channel
    /// The installed connection; absent while connecting.
    std::shared_ptr<PipeChannel> channel;
    /// Input not yet delivered, in arrival order: read while there was no connection, or refused by one.
    std::deque<HeldBlock> held;
    /// The calls read from standard input and not yet answered, held or sent.
    PendingCalls pending;
    /// The relay is writing `held` to a freshly installed channel; the input thread appends meanwhile.
    bool flushing = false;
    bool inputEnded = false;
    bool inputFailed = false;
    /// The input thread is writing a block to the installed channel.
    bool writing = false;
    /// The relay waits for that write to end before it answers the calls of a connection that ended.
    bool settling = false;
    /// The input thread waits for answers to bring `pending` below its bound.
    bool waitingForRoom = false;
    /// What was written to the installed connection ends inside a line.
    bool midLine = false;
    /// A connection ended inside a line: the rest of that line is dropped, not sent to the next one, where
    /// it would be no message; its calls are answered by the bridge.
    bool cut = false;
    /// `run` is ending: the input thread waits for nothing more.
    bool stopping = false;
    /// Told when `writing` ends while `settling`, when `pending` shrinks while `waitingForRoom`, and at the
    /// stop.
    std::condition_variable changed;

    // The input thread's own.
    bool toldFull = false; // the bound of pending calls was reached once and said so
    MessageIDReader inputReader;
    std::vector<MessageIDScan::Found> inputFound;
    // The relay's own.
    MessageIDReader outputReader{MessageIDScan::Scanner::Lines::application};
    std::vector<MessageIDScan::Found> outputFound;

    /// Guards standard output, written by the relay and, for calls whose line was cut, the input thread.
    std::mutex outputLock;

    /// The table of pending calls may take more: it is below both its bounds. Called with `lock` held.
    bool hasRoom() const {
        return pending.size() < configuration.maximumPendingCalls &&
               pending.idBytes() < configuration.maximumPendingIDBytes;
    }

    void output(std::string_view bytes) {
        std::lock_guard guard(outputLock);
        environment->writeOutput(bytes);
    }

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
    void deliverPart(std::string_view part);
    std::shared_ptr<PipeChannel> dial();
    void answerHeld();
    std::shared_ptr<PipeChannel> connectWithLaunch(bool first);
    bool install(const std::shared_ptr<PipeChannel>& connection);
    bool relay(PipeChannel& connection);
    void noteAnswers();
    void answerAbandoned();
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
    // The end of the line in progress goes apart from the lines after it, so that it can be dropped alone.
    const std::size_t lineEnd = block.find('\n');
    if (lineEnd == std::string_view::npos || lineEnd + 1 == block.size()) {
        deliverPart(block);
        return;
    }
    deliverPart(block.substr(0, lineEnd + 1));
    deliverPart(block.substr(lineEnd + 1));
}

void StdioPipe::State::deliverPart(std::string_view block) {
    inputFound.clear();
    inputReader.read(block, inputFound);
    std::unique_lock guard(lock);
    if (cut) {
        cut = !endsLine(block);
        guard.unlock();
        std::string answers;
        for (const std::string& id : callIDs(inputFound)) {
            answers += cutError(id);
        }
        if (!answers.empty()) {
            output(answers);
        }
        return;
    }
    if (!hasRoom() && anyCall(inputFound)) {
        // As many calls as the bound wait for answers: read no more input until some come back.
        waitingForRoom = true;
        if (!toldFull) {
            toldFull = true;
            const std::string waiting =
                pending.size() >= configuration.maximumPendingCalls
                    ? std::to_string(configuration.maximumPendingCalls) + " calls wait"
                    : "calls with " + std::to_string(pending.idBytes()) + " bytes of ids wait";
            guard.unlock();
            diagnose(waiting +
                     " for answers from the Quorvel app; reading no more input until some come back");
            guard.lock();
        }
        changed.wait(guard, [&] { return stopping || hasRoom(); });
        waitingForRoom = false;
        if (stopping) {
            return;
        }
    }
    bool counted = false;
    std::shared_ptr<PipeChannel> refusedBy;
    for (;;) {
        // Write through only when nothing older waits; otherwise keep arrival order.
        if (!channel || channel == refusedBy || flushing || !held.empty()) {
            if (!counted) {
                pending.add(inputFound, false);
            }
            held.push_back(HeldBlock{std::string(block), inputFound});
            return;
        }
        const std::shared_ptr<PipeChannel> target = channel;
        // Counted as sent before the write, so that an answer cannot come before its call.
        if (counted) {
            pending.markSent(inputFound);
        } else {
            pending.add(inputFound, true);
            counted = true;
        }
        writing = true;
        guard.unlock();
        const bool written = target->write(block);
        guard.lock();
        writing = false;
        if (written) {
            midLine = !endsLine(block);
        }
        if (settling) {
            changed.notify_all();
        }
        if (written) {
            return;
        }
        // That connection is going away. Keep the block for the next one, or hand it to a connection
        // installed meanwhile.
        pending.markHeld(inputFound);
        refusedBy = target;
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

void StdioPipe::State::answerHeld() {
    std::string answers;
    {
        std::lock_guard guard(lock);
        for (const HeldBlock& block : held) {
            for (const std::string& id : pending.dropHeld(block.calls)) {
                answers += givenUpError(id, givenUp);
            }
        }
        held.clear();
    }
    if (!answers.empty()) {
        output(answers);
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
            text = AppLaunch::closedSentence(text) + " quorvel-mcp starts the Quorvel installed beside it (" +
                   configuration.appExecutable +
                   "), so both programs must be installed side by side; giving up.";
            diagnose(text);
            launchFailed = true;
            givenUp = text;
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
            givenUp = "could not reach the Quorvel app at " + configuration.socketPath + " within " +
                      std::to_string(static_cast<long long>(configuration.connectBudget * 1000)) + "ms. " +
                      startAdvice("start it with") + " and try again. Its log is " + configuration.logFile +
                      ".";
            diagnose(givenUp);
            return nullptr;
        }
        const std::optional<std::string> ended = environment->sleepUnlessLaunchedAppEnds(delay);
        std::shared_ptr<PipeChannel> connection = dial();
        if (ended && !connection && !refused) {
            // Nothing will serve the socket: the Quorvel started for it said why it stopped.
            givenUp = "the Quorvel app ended before it could answer: " + AppLaunch::closedSentence(*ended) +
                      " Its log is " + configuration.logFile + ".";
            diagnose(givenUp);
            return nullptr;
        }
        delay = std::min(configuration.maximumRetryDelay, delay * 2);
        if (connection || refused) {
            return connection;
        }
    }
}

bool StdioPipe::State::install(const std::shared_ptr<PipeChannel>& connection) {
    std::deque<HeldBlock> batch;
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
        while (!batch.empty()) {
            {
                std::lock_guard guard(lock);
                pending.markSent(batch.front().calls);
            }
            const bool written = connection->write(batch.front().bytes);
            std::lock_guard guard(lock);
            if (!written) {
                pending.markHeld(batch.front().calls);
                break;
            }
            midLine = !endsLine(batch.front().bytes);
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
    outputReader.restart();
    for (std::string_view block = connection.read(); !block.empty(); block = connection.read()) {
        outputFound.clear();
        outputReader.read(block, outputFound);
        if (!outputFound.empty()) {
            noteAnswers();
        }
        const std::size_t lineEnd = block.rfind('\n');
        if (lineEnd == std::string_view::npos) {
            tail.append(block);
            continue;
        }
        const std::string_view lines = block.substr(0, lineEnd + 1);
        if (tail.empty()) {
            output(lines);
        } else {
            tail.append(lines);
            output(tail);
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

void StdioPipe::State::noteAnswers() {
    std::lock_guard guard(lock);
    for (const MessageIDScan::Found& message : outputFound) {
        if (message.kind == MessageIDScan::Found::Kind::answer) {
            pending.answer(message.key, message.error);
        } else if (message.kind == MessageIDScan::Found::Kind::unattributed) {
            pending.unattributed();
        }
    }
    if (waitingForRoom && hasRoom()) {
        changed.notify_all();
    }
}

void StdioPipe::State::answerAbandoned() {
    std::vector<std::string> ids;
    std::vector<std::string> cutIDs;
    {
        // A write of the input thread's to the connection that ended decides whether its calls were sent.
        std::unique_lock guard(lock);
        settling = true;
        changed.wait(guard, [&] { return !writing; });
        settling = false;
        ids = pending.abandonSent();
        // The rest of a line the connection took only the start of is dropped, as far as it was read; a line
        // cut on an earlier connection stays cut through one that ended before taking anything.
        cut = cut || midLine;
        midLine = false;
        while (cut && !held.empty()) {
            std::vector<std::string> dropped = pending.dropHeld(held.front().calls);
            cutIDs.insert(cutIDs.end(), dropped.begin(), dropped.end());
            cut = !endsLine(held.front().bytes);
            held.pop_front();
        }
        if (waitingForRoom && !(ids.empty() && cutIDs.empty())) {
            changed.notify_all();
        }
    }
    std::string answers;
    for (const std::string& id : ids) {
        answers += unansweredError(id);
    }
    for (const std::string& id : cutIDs) {
        answers += cutError(id);
    }
    if (!answers.empty()) {
        output(answers);
    }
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
        {
            std::lock_guard guard(lock);
            channel.reset();
        }
        connection->close();
        connection.reset();
        answerAbandoned();
        bool failed = false;
        bool ended = false;
        bool undelivered = false;
        {
            std::lock_guard guard(lock);
            failed = inputFailed;
            ended = inputEnded;
            undelivered = !held.empty();
        }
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
    if (!givenUp.empty()) {
        answerHeld();
        return 1;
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
                state_.stopping = true;
                state_.changed.notify_all();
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
