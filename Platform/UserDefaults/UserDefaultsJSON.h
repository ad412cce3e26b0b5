#pragma once

#include "Platform/UserDefaults/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <optional>

/// How user-defaults values stand in a JSON object file: Booleans, integers, texts and lists of texts as
/// themselves; bytes as {"data": standard Base64}.
namespace quorvel::platform::UserDefaultsJSON {

nlohmann::json of(const UserDefaults::Value& value);

/// The value `json` holds; nothing for any other JSON (an integer past 64 bits, an array holding anything but
/// texts, an object other than {"data": Base64}).
std::optional<UserDefaults::Value> valueOf(const nlohmann::json& json);

} // namespace quorvel::platform::UserDefaultsJSON
