// Where the Messages database lies in the home folder.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::MessagesDatabase {

inline constexpr std::string_view fileName = "chat.db";
/// The database's folder, relative to the home folder.
inline constexpr std::string_view relativeDirectory = "Library/Messages";

/// home/Library/Messages/chat.db.
std::string filePath(std::string_view home);

} // namespace quorvel::MessagesDatabase
