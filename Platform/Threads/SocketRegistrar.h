#pragma once

#include "Platform/System/UniqueFd.h"
#include "Platform/Threads/EventLoop.h"

#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include <string>
#include <utility>

namespace quorvel::platform {

/// A thread of its own ("quorvel.accept") on which accepted descriptors are registered with an event loop.
/// The loop's reactor keeps a small state for every descriptor it has held at once and never frees them; made
/// on the loop's thread between each connection's other allocations, those states pin nearly every page of
/// that thread's malloc arena after mass closes, and trimming gives nothing back. Made here they pack
/// together in this thread's arena, which nothing else uses much. The loop never waits on this thread: it
/// hands a descriptor over and gets the socket back by a post.
class SocketRegistrar {
public:
    explicit SocketRegistrar(std::string threadName = "quorvel.accept")
        : loop_(std::move(threadName)) {}

    /// Starts the thread; nothing when it runs already.
    void start() { loop_.start(); }
    /// Registers what was handed over already, its results posted, then joins the thread. Safe to call more
    /// than once; not from a handler of `adopt`.
    void stop() { loop_.stop(); }

    /// On the registrar's thread, assigns `fd` to `socket` (an unopened socket of the loop that will serve
    /// it), then posts `done(error, socket)` through `executor`. A descriptor the socket cannot take is
    /// closed there; one whose `done` is dropped unrun (its loop stopped) closes with the socket.
    template <typename Socket, typename Executor, typename Done>
    void adopt(Socket socket, typename Socket::protocol_type protocol, UniqueFd fd, Executor executor,
               Done done) {
        boost::asio::post(loop_.context(), [socket = std::move(socket), protocol, fd = std::move(fd),
                                            executor = std::move(executor),
                                            done = std::move(done)]() mutable {
            boost::system::error_code error;
            socket.assign(protocol, fd.get(), error);
            if (!error) {
                fd.release();
            }
            fd.reset();
            boost::asio::post(executor,
                              [socket = std::move(socket), error, done = std::move(done)]() mutable {
                                  done(error, std::move(socket));
                              });
        });
    }

private:
    EventLoop loop_;
};

} // namespace quorvel::platform
