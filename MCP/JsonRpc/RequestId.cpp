/*
 * Converts request ids to and from JSON values and hashes them; strings and integers stay distinct
 * throughout.
 */
#include "MCP/JsonRpc/RequestId.h"

#include <limits>

namespace quorvel::mcp {

Value RequestId::toValue() const {
    return std::visit([](const auto& held) { return Value(held); }, value);
}

std::optional<RequestId> RequestId::fromValue(const Value& value) {
    if (value.is_string()) {
        return RequestId(value.get<std::string>());
    }
    // Checked first because is_number_integer() is also true for unsigned values:
    // 9223372036854775808 would otherwise reach the signed branch and wrap to a negative id.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return RequestId(static_cast<std::int64_t>(number));
    }
    if (value.is_number_integer()) {
        return RequestId(value.get<std::int64_t>());
    }
    // Floats end here too, so 1.0 is no id.
    return std::nullopt;
}

} // namespace quorvel::mcp

std::size_t std::hash<quorvel::mcp::RequestId>::operator()(const quorvel::mcp::RequestId& id) const noexcept {
    // The variant's hash mixes in which alternative is held, so 7 and "7" differ.
    return std::hash<std::variant<std::int64_t, std::string>>{}(id.value);
}
