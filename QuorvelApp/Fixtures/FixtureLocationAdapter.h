#pragma once

#include "QuorvelApp/Location/LocationAdapter.h"

#include <filesystem>

namespace quorvel {

/// The location adapter of fake runs: the one fix of "location/location.json". Never fails once built.
class FixtureLocationAdapter final : public LocationAdapter {
public:
    /// Reads the location file (one object) under `fixtureDirectory`; throws `FixtureError`.
    explicit FixtureLocationAdapter(const std::filesystem::path& fixtureDirectory);

    /// The file's fix, its timestamp and place unchanged.
    LocationFix currentLocation() override;

private:
    const LocationFix fix_;
};

} // namespace quorvel
