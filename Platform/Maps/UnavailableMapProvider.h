#pragma once

#include "Platform/Maps/MapProvider.h"

namespace quorvel::platform {

/// The Linux provider: this system has no map service, so every search and route fails with a server failure
/// that says so.
class UnavailableMapProvider final : public MapProvider {
public:
    static constexpr const char* message = "map search and directions are not available on this system";

    bool reachable() const override { return false; }
    void search(const LocalSearchRequest& request, std::function<void(SearchOutcome)> completion) override;
    void calculateDirections(const DirectionsRequest& request,
                             std::function<void(DirectionsOutcome)> completion) override;
};

} // namespace quorvel::platform
