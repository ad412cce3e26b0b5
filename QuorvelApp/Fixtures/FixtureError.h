#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// A fixture file that cannot be used: it cannot be read, is not JSON, or does not hold the records expected.
/// `what()` is "could not load fixture PATH: UNDERLYING".
class FixtureError : public Error {
public:
    enum class Case { unreadable };

    /// `path` is the file's full path; `underlying` the reader's or decoder's own account of the failure.
    static FixtureError unreadable(std::string path, std::string underlying);

    Case kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& underlying() const { return underlying_; }

    bool operator==(const FixtureError& other) const {
        return kind_ == other.kind_ && path_ == other.path_ && underlying_ == other.underlying_;
    }

private:
    FixtureError(Case kind, std::string path, std::string underlying);

    Case kind_;
    std::string path_;
    std::string underlying_;
};

} // namespace quorvel
