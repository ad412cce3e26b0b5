#pragma once

#include <string>

/// The one way a person is told how to continue or end a stopped process.
namespace quorvel::StoppedProcess {

/// Where the advice stands: after other words in a sentence, or as a sentence of its own.
enum class Placed { inSentence, ownSentence };

/// "continue it with kill -CONT 1234, or end it with kill 1234"; as a sentence of its own, capitalised and
/// ended with a full stop.
std::string advice(long long pid, Placed placed = Placed::inSentence);

} // namespace quorvel::StoppedProcess
