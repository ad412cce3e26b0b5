#pragma once

// The windowed application's run as the program's entry starts it; free of Qt, since the entry includes it.

namespace quorvel::DesktopApp {

/// Whether the environment names a display: DISPLAY or WAYLAND_DISPLAY set and not empty.
bool hasDisplay();

/// Runs the windowed application until it quits; returns the process's exit status: 0 after Quit or when
/// another instance already serves the socket, 1 after the start-up alert.
int run(int argc, char** argv);

} // namespace quorvel::DesktopApp
