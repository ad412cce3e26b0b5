#pragma once

#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel {

/// Follows one direction of the bridge's stream line by line and tells what each line holds once its
/// newline has arrived, so that a line cut short by a connection's end is never counted. However long a
/// line, it keeps only what `MessageIDScan::Scanner` keeps.
class MessageIDReader {
public:
    explicit MessageIDReader(MessageIDScan::Scanner::Lines lines = MessageIDScan::Scanner::Lines::assistant)
        : kind_(lines)
        , line_(lines) {}

    /// Reads the next bytes of the stream and appends to `found` what the lines they end hold.
    void read(std::string_view block, std::vector<MessageIDScan::Found>& found);
    /// Forgets the line in progress: the stream starts again.
    void restart();

private:
    MessageIDScan::Scanner::Lines kind_;
    MessageIDScan::Scanner line_;
    std::uint64_t lines_ = 0; // lines ended so far, which number batches
};

} // namespace quorvel
