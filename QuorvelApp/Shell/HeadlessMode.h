#pragma once

namespace quorvel {

/// The application's servers without any interface: the MCP tools on the socket, served until the process is
/// told to end. Chosen when QUORVEL_HEADLESS is exactly "1".
namespace HeadlessMode {

/// Starts the servers and serves; returns the process's exit status: 1 when anything failed to start (after
/// logging "headless startup failed"), 0 after SIGINT or SIGTERM ended an orderly run.
int run();

} // namespace HeadlessMode
} // namespace quorvel
