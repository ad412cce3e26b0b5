#include "MCP/Http/HttpBodyStream.h"

#include <stdexcept>

namespace quorvel::mcp {

void HttpBodyStream::read(ChunkHandler onChunk, EndHandler onEnd) {
    {
        std::lock_guard lock(mutex_);
        if (reading_) {
            throw std::logic_error("a streamed body is read once");
        }
        reading_ = true;
        onChunk_ = std::move(onChunk);
        onEnd_ = std::move(onEnd);
    }
    flush();
}

void HttpBodyStream::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    chunks_.clear();
}

bool HttpBodyStream::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void HttpBodyStream::write(std::string chunk) {
    queue(std::move(chunk));
    flush();
}

void HttpBodyStream::finish() {
    queueEnd();
    flush();
}

void HttpBodyStream::queue(std::string chunk) {
    std::lock_guard lock(mutex_);
    if (!finished_ && !cancelled_) {
        chunks_.push_back(std::move(chunk));
    }
}

void HttpBodyStream::queueEnd() {
    std::lock_guard lock(mutex_);
    finished_ = true;
}

void HttpBodyStream::flush() {
    std::unique_lock lock(mutex_);
    if (!reading_ || flushing_) {
        // The reader comes later, or another thread is handing over and takes these too.
        return;
    }
    flushing_ = true;
    try {
        while (!cancelled_) {
            if (!chunks_.empty()) {
                auto chunk = std::move(chunks_.front());
                chunks_.pop_front();
                lock.unlock();
                onChunk_(std::move(chunk));
                lock.lock();
                continue;
            }
            if (finished_ && !endTold_) {
                endTold_ = true;
                lock.unlock();
                onEnd_();
                lock.lock();
            }
            break;
        }
    } catch (...) {
        // A reader that throws is gone: the stream is cancelled, and the writer goes on unharmed.
        if (!lock.owns_lock()) {
            lock.lock();
        }
        cancelled_ = true;
        chunks_.clear();
    }
    flushing_ = false;
}

} // namespace quorvel::mcp
