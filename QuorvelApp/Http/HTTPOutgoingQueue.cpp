/*
 * Keeps `bytes_` equal to the summed sizes of the queued pieces, whichever way they come or go.
 */
#include "QuorvelApp/Http/HTTPOutgoingQueue.h"

#include <utility>

namespace quorvel {

void HTTPOutgoingQueue::pushWhole(Piece piece) {
    bytes_ += piece.size();
    pieces_.push_back(std::move(piece));
}

bool HTTPOutgoingQueue::pushStreamed(Piece piece) {
    // Whole answers count too: with a limit of 100 and 90 queued, 10 more bytes fit, 11 don't.
    if (bytes_ + piece.size() > limit_) {
        return false;
    }
    pushWhole(std::move(piece));
    return true;
}

HTTPOutgoingQueue::Piece HTTPOutgoingQueue::pop() {
    // The queue must not be empty here.
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    bytes_ -= piece.size();
    return piece;
}

void HTTPOutgoingQueue::clear() {
    std::deque<Piece>().swap(pieces_);
    bytes_ = 0;
}

} // namespace quorvel
