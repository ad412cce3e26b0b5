#pragma once

#include <csignal>

namespace quorvel::platform {

/// The signals a child gets back at their default action, whatever this process ignores or handles.
sigset_t childDefaultedSignals();

} // namespace quorvel::platform
