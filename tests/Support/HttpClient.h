// A plain HTTP/1.1 client on loopback, and one answer as read off the wire.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

/// One HTTP/1.1 answer as read off the wire.
struct HttpAnswer {
    int status = 0;
    /// Names in lower case; a repeated name keeps its last value.
    std::map<std::string, std::string> headers;
    std::string body;

    /// The value of `name` (lower case), or "" when absent.
    std::string header(const std::string& name) const;
};

/// A small blocking HTTP/1.1 client over one loopback TCP connection, enough to drive the HTTP door from a
/// test: it writes requests as given and reads answers framed by "Content-Length" or chunked. Reads give up
/// after 20 s.
class HttpClient {
public:
    /// `receiveBuffer`, when not 0, bounds what the connection takes in before it is read (its socket's
    /// receive buffer, set before it connects), so that what is not read stays with the server.
    explicit HttpClient(int port, int receiveBuffer = 0);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// How long a read waits for the next bytes before it gives up, for answers that wait their turn.
    void setReadPatience(std::chrono::seconds patience);

    using Headers = std::vector<std::pair<std::string, std::string>>;

    /// Writes a request with "Host" "127.0.0.1:<port>" (unless `headers` has one), `headers`, and
    /// "Content-Length" for `body`, then reads its answer.
    HttpAnswer request(const std::string& method, const std::string& target, const Headers& headers,
                       const std::string& body = "");
    /// Writes `bytes` as they are.
    void write(const std::string& bytes);
    /// Reads one answer.
    HttpAnswer read();
    /// Reads one answer's status line and headers, leaving its body unread.
    HttpAnswer readHead();
    /// Reads `count` bytes as they come.
    std::string readExactly(std::size_t count);
    /// Whether the server closed the connection (reads end of stream or a reset) within 20 s.
    bool closedByServer();
    /// Waits until bytes of an answer came, at most its read patience: whether they did.
    bool answerCame();

    /// A port on 127.0.0.1 that nothing listens on now.
    static int freePort();
    /// The headers of a JSON-RPC request to an MCP endpoint: JSON and event streams accepted, `bearer` as
    /// the bearer credential when given, and `session` with the protocol version when not empty.
    static Headers mcpHeaders(const std::optional<std::string>& bearer, const std::string& session = "");

private:
    std::string readLine();
    bool fill();

    int port_;
    int fd_ = -1;
    std::chrono::seconds patience_{20};
    std::string buffered_;
};

} // namespace quorvel::testing
