#pragma once

#include <cstddef>
#include <sys/types.h>

namespace quorvel::platform {

/// What the system says of a running process.
namespace ProcessState {

/// Whether process `pid` is stopped: by a stop signal (Ctrl-Z in its terminal, SIGSTOP) or held by a
/// debugger. False for a process that runs, sleeps, or does not exist.
bool isStopped(pid_t pid);

/// The state letter of a line of /proc/<pid>/stat ("1234 (name) T 1 ..."): the field after the name, which
/// ends at the line's last ")" since a name may hold anything. Nothing when the line has no such field.
char stateLetter(const char* stat, std::size_t length);

} // namespace ProcessState

} // namespace quorvel::platform
