#pragma once

#include <memory>

namespace quorvel {

class ConsentQuestion;

/// What shows a consent question to the person at the computer: the consent window of the desktop
/// application; a scripted double in tests. A run without one (headless) has nobody to ask.
class ConsentPrompter {
public:
    virtual ~ConsentPrompter() = default;

    /// Shows `question`'s request, on the main queue. The view answers through `authorize()`, `deny()` (its
    /// deny button, Return, Escape) or `close()` (its close button), and goes away when the question tells it
    /// through `onClosed`.
    virtual void present(const std::shared_ptr<ConsentQuestion>& question) = 0;
};

} // namespace quorvel
