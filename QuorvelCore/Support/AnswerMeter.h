#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

/// What the answer being made on this thread may grow to. The code that makes an answer's large parts (the
/// encoder's text, an adapter's copy of a large record) says how many bytes it is about to make before it
/// makes them; the road that started the call decides whether they may be made, so that what answers hold is
/// bounded by the bytes really being made, whatever the number of workers making them.
namespace AnswerMeter {

/// Whether the answer may grow by that many bytes: none when it may, else the sentence its call is answered
/// with. Throws `AwaitsTurn` where the answer must wait for its turn.
using Grows = std::function<std::optional<std::string>(std::size_t bytes)>;

/// The answer being made must wait for its turn to grow: thrown by its meter through the code making it,
/// which lets it pass and lets go of what it made as it unwinds (a `catch (...)` that does not rethrow would
/// make the answer without its turn). Not an `std::exception`, so that catches of those let it pass. When
/// the answer keeps its work (a call whose effects happened), the innermost maker that can finish it later
/// from what it holds sets `resume`; the call is finished by `resume` once its turn comes, its effects not
/// run again.
struct AwaitsTurn {
    std::function<std::string()> resume;
};

/// Whether the answer being made on this thread keeps its work when it must wait for its turn.
bool keepsWork();

/// The answer being made may not grow: its call is answered with this sentence instead.
class Stopped : public Error {
public:
    explicit Stopped(const std::string& sentence);
};

/// The answer being made on this thread is about to grow by `bytes`; throws `Stopped` when it may not, and
/// `AwaitsTurn` when it must wait for its turn. Does nothing on a thread that makes no answer under a meter.
void grows(std::size_t bytes);

/// Room asked with a copy for what its text writes around it: the record's other fields and their names.
inline constexpr std::size_t copyFraming = 4096;

/// The answer being made is about to copy a record's part of `bytes` that its text then writes out again:
/// the copy and the text (`bytes` and `copyFraming`) are asked for at once, before the copy, so that an
/// answer that must wait for its turn waits before it has copied anything; what its text then grows by
/// draws first on what was asked for it. Throws as `grows` does.
void copies(std::size_t bytes);

/// For its life, what the answers made on this thread grow by is asked of `meter` (none: nothing is asked);
/// `keepsWork`: a wait for the turn keeps what was made (`AwaitsTurn`), else it unwinds the making.
class Scope {
public:
    explicit Scope(const Grows* meter, bool keepsWork = false);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    friend void grows(std::size_t bytes);
    friend void copies(std::size_t bytes);
    friend bool keepsWork();

    const Grows* const meter_;
    const bool keepsWork_;
    /// What `copies` asked for ahead of the text that will hold it again, not drawn on yet.
    std::size_t askedAhead_ = 0;
    Scope* const outer_;
};

} // namespace AnswerMeter
} // namespace quorvel
