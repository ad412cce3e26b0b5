/*
 * Each piece has a thread and a shared flag the thread sets last, so a later run can join and drop
 * the finished ones without waiting for busy ones.
 */
#include "QuorvelDesktop/Connections/BackgroundWork.h"

#include "Platform/Threads/ThreadName.h"

namespace quorvel {

BackgroundWork::~BackgroundWork() {
    for (Piece& piece : pieces_) {
        piece.thread.join();
    }
}

void BackgroundWork::run(std::function<void()> work) {
    for (auto piece = pieces_.begin(); piece != pieces_.end();) {
        if (piece->done->load()) {
            // The flag is set, so this waits at most for the thread's last moments.
            piece->thread.join();
            piece = pieces_.erase(piece);
        } else {
            ++piece;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), done] {
        platform::setCurrentThreadName("quorvel.setup");
        work();
        done->store(true);
    });
    pieces_.push_back(Piece{std::move(thread), std::move(done)});
}

} // namespace quorvel
