#include "QuorvelDesktop/Platform/SecretTaggingClipboard.h"

#include "QuorvelCore/Access/AccessKey.h"

#include <string>

namespace quorvel {

namespace {

bool isBase64URL(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

bool SecretTaggingClipboard::holdsAccessKey(std::string_view text) {
    const std::size_t secretLength = AccessKey::mintedLength - AccessKey::prefix.size();
    for (std::size_t at = text.find(AccessKey::prefix); at != std::string_view::npos;
         at = text.find(AccessKey::prefix, at + 1)) {
        std::size_t run = 0;
        for (std::size_t i = at + AccessKey::prefix.size(); i < text.size() && isBase64URL(text[i]); ++i) {
            ++run;
        }
        // A longer run is some other word that merely starts like a key.
        if (run == secretLength) {
            return true;
        }
    }
    return false;
}

bool SecretTaggingClipboard::copy(std::string_view text) {
    if (!clipboard_) {
        return false;
    }
    clipboard_->copy(std::string(text), holdsAccessKey(text) ? platform::Clipboard::Content::secret
                                                             : platform::Clipboard::Content::plain);
    return true;
}

} // namespace quorvel
