#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace quorvel::mcp {

/// The body of a streamed answer (server-sent events): the library writes chunks as they come, the
/// listener reads them and puts each on the wire as it arrives, with no length given in the head.
///
/// Thread-safe. Chunks reach the reader in the order they were queued, one at a time, never under a lock
/// of the stream's: whichever thread finds the stream idle hands over everything queued, including what
/// other threads queue meanwhile. The reader's handlers must not block (post to the event loop); one that
/// throws cancels the stream.
class HttpBodyStream {
public:
    using ChunkHandler = std::function<void(std::string chunk)>;
    using EndHandler = std::function<void()>;

    /// The reader's side, called once: the chunks queued so far are handed over at once, on this thread;
    /// later ones on the thread that writes them. `onEnd` follows the last chunk, once, after finish().
    void read(ChunkHandler onChunk, EndHandler onEnd);
    /// The reader is gone (its connection closed): what is queued and written from now on is dropped, and
    /// neither handler is called again.
    void cancel();
    bool isCancelled() const;

    /// The writer's side. Chunks after finish() or cancel() are dropped.
    void write(std::string chunk);
    /// No more chunks: the reader is told its end once it has everything.
    void finish();

    /// Queue without handing over, for a writer that fixes the order of its chunks under a lock of its
    /// own; flush() (with that lock released) hands the queue over.
    void queue(std::string chunk);
    void queueEnd();
    void flush();

private:
    mutable std::mutex mutex_;
    std::deque<std::string> chunks_;
    ChunkHandler onChunk_;
    EndHandler onEnd_;
    bool reading_ = false;
    bool flushing_ = false;
    bool finished_ = false;
    bool endTold_ = false;
    bool cancelled_ = false;
};

} // namespace quorvel::mcp
