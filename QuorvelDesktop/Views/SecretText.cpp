#include "QuorvelDesktop/Views/SecretText.h"

#include "QuorvelCore/Connections/EndpointToken.h"

namespace quorvel::SecretText {

std::string shown(std::string_view text, std::string_view secret, bool revealed) {
    if (revealed || secret.empty()) {
        return std::string(text);
    }
    const std::string masked = EndpointToken::masked();
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
        result.append(text.substr(from, at - from));
        result.append(masked);
        from = at + secret.size();
    }
    result.append(text.substr(from));
    return result;
}

bool holds(std::string_view text, std::string_view secret) {
    return !secret.empty() && text.find(secret) != std::string_view::npos;
}

} // namespace quorvel::SecretText
