/*
 * Builds the errors for a grants file that cannot be used. Each factory words the full sentence
 * first, then hands it to the private constructor with its case and the values that case holds.
 * Values a case does not hold stay empty.
 */
#include "QuorvelCore/Grants/GrantsFileError.h"

#include "QuorvelCore/Tools/ManagedApp.h"

namespace quorvel {

GrantsFileError::GrantsFileError(Case kind, std::string message, std::string path, std::string underlying,
                                 std::string entry)
    : Error(std::move(message))
    , kind_(kind)
    , path_(std::move(path))
    , underlying_(std::move(underlying))
    , entry_(std::move(entry)) {}

GrantsFileError GrantsFileError::unreadable(std::string path, std::string underlying) {
    // The sentence copies `path` and `underlying`, so it must be complete before both are moved
    // into the error.
    std::string message =
        "QUORVEL_GRANTS_FILE is not a readable JSON array of app ids: " + path + " (" + underlying + ")";
    return GrantsFileError(Case::unreadable, std::move(message), std::move(path), std::move(underlying), {});
}

GrantsFileError GrantsFileError::outOfDescriptors(std::string path) {
    std::string message =
        "Quorvel could not open QUORVEL_GRANTS_FILE (" + path +
        ") because it has no file descriptor left just now; the file was not read. Try the call "
        "again in a moment.";
    return GrantsFileError(Case::outOfDescriptors, std::move(message), std::move(path), {}, {});
}

GrantsFileError GrantsFileError::unknownApp(std::string entry) {
    std::string expected;
    // The list is built from `allCases`, so it follows the set of apps; the separator is skipped
    // before the first id.
    for (ManagedApp app : ManagedApp::allCases()) {
        if (!expected.empty()) {
            expected += ", ";
        }
        expected += app.rawValue();
    }
    std::string message =
        "QUORVEL_GRANTS_FILE names an unknown app: " + entry + " (expected one of " + expected + ")";
    return GrantsFileError(Case::unknownApp, std::move(message), {}, {}, std::move(entry));
}

} // namespace quorvel
