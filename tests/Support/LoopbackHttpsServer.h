#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

/// An HTTPS server on 127.0.0.1 with a self-signed certificate made when it starts (for "localhost",
/// "quorvel.orvantide.com" and 127.0.0.1). Each request gets the reply its handler gives; a reply that hangs
/// is never answered, so a client's time-out shows. Runs on its own thread until destroyed.
class LoopbackHttpsServer {
public:
    struct Request {
        std::string method;
        std::string target;
        /// Field names in lower case.
        std::map<std::string, std::string> headers;
        std::string body;
    };
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        /// Read the request, then never answer.
        bool hang = false;
    };
    using Handler = std::function<Reply(const Request&)>;

    /// Answers every request with the reply last given to `setReply` (200 with no body until then).
    LoopbackHttpsServer();
    explicit LoopbackHttpsServer(Handler handler);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    std::uint16_t port() const;
    /// A PEM file holding the server's certificate, to trust as the only authority.
    const std::string& caBundle() const;
    /// The reply of the server made without a handler, for the requests from now on.
    void setReply(Reply reply);
    /// The requests read so far, in order.
    std::vector<Request> requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorvel::testing
