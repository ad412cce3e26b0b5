/*
 * Computes the panel's rectangle from integer geometry alone, keeping no state.
 */
#include "Platform/Desktop/PanelPlacement.h"

#include <algorithm>

namespace quorvel::platform {

ScreenRect placePanel(std::optional<ScreenRect> anchor, int width, int height, const ScreenRect& screen,
                      int margin, int gap) {
    const auto clamp = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    const int left = screen.x + margin;
    const int right = screen.right() - margin;
    const int top = screen.y + margin;
    const int bottom = screen.bottom() - margin;
    if (!anchor || anchor->isEmpty()) {
        // When the panel is wider than the usable width, the left margin wins.
        return {std::max(left, right - width), top, width, height};
    }
    int x = anchor->x + anchor->width / 2 - width / 2;
    // On a 1000-wide screen with margin 8, a 300-wide panel centred at 960 starts at 810 and is
    // pulled back to 692.
    x = clamp(x, left, std::max(left, right - width));
    int y = anchor->bottom() + gap;
    // Flips above only if the panel fits there entirely.
    if (y + height > bottom && anchor->y - gap - height >= top) {
        y = anchor->y - gap - height;
    }
    y = clamp(y, top, std::max(top, bottom - height));
    return {x, y, width, height};
}

} // namespace quorvel::platform
