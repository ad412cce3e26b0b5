#pragma once

namespace quorvel {

/// The Mail application as the scripted adapter sees it: whether it runs, and starting it without bringing it
/// to the front. Called on the main queue only.
class MailApplication {
public:
    static constexpr const char* bundleIdentifier = "com.apple.mail";

    virtual ~MailApplication() = default;
    /// Whether a running application has the bundle identifier "com.apple.mail".
    virtual bool isRunning() = 0;
    /// Starts Mail hidden and inactive and returns once the request completed; does nothing when there is no
    /// such application. Never fails.
    virtual void launchHidden() = 0;
};

} // namespace quorvel
