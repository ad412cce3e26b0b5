#pragma once

#include <string>

namespace quorvel::bench {

/// A line-framed byte stream on one descriptor pair (a socket, or a child's pipes).
class LineChannel {
public:
    LineChannel(int input, int output)
        : input_(input)
        , output_(output) {}

    void writeAll(const std::string& bytes) const;
    /// The next line without its newline; throws at the end of the stream.
    std::string readLine();

private:
    int input_;
    int output_;
    std::string pending_;
};

} // namespace quorvel::bench
