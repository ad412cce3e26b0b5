#pragma once

#include <limits>
#include <optional>
#include <string_view>

namespace quorvel {

/// One connection of the bridge to the application. `read` runs on one thread while `write`, `closeWrite`
/// and `close` may come from another; implementations make those safe against each other.
class PipeChannel {
public:
    /// A wait without a limit.
    static constexpr double forever = std::numeric_limits<double>::infinity();

    virtual ~PipeChannel() = default;

    /// Blocks for the next bytes from the application, at most `seconds`: a non-empty block in a buffer of
    /// the channel's that the next `read` reuses, an empty one at end of input or on failure, or nothing
    /// when the time passed first.
    virtual std::optional<std::string_view> read(double seconds) = 0;
    /// Writes a whole block; true when everything was written.
    virtual bool write(std::string_view block) = 0;
    /// Tells the application that no more input comes (half close).
    virtual void closeWrite() = 0;
    /// Ends the connection and wakes a blocked `read` or `write`. Later calls do nothing.
    virtual void close() = 0;
    /// The process that serves the other end, when the system says.
    virtual std::optional<int> peerProcess() const = 0;
    /// Whether the application has accepted the connection (a connect succeeds while it waits in the
    /// socket's line of connections), when the system says.
    virtual std::optional<bool> accepted() const = 0;
};

} // namespace quorvel
