// The bridge's relay between its standard streams and the application's socket.
#include "QuorvelCore/Bridge/StdioPipe.h"

#include "QuorvelCore/Bridge/AppLaunch.h"
#include "QuorvelCore/Bridge/BridgePatience.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Bridge/MessageIDReader.h"
#include "QuorvelCore/Bridge/PendingCalls.h"
#include "QuorvelCore/Bridge/ProgramCommandLine.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/JSONEscape.h"
#include "QuorvelCore/Support/StoppedProcess.h"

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

/// An error answering the call with `id` (JSON text) in the application's place.
std::string errorAnswer(std::string_view id, std::string_view message) {
    std::string line = R"({"jsonrpc":"2.0","id":)";
    line += id;
    line += R"(,"error":{"code":-32603,"message":)";
    line += JSONEscape::quoted(message);
    line += "}}\n";
    return line;
}

/// What a call whose connection ended first is told.
constexpr std::string_view unanswered =
    "The Quorvel app closed the connection before answering; the call may or may not have run.";
/// What a call whose line the connection that ended had only begun to take is told: it did not run.
constexpr std::string_view cutShort =
    "The Quorvel app closed the connection while the call was being sent; it did not run.";

/// What is said of a call that never reached the application, after why.
constexpr std::string_view notRun = " The call did not run.";
constexpr std::string_view refusedNotRun = " The call was refused, not run.";
constexpr std::string_view mayHaveRun = " The call may or may not have run.";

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
    using TimePoint = PipeEnvironment::TimePoint;
    using Duration = TimePoint::duration;
    using Words = BridgeProtocol::ConnectionWords;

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
    /// What the calls held when the relay gave up are told after `givenUp`, when more than it.
    std::string_view givenUpHeld;

    /// A block of input not yet delivered, with the calls whose lines it ends. A block holds the end of
    /// at most one line besides whole lines, and only at its start.
    struct HeldBlock {
        std::string bytes;
        std::vector<MessageIDScan::Found> calls;
    };

    /// How a connection ended, as the relay saw it.
    struct Ending {
        /// A line was passed on to the assistant: the application took the connection.
        bool spoke = false;
        /// The application's last words about the connection, in a line the assistant did not ask for.
        Words words = Words::none;
        std::string wordsText;
        /// Calls waited with nothing coming back until the relay gave up (`givenUp` says why).
        bool silent = false;
    };

    std::mutex lock; // guards the fields below; never held while calling the environment or a channel
    /// The installed connection; absent while connecting.
    std::shared_ptr<PipeChannel> channel;
    /// Input not yet delivered, in arrival order: read while there was no connection, or refused by one.
    std::deque<HeldBlock> held;
    /// What was written to the installed connection while it has passed nothing on: sent again on the next
    /// connection when the application takes none of it. Dropped once it passes something on, or grows past
    /// `maximumReplayBytes` (then `replayKept` is false).
    std::deque<HeldBlock> replay;
    std::size_t replayBytes = 0;
    bool replayKept = false;
    /// Something was written, or was being written, to the installed connection: if the application
    /// turns it away for having sent nothing, it looked before the bytes came.
    bool sentOnConnection = false;
    /// The calls read from standard input and not yet answered, held or sent.
    PendingCalls pending;
    /// Since when calls have waited on the installed connection, and since when it has been quiet: it last
    /// gave anything then, or was last found running, slow over a call.
    std::optional<TimePoint> waitingSince;
    TimePoint quietSince{};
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
    /// The relay waits for input to be held, or for its end: told when either comes.
    bool awaitingInput = false;
    /// What was written to the installed connection ends inside a line.
    bool midLine = false;
    /// A connection ended inside a line: the rest of that line is dropped, not sent to the next one, where
    /// it would be no message; its calls are answered by the bridge.
    bool cut = false;
    /// `run` is ending: the input thread waits for nothing more.
    bool stopping = false;
    /// Told when `writing` ends while `settling`, when `pending` shrinks while `waitingForRoom`, when input
    /// is held or ends while `awaitingInput`, and at the stop.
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

    /// " Its log is <file>." when the application's log file exists, else nothing: a sentence never names a
    /// file that is not there (an application that the bridge did not start may log elsewhere).
    std::string logSentence() const {
        return environment->fileExists(configuration.logFile) ? " Its log is " + configuration.logFile + "."
                                                              : std::string();
    }

    static Duration seconds(double count) {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(count));
    }

    static std::string inWords(double count) {
        return InWords::duration(std::chrono::milliseconds(static_cast<long long>(count * 1000)));
    }

    /// Nothing more will reach the application: input failed, or ended with everything delivered. Called with
    /// `lock` held.
    bool nothingToDeliver() const { return inputFailed || (inputEnded && held.empty()); }

    /// Waits until the input thread is not writing to a connection, whose write then decides whether its
    /// calls were sent. Called with `lock` held, through `guard`.
    void settleWrites(std::unique_lock<std::mutex>& guard) {
        settling = true;
        changed.wait(guard, [&] { return !writing; });
        settling = false;
    }

    /// Stops and joins the input thread however the relay ends. Every connection is closed by then, so a
    /// write of the input thread's cannot hold it up.
    class InputThread;

    void pumpInput();
    void deliver(std::string_view block);
    void deliverPart(std::string_view part);
    void noteWritten(std::string_view bytes, const std::vector<MessageIDScan::Found>& calls, TimePoint now);
    void unnoteWritten();
    std::shared_ptr<PipeChannel> dial();
    void answerHeld();
    std::shared_ptr<PipeChannel> connectWithLaunch(bool first);
    std::shared_ptr<PipeChannel> reconnectAfter(double pause);
    bool install(const std::shared_ptr<PipeChannel>& connection);
    Ending relay(PipeChannel& connection);
    void relayBlock(std::string_view block, std::string& tail, Ending& ending);
    bool passOn(Ending& ending);
    double silenceWait();
    std::optional<std::string> silenceReason(const PipeChannel& connection, bool spoke);
    bool awaitInput();
    void answerAbandoned(std::string_view message);
    void sendAgainOrAnswer(const Ending& ending);
    void answerEveryCall(std::string_view sentMessage, std::string_view heldMessage);
    /// What the person is told of `ending`, as `told` asks.
    std::string sentence(BridgePatience::Told told, const Ending& ending) const;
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
                changed.notify_all();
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
                changed.notify_all();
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
    const TimePoint now = environment->now();
    std::unique_lock guard(lock);
    if (cut) {
        cut = !endsLine(block);
        guard.unlock();
        std::string answers;
        for (const std::string& id : callIDs(inputFound)) {
            answers += errorAnswer(id, cutShort);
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
            if (awaitingInput) {
                changed.notify_all();
            }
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
        noteWritten(block, inputFound, now);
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
        unnoteWritten();
        refusedBy = target;
    }
}

