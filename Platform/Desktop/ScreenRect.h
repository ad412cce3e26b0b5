#pragma once

namespace quorvel::platform {

/// A rectangle on the screen, in device-independent pixels, y growing downwards.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const ScreenRect&) const = default;
};

} // namespace quorvel::platform
