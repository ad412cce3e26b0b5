#pragma once

#include "QuorvelDesktop/Connections/DesktopHTTPEndpoint.h"

#include "Support/TemporaryFolder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::desktoptests {

/// The windowed endpoint's parts for a fake run: its files next to `socketPath`, the HTTP port `port`, the
/// assistants' home at "home" in `folder`, and doors from `makeDoor`; nobody asked, the command-line
/// clipboard and a launcher of its own.
inline DesktopHTTPEndpoint::Parts fakeRunEndpointParts(const ::quorvel::testing::TemporaryFolder& folder,
                                                       std::int64_t port, const std::string& socketPath,
                                                       std::shared_ptr<platform::UserDefaults> defaults,
                                                       DesktopHTTPEndpoint::MakeDoor makeDoor) {
    return DesktopHTTPEndpoint::Parts{{{"QUORVEL_ADAPTERS", "fake"},
                                       {"QUORVEL_HTTP_PORT", std::to_string(port)},
                                       {"QUORVEL_ASSISTANT_HOME", folder.file("home")}},
                                      socketPath,
                                      std::move(defaults),
                                      std::move(makeDoor),
                                      nullptr,
                                      nullptr,
                                      nullptr};
}

} // namespace quorvel::desktoptests
