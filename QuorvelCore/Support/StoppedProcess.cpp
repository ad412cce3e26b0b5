#include "QuorvelCore/Support/StoppedProcess.h"

namespace quorvel::StoppedProcess {

std::string advice(long long pid, Placed placed) {
    const std::string number = std::to_string(pid);
    const bool own = placed == Placed::ownSentence;
    return std::string(own ? "C" : "c") + "ontinue it with kill -CONT " + number + ", or end it with kill " +
           number + (own ? "." : "");
}

} // namespace quorvel::StoppedProcess
