#pragma once

#include "QuorvelCore/Bridge/MessageIDScan.h"
#include "QuorvelCore/Bridge/PipeEnvironment.h"
#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace quorvel {

/// The relay of the `quorvel-mcp` program: copies standard input to the application's socket and the
/// socket to standard output, unparsed. When nobody answers it launches the application and re-dials within
/// the budget; when the application closes mid-session it reconnects and first sends the input held
/// meanwhile: at once, unless the connection passed lines on and ended owing the assistant nothing, when it
/// waits for the assistant's next bytes, so that an application quit stays quit while its assistant is idle.
/// It gives up after `maximumSilentDeaths` closes in a row without output.
///
/// No input is lost: a block that could not be written to a connection is held and sent first on the next
/// one, and `run` ends with 0 only when standard input ended cleanly and everything read was delivered.
/// Standard output gets whole lines only: the unterminated tail of a connection that ends is dropped with a
/// diagnostic. A socket that answers but must not be used (served by another user) ends the relay with 1
/// at once, before anything is written to it.
///
/// The relay pairs the calls it passes on with the answers that come back by id, wherever the id sits in
/// the line (`MessageIDReader`), so that each call is answered once. When a connection ends, each call
/// written to it and not answered gets a JSON-RPC error (-32603) in the application's place, since it may
/// or may not have run; calls held for the next connection do not. When it ends inside a line, the rest of
/// that line is dropped rather than sent to the next connection, and its calls get a -32603 at once. A
/// call is forgotten when its cancellation passes or when the application refuses its line with a null id
/// (`PendingCalls`). With `maximumPendingCalls` calls unanswered, or `maximumPendingIDBytes` of their ids,
/// input is read no further until an answer comes back.
///
/// The assistant reads only what answers it: an error under a null id that answers none of its lines is the
/// application's word about the connection, and stays here. When the application refused the connection
/// (every place held) or closed it to make room, having read nothing of it, what was written to it is sent
/// first on the next connection, made after a pause that grows as while the application starts; refused
/// for longer than `connectBudget`, the bridge gives up and answers the calls it holds as refused, not run.
/// Calls that wait `answerBound` on a connection that gives nothing back end the relay with 1, each answered
/// with why, when the application is stopped (named with how to continue or end it) or has answered nothing
/// on that connection.
class StdioPipe {
public:
    /// Every diagnostic line begins with this and ": ".
    static constexpr std::string_view diagnosticPrefix = "quorvel-mcp";
    /// The standard-input thread ("quorvel.pipe.stdin" fitted to Linux's 15 characters).
    static constexpr std::string_view inputThreadName = "quorvel.pipe.in";
    /// How long `refuse` waits for the assistant's first call: an assistant writes its `initialize` as soon
    /// as it has started the bridge.
    static constexpr double refusalWait = 5;
    /// How much input `refuse` reads at most while it waits: the longest line the application reads.
    static constexpr std::size_t refusalInputBytes = MessageIDScan::lineLimit + 1;

    StdioPipe(StdioPipeConfiguration configuration, std::shared_ptr<PipeEnvironment> environment);
    ~StdioPipe();
    StdioPipe(const StdioPipe&) = delete;
    StdioPipe& operator=(const StdioPipe&) = delete;

    const StdioPipeConfiguration& configuration() const;

    /// Runs the relay to its end and returns the exit status: 0 after a clean end of input with everything
    /// delivered, 1 otherwise. Blocks the calling thread; call it once. Returns as soon as the relay ends,
    /// whether or not standard input has: the input thread is stopped and joined first.
    int run();

    /// Refuses to relay for `sentence`, why the bridge's own settings cannot be used: writes it as a
    /// diagnostic, then reads standard input up to the end of the first line that holds a call, its end, or
    /// `refusalInputBytes`, for at most `wait` seconds (none: it reads nothing), and answers each call read
    /// with `sentence` under the call's id, as the relay answers the calls that wait when it gives up.
    /// Returns `ProgramCommandLine::usageStatus`.
    static int refuse(std::string_view sentence, std::shared_ptr<PipeEnvironment> environment,
                      double wait = refusalWait);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quorvel
