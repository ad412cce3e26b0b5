#pragma once

namespace quorvel::HeadlessMode {

/// Serves MCP without an interface until SIGINT or SIGTERM: builds the services, grants and session registry
/// from the environment, starts the server stack and runs the main queue on the calling thread. Returns the
/// process's exit status: 1 after a start-up failure (logged "headless startup failed"), 0 after an orderly
/// stop, every thread joined.
int run();

} // namespace quorvel::HeadlessMode
