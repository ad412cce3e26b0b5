#pragma once

#include "QuorvelCore/Maps/TravelMode.h"
#include "QuorvelCore/Support/CaseError.h"

#include <string>
#include <vector>

namespace quorvel {

enum class MapsAccessCase { noSuchPlace, noRoute, searchFailed, unreachable };

/// A failure of the map service, worded for the user. `detail()`: the map service's message of
/// `searchFailed`; empty otherwise.
class MapsAccessError : public CaseError<MapsAccessCase> {
public:
    /// A name that found nothing (a near, from or to text, or a search query), with a well-known place of the
    /// world to try.
    static MapsAccessError noSuchPlace(std::string name);
    /// A name that found nothing in a map that holds only `knownPlaces`: the hint is the first of them that
    /// is not `name` again.
    static MapsAccessError noSuchPlace(std::string name, const std::vector<std::string>& knownPlaces);
    /// No route of `mode` between the two texts as the tool received them.
    static MapsAccessError noRoute(std::string from, std::string to, TravelMode mode);
    /// `noRoute`, saying which other modes have a route (none: that no mode has one).
    static MapsAccessError noRoute(std::string from, std::string to, TravelMode mode,
                                   const std::vector<TravelMode>& modesWithARoute);
    /// Any other failure, with the map service's own message.
    static MapsAccessError searchFailed(std::string detail);
    /// This system has no map service Quorvel can reach.
    static MapsAccessError unreachable();

    /// The name of `noSuchPlace`; empty otherwise.
    const std::string& place() const { return place_; }
    /// The texts and mode of `noRoute`; empty (and driving) otherwise.
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    TravelMode mode() const { return mode_; }

    bool operator==(const MapsAccessError& other) const;

private:
    MapsAccessError(Case kind, std::string detail, std::string sentence);

    std::string place_;
    std::string from_;
    std::string to_;
    TravelMode mode_ = TravelMode::driving;
};

} // namespace quorvel