void StdioPipe::State::noteWritten(std::string_view bytes, const std::vector<MessageIDScan::Found>& calls,
                                   TimePoint now) {
    // Writes to one connection never overlap: the relay writes only while `flushing`, the input thread only
    // while not, and a connection is installed once the writes to the one before have settled.
    sentOnConnection = true;
    if (replayKept) {
        replayBytes += bytes.size();
        if (replayBytes > configuration.maximumReplayBytes) {
            replay.clear();
            replayKept = false;
        } else {
            replay.push_back(HeldBlock{std::string(bytes), calls});
        }
    }
    if (!waitingSince && pending.sentCount() > 0) {
        waitingSince = now;
    }
}

void StdioPipe::State::unnoteWritten() {
    if (replayKept && !replay.empty()) {
        replayBytes -= replay.back().bytes.size();
        replay.pop_back();
    }
    if (pending.sentCount() == 0) {
        waitingSince.reset();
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
                answers += errorAnswer(id, givenUp + std::string(givenUpHeld));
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
    const TimePoint deadline = environment->now() + seconds(configuration.connectBudget);
    double delay = configuration.retryDelay;
    for (;;) {
        const TimePoint time = environment->now();
        {
            std::lock_guard guard(lock);
            if (nothingToDeliver()) {
                return nullptr;
            }
        }
        if (time >= deadline) {
            givenUp = "could not reach the Quorvel app at " + configuration.socketPath + " within " +
                      std::to_string(static_cast<long long>(configuration.connectBudget * 1000)) + "ms. " +
                      startAdvice("start it with") + " and try again." + logSentence();
            diagnose(givenUp);
            return nullptr;
        }
        const std::optional<std::string> ended = environment->sleepUnlessLaunchedAppEnds(delay);
        std::shared_ptr<PipeChannel> connection = dial();
        if (ended && !connection && !refused) {
            // Nothing will serve the socket: the Quorvel started for it said why it stopped.
            givenUp = "the Quorvel app ended before it could answer: " + AppLaunch::closedSentence(*ended) +
                      logSentence();
            diagnose(givenUp);
            return nullptr;
        }
        delay = std::min(configuration.maximumRetryDelay, delay * 2);
        if (connection || refused) {
            return connection;
        }
    }
}

std::shared_ptr<PipeChannel> StdioPipe::State::reconnectAfter(double pause) {
    {
        std::lock_guard guard(lock);
        if (nothingToDeliver()) {
            return nullptr;
        }
    }
    environment->sleep(pause);
    {
        std::lock_guard guard(lock);
        if (nothingToDeliver()) {
            return nullptr;
        }
    }
    if (std::shared_ptr<PipeChannel> connection = dial(); connection || refused) {
        return connection;
    }
    // The application that refused has gone meanwhile: start one as after any session.
    return connectWithLaunch(false);
}

bool StdioPipe::State::install(const std::shared_ptr<PipeChannel>& connection) {
    const TimePoint now = environment->now();
    std::deque<HeldBlock> batch;
    {
        std::lock_guard guard(lock);
        if (inputFailed) {
            return false;
        }
        channel = connection;
        flushing = true;
        replay.clear();
        replayBytes = 0;
        replayKept = true;
        sentOnConnection = false;
        waitingSince.reset();
        quietSince = now;
        batch.swap(held);
    }
    bool halfClose = false;
    for (;;) {
        while (!batch.empty()) {
            {
                std::lock_guard guard(lock);
                pending.markSent(batch.front().calls);
                noteWritten(batch.front().bytes, batch.front().calls, now);
            }
            const bool written = connection->write(batch.front().bytes);
            std::lock_guard guard(lock);
            if (!written) {
                pending.markHeld(batch.front().calls);
                unnoteWritten();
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

StdioPipe::State::Ending StdioPipe::State::relay(PipeChannel& connection) {
    // Only whole lines reach standard output: a line cut short by the end of its connection would run into
    // the first answer of the next one.
    Ending ending;
    std::string tail;
    outputReader.restart();
    for (;;) {
        const std::optional<std::string_view> block = connection.read(silenceWait());
        if (!block) {
            if (std::optional<std::string> reason = silenceReason(connection, ending.spoke)) {
                givenUp = std::move(*reason);
                ending.silent = true;
                break;
            }
            continue;
        }
        if (block->empty()) {
            break;
        }
        {
            const TimePoint now = environment->now();
            std::lock_guard guard(lock);
            quietSince = now;
        }
        relayBlock(*block, tail, ending);
    }
    if (!tail.empty()) {
        diagnose("connection to the Quorvel app ended in the middle of a message; dropped its first " +
                 std::to_string(tail.size()) + " bytes");
    }
    return ending;
}

void StdioPipe::State::relayBlock(std::string_view block, std::string& tail, Ending& ending) {
    // Each whole line is judged alone; the lines passed on go out together, around any that is not.
    std::size_t from = 0; // the start of the lines not yet written out
    std::size_t at = 0;
    for (std::size_t end = block.find('\n'); end != std::string_view::npos; end = block.find('\n', at)) {
        const std::string_view line = block.substr(at, end + 1 - at);
        outputFound.clear();
        outputReader.read(line, outputFound);
        const bool passed = passOn(ending);
        if (!tail.empty()) {
            // The line began in an earlier block.
            if (passed) {
                tail.append(line);
                output(tail);
            }
            tail.clear();
            from = end + 1;
        } else if (!passed) {
            if (at > from) {
                output(block.substr(from, at - from));
            }
            from = end + 1;
        }
        at = end + 1;
    }
    if (at > from) {
        output(block.substr(from, at - from));
    }
    if (at < block.size()) {
        outputFound.clear();
        outputReader.read(block.substr(at), outputFound);
        tail.append(block.substr(at));
    }
}

bool StdioPipe::State::passOn(Ending& ending) {
    // A line goes to the assistant unless it is an error under a null id that answers none of its lines:
    // that is the application's word about the connection, not an answer.
    bool passed = true;
    const MessageIDScan::Found* words = nullptr;
    {
        std::lock_guard guard(lock);
        for (const MessageIDScan::Found& message : outputFound) {
            if (message.kind == MessageIDScan::Found::Kind::answer) {
                pending.answer(message.key, message.error);
            } else if (message.kind == MessageIDScan::Found::Kind::unattributed && !pending.unattributed()) {
                passed = false;
                words = &message;
            }
        }
        if (passed) {
            // The application took the connection: what it was sent is its now.
            replay.clear();
            replayKept = false;
        }
        if (pending.sentCount() == 0) {
            waitingSince.reset();
        }
        if (waitingForRoom && hasRoom()) {
            changed.notify_all();
        }
    }
    if (passed) {
        ending.spoke = true;
        ending.words = Words::none;
        ending.wordsText.clear();
        return true;
    }
    ending.words = BridgeProtocol::connectionWords(words->message);
    ending.wordsText = words->message;
    if (ending.words == Words::none) {
        diagnose("the Quorvel app sent an error that answers no line of the assistant's, not passed on: " +
                 (words->message.empty() ? std::string("(no message)") : words->message));
    }
    return false;
}

double StdioPipe::State::silenceWait() {
    const TimePoint now = environment->now();
    std::lock_guard guard(lock);
    if (pending.sentCount() == 0) {
        // Nothing waits; a call sent meanwhile is looked at within the bound.
        return configuration.answerBound;
    }
    const TimePoint deadline =
        std::max(waitingSince.value_or(now), quietSince) + seconds(configuration.answerBound);
    return std::max(0.0, std::chrono::duration<double>(deadline - now).count());
}

std::optional<std::string> StdioPipe::State::silenceReason(const PipeChannel& connection, bool spoke) {
    const TimePoint now = environment->now();
    {
        std::lock_guard guard(lock);
        if (pending.sentCount() == 0 ||
            now < std::max(waitingSince.value_or(now), quietSince) + seconds(configuration.answerBound)) {
            return std::nullopt;
        }
    }
    const std::optional<int> pid = connection.peerProcess();
    const std::string bound = inWords(configuration.answerBound);
    if (pid && environment->processStopped(*pid)) {
        return "the Quorvel app (process " + std::to_string(*pid) +
               ") is stopped, so nothing it was sent is answered: it has said nothing for " + bound + ". " +
               StoppedProcess::advice(*pid, StoppedProcess::Placed::ownSentence);
    }
    if (!spoke) {
        // Said as it stands: left in the socket's line of connections, or accepted and silent.
        const std::string app =
            "the Quorvel app" + (pid ? " (process " + std::to_string(*pid) + ")" : std::string());
        const std::optional<bool> accepted = connection.accepted();
        if (accepted == false) {
            return app + " has not accepted the connection, so nothing it was sent has been read: it has " +
                   "left it waiting in its socket's line for " + bound + "." + logSentence();
        }
        return app +
               (accepted ? " accepted the connection but has answered nothing on it for "
                         : " has answered nothing on the connection for ") +
               bound + "." + logSentence();
    }
    // A running application that answered before may take its time over a call: asked again a bound later.
    std::lock_guard guard(lock);
    quietSince = now;
    return std::nullopt;
}

bool StdioPipe::State::awaitInput() {
    std::unique_lock guard(lock);
    awaitingInput = true;
    changed.wait(guard, [&] { return stopping || inputFailed || inputEnded || !held.empty(); });
    awaitingInput = false;
    return !stopping && !nothingToDeliver();
}

void StdioPipe::State::answerAbandoned(std::string_view message) {
    std::vector<std::string> ids;
    std::vector<std::string> cutIDs;
    {
        // A write of the input thread's to the connection that ended decides whether its calls were sent.
        std::unique_lock guard(lock);
        settleWrites(guard);
        ids = pending.abandonSent();
        waitingSince.reset();
        replay.clear();
        replayKept = false;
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
        answers += errorAnswer(id, message);
    }
    for (const std::string& id : cutIDs) {
        answers += errorAnswer(id, cutShort);
    }
    if (!answers.empty()) {
        output(answers);
    }
}

void StdioPipe::State::sendAgainOrAnswer(const Ending& ending) {
    // The application read nothing of this connection's: what it was sent goes again on the next one,
    // first, as if it had been held; once too much of it was written to keep, its calls are told why.
    {
        std::unique_lock guard(lock);
        settleWrites(guard);
        if (replayKept) {
            pending.requeueSent();
            held.insert(held.begin(), std::make_move_iterator(replay.begin()),
                        std::make_move_iterator(replay.end()));
            replay.clear();
            replayKept = false;
            waitingSince.reset();
            // A line begun on it is sent whole again.
            midLine = false;
            return;
        }
    }
    answerAbandoned(ending.wordsText + std::string(ending.words == Words::refused ? refusedNotRun : notRun));
}

void StdioPipe::State::answerEveryCall(std::string_view sentMessage, std::string_view heldMessage) {
    std::string answers;
    {
        std::unique_lock guard(lock);
        settleWrites(guard);
        for (const std::string& id : pending.abandonSent()) {
            answers += errorAnswer(id, sentMessage);
        }
        for (const HeldBlock& block : held) {
            for (const std::string& id : pending.dropHeld(block.calls)) {
                answers += errorAnswer(id, heldMessage);
            }
        }
        held.clear();
    }
    if (!answers.empty()) {
        output(answers);
    }
}

std::string StdioPipe::State::sentence(BridgePatience::Told told, const Ending& ending) const {
    using Told = BridgePatience::Told;
    switch (told) {
    case Told::nothing:
        break;
    case Told::refused:
        return "the Quorvel app refused the connection (" + ending.wordsText +
               "); connecting again for up to " + inWords(configuration.connectBudget);
    case Told::closedForRoom:
        return "the Quorvel app closed the connection to make room for another (" + ending.wordsText +
               "); connecting again";
    case Told::turnedAway:
        return "the Quorvel app turned the connection away before it sent anything (" + ending.wordsText +
               "); connecting again";
    case Told::closedMidSession:
        return "connection to the Quorvel app closed mid-session; relaunching and reconnecting";
    case Told::closedIdle:
        return "connection to the Quorvel app closed mid-session; relaunching and reconnecting when the "
               "assistant next sends something";
    case Told::refusedTooLong:
        return "the Quorvel app refused every connection for " + inWords(configuration.connectBudget) +
               "; giving up. It said: " + ending.wordsText;
    case Told::diedSilently:
        return "the Quorvel app died " + std::to_string(configuration.maximumSilentDeaths) +
               " times in a row without responding; giving up. " + startAdvice("start it by hand with") +
               "." + logSentence();
    case Told::unanswered:
        return givenUp;
    }
    return {};
}

int StdioPipe::State::relayConnections() {
    using Step = BridgePatience::Step;
    using Told = BridgePatience::Told;
    BridgePatience patience(configuration);
    std::shared_ptr<PipeChannel> connection = connectWithLaunch(true);
    while (connection) {
        if (!install(connection)) {
            connection->close();
            return 1;
        }
        const Ending ending = relay(*connection);
        {
            std::lock_guard guard(lock);
            channel.reset();
        }
        connection->close();
        connection.reset();
        bool sent = false;
        bool owed = false;
        {
            std::unique_lock guard(lock);
            settleWrites(guard);
            sent = sentOnConnection;
            owed = pending.sentCount() > 0 || midLine || cut || !held.empty();
        }
        const BridgePatience::Next next = patience.after({.spoke = ending.spoke,
                                                          .words = ending.words,
                                                          .sent = sent,
                                                          .silent = ending.silent,
                                                          .owed = owed},
                                                         environment->now());
        if (next.told == Told::unanswered) {
            diagnose(givenUp);
            answerEveryCall(givenUp + std::string(mayHaveRun), givenUp + std::string(notRun));
            return 1;
        }
        // The application read nothing of it: what it was sent goes again, quietly, as while it starts.
        if (ending.words != Words::none) {
            sendAgainOrAnswer(ending);
        } else {
            answerAbandoned(unanswered);
        }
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
        if (next.told == Told::refusedTooLong) {
            givenUp = sentence(next.told, ending);
            givenUpHeld = refusedNotRun;
            diagnose(givenUp);
            answerHeld();
            return 1;
        }
        if (next.told != Told::nothing) {
            diagnose(sentence(next.told, ending));
        }
        switch (next.step) {
        case Step::giveUp:
            return 1;
        case Step::connectAgain:
            connection = reconnectAfter(next.pause);
            break;
        case Step::relaunch:
            connection = connectWithLaunch(false);
            break;
        case Step::relaunchOnInput:
            if (awaitInput()) {
                connection = connectWithLaunch(false);
            }
            break;
        }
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

class StdioPipe::State::InputThread {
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
        // Ends the input thread's read, so the join waits for nothing else.
        state_.environment->stopInput();
        thread_.join();
    }
    InputThread(const InputThread&) = delete;
    InputThread& operator=(const InputThread&) = delete;

private:
    State& state_;
    std::thread thread_;
};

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
    const State::InputThread input(state);
    return state.relayConnections();
}

int StdioPipe::refuse(std::string_view sentence, std::shared_ptr<PipeEnvironment> environment, double wait) {
    State state(StdioPipeConfiguration{}, std::move(environment));
    state.diagnose(sentence);
    if (wait > 0) {
        const State::InputThread input(state);
        std::unique_lock guard(state.lock);
        state.awaitingInput = true;
        state.changed.wait_for(guard, std::chrono::duration<double>(wait), [&] {
            std::size_t bytes = 0;
            for (const State::HeldBlock& block : state.held) {
                if (anyCall(block.calls)) {
                    return true;
                }
                bytes += block.bytes.size();
            }
            return state.inputEnded || state.inputFailed || bytes >= refusalInputBytes;
        });
        state.awaitingInput = false;
    }
    // The calls read wait for an answer as those held when the relay gives up.
    state.givenUp = std::string(sentence);
    state.answerHeld();
    return ProgramCommandLine::usageStatus;
}

} // namespace quorvel
