/*
 * Builds the error for an unusable fixture file.
 */
#include "QuorvelApp/Fixtures/FixtureError.h"

namespace quorvel {

// The base is built first, so its message copies both strings before they are moved into the
// members.
FixtureError::FixtureError(Case kind, std::string path, std::string underlying)
    : Error("could not load fixture " + path + ": " + underlying)
    , kind_(kind)
    , path_(std::move(path))
    , underlying_(std::move(underlying)) {}

FixtureError FixtureError::unreadable(std::string path, std::string underlying) {
    return FixtureError(Case::unreadable, std::move(path), std::move(underlying));
}

} // namespace quorvel
