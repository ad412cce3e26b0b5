#pragma once

#include <string>
#include <string_view>

namespace quorvel::SecretText {

/// `text` as the windows show it: each occurrence of `secret` in the masked form of a token
/// (`EndpointToken::masked`) unless `revealed`. An empty secret leaves the text as it is.
std::string shown(std::string_view text, std::string_view secret, bool revealed);

/// Whether `text` holds `secret`, which an empty one never is.
bool holds(std::string_view text, std::string_view secret);

} // namespace quorvel::SecretText
