#include "QuorvelCore/Bridge/MessageIDReader.h"

#include <cstring>
#include <iterator>

namespace quorvel {

void MessageIDReader::read(std::string_view block, std::vector<MessageIDScan::Found>& found) {
    using MessageIDScan::scanLimit;
    while (!block.empty()) {
        const auto* newline = static_cast<const char*>(std::memchr(block.data(), '\n', block.size()));
        const std::size_t length =
            newline != nullptr ? static_cast<std::size_t>(newline - block.data()) : block.size();
        const std::string_view piece = block.substr(0, length);
        if (known_) {
            // Only the line's end matters.
        } else if (start_.empty() && newline != nullptr) {
            MessageIDScan::scan(piece, true, found); // the whole line is here: scanned in place
        } else if (start_.empty()) {
            if (MessageIDScan::scan(piece, piece.size() >= scanLimit, line_)) {
                known_ = true;
            } else {
                start_ = piece;
            }
        } else {
            start_.append(piece.substr(0, scanLimit - start_.size()));
            if (MessageIDScan::scan(start_, newline != nullptr || start_.size() >= scanLimit, line_)) {
                known_ = true;
                start_.clear();
            }
        }
        if (newline == nullptr) {
            return;
        }
        found.insert(found.end(), std::make_move_iterator(line_.begin()),
                     std::make_move_iterator(line_.end()));
        restart();
        block.remove_prefix(length + 1);
    }
}

void MessageIDReader::restart() {
    start_.clear();
    line_.clear();
    known_ = false;
}

} // namespace quorvel
