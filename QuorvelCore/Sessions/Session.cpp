#include "QuorvelCore/Sessions/Session.h"

#include "QuorvelCore/Support/NameTrimming.h"

namespace quorvel {

std::optional<std::string> Session::Via::connection() const {
    if (http_) {
        return http_->connection;
    }
    return std::nullopt;
}

std::optional<ConnectionName> Session::Via::name() const {
    if (http_) {
        return http_->name;
    }
    return std::nullopt;
}

std::optional<Assistant> Session::assistant() const {
    if (const auto name = via.name()) {
        if (const auto named = name->assistant()) {
            return named;
        }
    }
    if (client) {
        return Assistant::fromClientName(client->name);
    }
    return std::nullopt;
}

std::string Session::label() const {
    const std::optional<ConnectionName> name = via.name();
    if (name) {
        if (const auto named = name->assistant()) {
            return std::string(named->displayName());
        }
    }
    if (client) {
        if (const auto recognised = Assistant::fromClientName(client->name)) {
            return std::string(recognised->displayName());
        }
    }
    if (name) {
        return name->displayName();
    }
    const std::string_view trimmed = client ? trimmingSpaces(client->name) : std::string_view();
    if (trimmed.empty()) {
        return "Unknown assistant";
    }
    return "Unknown assistant (" + std::string(trimmed) + ")";
}

} // namespace quorvel
