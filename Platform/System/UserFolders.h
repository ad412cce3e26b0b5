#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quorvel::platform {

/// Where the user's own folders are, read the same way by both programs.
namespace UserFolders {

/// Reads one environment variable; nothing when it is absent.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// This process's environment.
std::optional<std::string> processVariable(std::string_view name);

/// The home folder of `user` in the password database (getpwuid_r); nothing when the user has no entry.
std::optional<std::string> passwordHome(uid_t user);

/// The user's home folder: HOME when set and not empty, else this user's entry in the password database;
/// nothing when neither gives one.
std::optional<std::string> home(const VariableLookup& variable = processVariable);

/// The XDG data home: XDG_DATA_HOME when it is an absolute path, else `home()` + "/.local/share" (the rule
/// of `BridgeProtocol::dataHome`); nothing when there is no home to fall back on.
std::optional<std::string> dataHome(const VariableLookup& variable = processVariable);

} // namespace UserFolders

} // namespace quorvel::platform
