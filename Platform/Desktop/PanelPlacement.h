#pragma once

#include "Platform/Desktop/ScreenRect.h"

#include <optional>

namespace quorvel::platform {

/// Where the status panel goes: centred under the status item when its place is known (above it when there
/// is no room below), else at the screen's top-right; always kept on the screen, `margin` from its edges.
ScreenRect placePanel(std::optional<ScreenRect> anchor, int width, int height, const ScreenRect& screen,
                      int margin = 8, int gap = 4);

} // namespace quorvel::platform
