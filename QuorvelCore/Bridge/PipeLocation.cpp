// Where the bridge program lives, and where the application beside it is.
#include "QuorvelCore/Bridge/PipeLocation.h"

namespace quorvel::PipeLocation {

namespace {

/// `executable`'s folder with its trailing "/" (nothing for a bare file name), followed by `name`.
std::string sibling(std::string_view executable, std::string_view name) {
    const std::size_t slash = executable.rfind('/');
    std::string result(slash == std::string_view::npos ? std::string_view()
                                                       : executable.substr(0, slash + 1));
    result += name;
    return result;
}

} // namespace

std::string path(std::string_view appBundle) {
    std::string result(appBundle);
    for (std::string_view component : bundlePathComponents) {
        result += '/';
        result += component;
    }
    return result;
}

std::string installedPath() {
    return path(installedAppBundlePath);
}

std::string pathBesideApp(std::string_view appExecutable) {
    return sibling(appExecutable, executableName);
}

std::string appPathBesidePipe(std::string_view pipeExecutable) {
    return sibling(pipeExecutable, appExecutableName);
}

} // namespace quorvel::PipeLocation
