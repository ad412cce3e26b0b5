#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::platform {

/// Modal alerts. Their texts are shown as plain text, never interpreted as markup. Main thread only.
class Alerts {
public:
    struct Alert {
        /// The alert's message, also its window's title.
        std::string message;
        std::string informativeText;
        /// Left to right; the first is the default button (Return).
        std::vector<std::string> buttons;
    };

    virtual ~Alerts() = default;
    /// Shows a critical alert and waits for the user; returns the index of the button pressed (0 when the
    /// alert was closed another way).
    virtual std::size_t critical(const Alert& alert) = 0;
    /// Shows an informational alert and waits for the user; returns the index of the button pressed (the
    /// last one when the alert was closed another way).
    virtual std::size_t inform(const Alert& alert) = 0;
};

} // namespace quorvel::platform
