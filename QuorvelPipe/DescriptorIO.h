#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

/// Blocking reads and writes on raw descriptors, shared by the bridge's environment and its socket channel.
namespace DescriptorIO {

/// The largest block read at once from standard input or the socket.
inline constexpr std::size_t chunkSize = 65536;

/// A reusable read buffer of `chunkSize` bytes, left uninitialised.
class ChunkBuffer {
public:
    ChunkBuffer()
        : bytes_(std::make_unique_for_overwrite<char[]>(chunkSize)) {}
    char* data() { return bytes_.get(); }

private:
    std::unique_ptr<char[]> bytes_;
};

/// One read of up to `chunkSize` bytes into `buffer`, EINTR retried: the bytes read (empty at end of input),
/// or the errno.
struct ReadResult {
    std::string_view bytes;
    int error = 0;

    bool operator==(const ReadResult&) const = default;
};

ReadResult readChunk(int descriptor, ChunkBuffer& buffer);

/// Writes every byte with write(2), EINTR retried. False when a write fails or writes nothing; an empty
/// block is true at once.
bool writeAll(int descriptor, std::string_view bytes);

/// The same with send(2) and MSG_NOSIGNAL, for sockets.
bool sendAll(int descriptor, std::string_view bytes);

/// The system's message for an error number, or "errno " + the number when it has none.
std::string errorText(int error);

} // namespace DescriptorIO

} // namespace quorvel
