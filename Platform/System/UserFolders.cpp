#include "Platform/System/UserFolders.h"

#include "QuorvelCore/Bridge/BridgeProtocol.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quorvel::platform::UserFolders {

std::optional<std::string> processVariable(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> passwordHome(uid_t user) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int failure = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
        if (failure == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failure != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    }
}

std::optional<std::string> home(const VariableLookup& variable) {
    if (std::optional<std::string> value = variable("HOME"); value && !value->empty()) {
        return value;
    }
    return passwordHome(::getuid());
}

std::optional<std::string> dataHome(const VariableLookup& variable) {
    const std::optional<std::string> xdg = variable("XDG_DATA_HOME");
    const std::optional<std::string_view> xdgView =
        xdg ? std::optional<std::string_view>(*xdg) : std::nullopt;
    if (BridgeProtocol::usesXdgDataHome(xdgView)) {
        return BridgeProtocol::dataHome({}, xdgView);
    }
    const std::optional<std::string> folder = home(variable);
    if (!folder) {
        return std::nullopt;
    }
    return BridgeProtocol::dataHome(*folder, xdgView);
}

} // namespace quorvel::platform::UserFolders
