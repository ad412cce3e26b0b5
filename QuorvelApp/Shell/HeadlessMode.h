#pragma once

namespace quorvel {

/// The application's servers without any interface: the MCP tools on the socket, served until the process is
/// told to end. Chosen when QUORVEL_HEADLESS is exactly "1".
namespace HeadlessMode {

/// Starts the servers and serves; never returns. Ends the process with status 1 when anything failed to start
/// (after logging "headless startup failed"), and with 0 once SIGINT or SIGTERM has stopped the socket server
/// (its socket file removed), without waiting for live sessions.
[[noreturn]] void run();

} // namespace HeadlessMode
} // namespace quorvel
