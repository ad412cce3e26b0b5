/*
 * Loads one location fix at construction, so a bad file fails there and later requests just copy
 * that fix.
 */
#include "QuorvelApp/Fixtures/FixtureLocationAdapter.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"

namespace quorvel {

FixtureLocationAdapter::FixtureLocationAdapter(const std::filesystem::path& fixtureDirectory)
    : fix_(loadFixture<LocationFix>(fixtureDirectory, "location", "location.json")) {}

LocationFix FixtureLocationAdapter::currentLocation() {
    return fix_;
}

} // namespace quorvel
