#pragma once

#include "Platform/Clipboard/TextClipboard.h"
#include "Platform/Desktop/Clipboard.h"

#include <memory>
#include <string_view>

namespace quorvel {

/// The plain-text clipboard that the assistants' effects copy through, over the desktop's clipboard: a text
/// that holds an endpoint token (an access key of the minted form) is copied as a secret, so a configuration
/// carrying the token stays out of clipboard managers' history; any other text is copied plainly.
class SecretTaggingClipboard final : public platform::TextClipboard {
public:
    explicit SecretTaggingClipboard(std::shared_ptr<platform::Clipboard> clipboard)
        : clipboard_(std::move(clipboard)) {}

    bool copy(std::string_view text) override;

    /// Whether `text` holds the prefix "quorvel_" followed by 43 base64url characters.
    static bool holdsAccessKey(std::string_view text);

private:
    std::shared_ptr<platform::Clipboard> clipboard_;
};

} // namespace quorvel
