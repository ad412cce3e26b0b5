#include "Support/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quorvel::testing {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

std::string HttpAnswer::header(const std::string& name) const {
    const auto found = headers.find(lower(name));
    return found != headers.end() ? found->second : "";
}

HttpClient::HttpClient(int port, int receiveBuffer)
    : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (receiveBuffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const sockaddr_in address = loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "connect");
    }
}

void HttpClient::setReadPatience(std::chrono::seconds patience) {
    patience_ = patience;
    timeval limit{static_cast<time_t>(patience.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

HttpClient::~HttpClient() {
    ::close(fd_);
}

HttpClient::Headers HttpClient::mcpHeaders(const std::optional<std::string>& bearer,
                                           const std::string& session) {
    Headers list{{"Accept", "application/json, text/event-stream"}, {"Content-Type", "application/json"}};
    if (bearer) {
        list.emplace_back("Authorization", "Bearer " + *bearer);
    }
    if (!session.empty()) {
        list.emplace_back("MCP-Session-Id", session);
        list.emplace_back("MCP-Protocol-Version", "2025-11-25");
    }
    return list;
}

int HttpClient::freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool HttpClient::answerCame() {
    if (!buffered_.empty()) {
        return true;
    }
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1,
                  static_cast<int>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(patience_).count())) == 1;
}

void HttpClient::write(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::system_error(errno, std::generic_category(), "send");
        }
        sent += static_cast<std::size_t>(n);
    }
}

HttpAnswer HttpClient::request(const std::string& method, const std::string& target, const Headers& headers,
                               const std::string& body) {
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    const bool hasHost = std::any_of(headers.begin(), headers.end(),
                                     [](const auto& header) { return lower(header.first) == "host"; });
    if (!hasHost) {
        text += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    }
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    write(text);
    return read();
}

bool HttpClient::fill() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::string HttpClient::readLine() {
    std::size_t end;
    while ((end = buffered_.find("\r\n")) == std::string::npos) {
        if (!fill()) {
            throw std::runtime_error("connection ended inside a line");
        }
    }
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 2);
    return line;
}

std::string HttpClient::readExactly(std::size_t count) {
    while (buffered_.size() < count) {
        if (!fill()) {
            throw std::runtime_error("connection ended inside a body");
        }
    }
    std::string bytes = buffered_.substr(0, count);
    buffered_.erase(0, count);
    return bytes;
}

HttpAnswer HttpClient::readHead() {
    HttpAnswer answer;
    const std::string statusLine = readLine();
    const std::size_t space = statusLine.find(' ');
    answer.status = std::stoi(statusLine.substr(space + 1, 3));
    for (std::string line = readLine(); !line.empty(); line = readLine()) {
        const std::size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        answer.headers[lower(line.substr(0, colon))] = value;
    }
    return answer;
}

HttpAnswer HttpClient::read() {
    HttpAnswer answer = readHead();
    if (lower(answer.header("transfer-encoding")) == "chunked") {
        for (;;) {
            const std::size_t size = std::stoul(readLine(), nullptr, 16);
            if (size == 0) {
                readLine();
                break;
            }
            answer.body += readExactly(size);
            readLine();
        }
    } else if (const std::string length = answer.header("content-length"); !length.empty()) {
        answer.body = readExactly(std::stoul(length));
    }
    return answer;
}

bool HttpClient::closedByServer() {
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }
}

} // namespace quorvel::testing
