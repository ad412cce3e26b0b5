/*
 * Converts values between the variant and JSON in both directions. Bytes get a wrapper object,
 * because a bare Base64 string would read back as a text. Reading tests one JSON kind after
 * another and gives nothing for what fits none of them.
 */
#include "Platform/UserDefaults/UserDefaultsJSON.h"

#include "QuorvelCore/Support/Base64.h"

#include <limits>

namespace quorvel::platform::UserDefaultsJSON {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kDataKey = "data";

} // namespace

Json of(const UserDefaults::Value& value) {
    return std::visit(
        [](const auto& held) -> Json {
            using T = std::decay_t<decltype(held)>;
            // Without this branch the bytes would become a JSON array of numbers, which valueOf
            // does not read as bytes.
            if constexpr (std::is_same_v<T, UserDefaults::Bytes>) {
                return Json::object({{std::string(kDataKey), Base64::encoded(held)}});
            } else {
                return Json(held);
            }
        },
        value);
}

std::optional<UserDefaults::Value> valueOf(const Json& json) {
    if (json.is_boolean()) {
        return UserDefaults::Value(json.get<bool>());
    }
    if (json.is_number_integer()) {
        // An unsigned number past the signed range must be turned away before the conversion
        // below, which would change its value: 9223372036854775807 passes, 9223372036854775808
        // gives nothing.
        if (json.is_number_unsigned() &&
            json.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return UserDefaults::Value(json.get<std::int64_t>());
    }
    if (json.is_string()) {
        return UserDefaults::Value(json.get<std::string>());
    }
    if (json.is_array()) {
        UserDefaults::StringList list;
        list.reserve(json.size());
        for (const Json& element : json) {
            // One element of another kind drops the whole list: ["a", 1] gives nothing, while []
            // gives an empty list.
            if (!element.is_string()) {
                return std::nullopt;
            }
            list.push_back(element.get<std::string>());
        }
        return UserDefaults::Value(std::move(list));
    }
    // The size test keeps an object with further keys from being read as bytes and losing the
    // rest.
    if (json.is_object() && json.size() == 1) {
        const auto data = json.find(kDataKey);
        if (data != json.end() && data->is_string()) {
            if (auto bytes =
                    Base64::decoded(data->get_ref<const std::string&>(), Base64::Decoding::lenient)) {
                return UserDefaults::Value(UserDefaults::Bytes(bytes->begin(), bytes->end()));
            }
        }
    }
    return std::nullopt;
}

} // namespace quorvel::platform::UserDefaultsJSON
