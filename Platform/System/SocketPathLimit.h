#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::platform {

/// How long a Unix-domain socket's path may be, and the one sentence both programs give for a longer one.
namespace SocketPathLimit {

/// The most bytes a socket path may have: the socket address's `sun_path` less its terminating NUL (107 on
/// Linux).
std::size_t maximumBytes();

/// Whether `path` fits a socket address.
bool fits(std::string_view path);

/// Why `path` cannot be a socket's path, with what to do about it: the limit, the path's length, the remedy
/// and the path.
std::string problem(std::string_view path);

} // namespace SocketPathLimit

} // namespace quorvel::platform
