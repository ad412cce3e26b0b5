#pragma once

#include "QuorvelCore/Bridge/MessageIDScan.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// Follows one direction of the bridge's stream line by line and tells the calls and answers of each line
/// once its newline has arrived, so that a line cut short by a connection's end is never counted. Of a
/// line whose kind is not yet known it keeps at most `MessageIDScan::scanLimit` bytes; the rest of a line is
/// only searched for its end.
class MessageIDReader {
public:
    /// Reads the next bytes of the stream and appends to `found` what the lines they end hold.
    void read(std::string_view block, std::vector<MessageIDScan::Found>& found);
    /// Forgets the line in progress: the stream starts again.
    void restart();

private:
    std::string start_;                      // the line in progress, while its kind is not known
    std::vector<MessageIDScan::Found> line_; // what the line in progress holds, told at its end
    bool known_ = false;                     // the line in progress has been scanned to a conclusion
};

} // namespace quorvel
