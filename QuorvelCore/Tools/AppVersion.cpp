#include "QuorvelCore/Tools/AppVersion.h"

#ifndef QUORVEL_SHORT_VERSION
#define QUORVEL_SHORT_VERSION ""
#endif

namespace quorvel::AppVersion {

std::string shortVersion(const std::optional<std::map<std::string, std::any>>& infoDictionary) {
    if (!infoDictionary || infoDictionary->empty()) {
        return unbundled;
    }
    auto it = infoDictionary->find("CFBundleShortVersionString");
    if (it == infoDictionary->end()) {
        return unbundled;
    }
    const auto* text = std::any_cast<std::string>(&it->second);
    if (text == nullptr || text->empty()) {
        return unbundled;
    }
    return *text;
}

std::string current() {
    std::map<std::string, std::any> info;
    info["CFBundleShortVersionString"] = std::string(QUORVEL_SHORT_VERSION);
    return shortVersion(info);
}

} // namespace quorvel::AppVersion
