/*
 * Works out where the application's socket lives and recognises its fixed sentences about a
 * connection. resolvedSocketPath asks for the override variable first and otherwise builds the
 * path through defaultSocketPath, applicationFolder and dataHome, each adding a piece to the last.
 * It is plain string joining that keeps no state and never looks at the file system, so a returned
 * path need not exist.
 */
#include "QuorvelCore/Bridge/BridgeProtocol.h"

namespace quorvel::BridgeProtocol {

std::string socketPath(std::string_view home) {
    std::string path(home);
    for (std::string_view component : socketPathComponents) {
        path += '/';
        path += component;
    }
    return path;
}

bool usesXdgDataHome(std::optional<std::string_view> xdgDataHome) {
    return xdgDataHome && !xdgDataHome->empty() && xdgDataHome->front() == '/';
}

std::string dataHome(std::string_view home, std::optional<std::string_view> xdgDataHome) {
    if (usesXdgDataHome(xdgDataHome)) {
        return std::string(*xdgDataHome);
    }
    std::string path(home);
    path += "/.local/share";
    return path;
}

std::string applicationFolder(std::string_view home, std::optional<std::string_view> xdgDataHome) {
    std::string path = dataHome(home, xdgDataHome);
    path += '/';
    // Index 2 is the folder name and index 3, used below, the socket's file name, so reordering
    // the components changes the Linux path too.
    path += socketPathComponents[2];
    return path;
}

std::string defaultSocketPath(std::string_view home, std::optional<std::string_view> xdgDataHome) {
    std::string path = applicationFolder(home, xdgDataHome);
    path += '/';
    path += socketPathComponents[3];
    return path;
}

ConnectionWords connectionWords(std::string_view message) {
    // Only an exact match of the whole message counts.
    if (message == refusedWords) {
        return ConnectionWords::refused;
    }
    if (message == closedForRoomWords) {
        return ConnectionWords::closedForRoom;
    }
    if (message == turnedAwayWords) {
        return ConnectionWords::turnedAway;
    }
    return ConnectionWords::none;
}

std::string resolvedSocketPath(const VariableLookup& variable, std::string_view home) {
    if (std::optional<std::string> socket = variable(socketVariable)) {
        return *socket;
    }
    std::optional<std::string> xdgDataHome = variable("XDG_DATA_HOME");
    return defaultSocketPath(home,
                             xdgDataHome ? std::optional<std::string_view>(*xdgDataHome) : std::nullopt);
}

} // namespace quorvel::BridgeProtocol
