#include "QuorvelCore/Messages/MessagesDatabase.h"

namespace quorvel::MessagesDatabase {

std::string filePath(std::string_view home) {
    std::string path(home);
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path.append(relativeDirectory);
    path.push_back('/');
    path.append(fileName);
    return path;
}

} // namespace quorvel::MessagesDatabase
