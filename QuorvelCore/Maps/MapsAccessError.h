#pragma once

#include "QuorvelCore/Maps/TravelMode.h"
#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// A failure of the map service, worded for the user.
class MapsAccessError : public Error {
public:
    enum class Case { noSuchPlace, noRoute, searchFailed };

    /// A name that found nothing (a near, from or to text, or a search query).
    static MapsAccessError noSuchPlace(std::string name);
    /// No route of `mode` between the two texts as the tool received them.
    static MapsAccessError noRoute(std::string from, std::string to, TravelMode mode);
    /// Any other failure, with the map service's own message.
    static MapsAccessError searchFailed(std::string detail);

    Case kind() const { return kind_; }
    /// The name of `noSuchPlace`; empty otherwise.
    const std::string& place() const { return place_; }
    /// The texts and mode of `noRoute`; empty (and driving) otherwise.
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    TravelMode mode() const { return mode_; }
    /// The map service's message of `searchFailed`; empty otherwise.
    const std::string& detail() const { return detail_; }

    bool operator==(const MapsAccessError& other) const;

private:
    MapsAccessError(Case kind, std::string sentence);

    Case kind_;
    std::string place_;
    std::string from_;
    std::string to_;
    TravelMode mode_ = TravelMode::driving;
    std::string detail_;
};

} // namespace quorvel
