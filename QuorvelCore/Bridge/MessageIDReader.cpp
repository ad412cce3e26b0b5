/*
 * Cuts a stream at its newlines and feeds the pieces to one scanner, which carries an unfinished
 * line over to the next block.
 */
#include "QuorvelCore/Bridge/MessageIDReader.h"

#include <cstring>

namespace quorvel {

void MessageIDReader::read(std::string_view block, std::vector<MessageIDScan::Found>& found) {
    while (!block.empty()) {
        const auto* newline = static_cast<const char*>(std::memchr(block.data(), '\n', block.size()));
        if (newline == nullptr) {
            line_.feed(block);
            return;
        }
        const auto length = static_cast<std::size_t>(newline - block.data());
        line_.feed(block.substr(0, length));
        const std::size_t start = found.size();
        line_.finish(found);
        ++lines_;
        for (std::size_t at = start; at < found.size(); ++at) {
            // The scanner only marks batch entries with 1; the line's number replaces it, so that
            // entries of different batches stay apart.
            if (found[at].batch != 0) {
                found[at].batch = lines_;
            }
        }
        block.remove_prefix(length + 1);
    }
}

void MessageIDReader::restart() {
    line_ = MessageIDScan::Scanner(kind_);
}

} // namespace quorvel
