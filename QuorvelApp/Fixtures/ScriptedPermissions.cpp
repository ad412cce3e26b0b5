/*
 * Turns the permissions file into a map from app to its two states, and converts states to and
 * from their names. Loading decides first whether a file exists, then decoding checks each entry
 * and throws at the first one it cannot accept, so a script is returned whole or not at all.
 * Lookups fill in the default entry for apps not in the map.
 */
#include "QuorvelApp/Fixtures/ScriptedPermissions.h"

#include "QuorvelApp/Fixtures/FixtureLoader.h"
#include "QuorvelCore/Encoding/JsonReader.h"

#include <array>
#include <system_error>

namespace quorvel {
namespace {

// Indexed by the numeric value of PermissionStatus in both directions, so the order must match the
// enum's: reordering either one alone would swap states silently.
constexpr std::array<std::string_view, 4> kStatusNames{"granted", "denied", "notDetermined", "unknown"};

PermissionStatus decodeState(const nlohmann::json& entry, std::string_view app, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end()) {
        throw DecodingError(std::string(app) + ": missing \"" + key + "\"");
    }
    // A value that is not a string gives no state, so 3 or null fails with the same message as a
    // misspelt name.
    const std::optional<PermissionStatus> state =
        found->is_string() ? permissionStatusFromRawValue(found->get_ref<const std::string&>())
                           : std::nullopt;
    if (!state) {
        throw DecodingError(std::string(app) + ": \"" + key +
                            "\" is not one of granted, denied, notDetermined, unknown");
    }
    return *state;
}

} // namespace

std::string_view rawValue(PermissionStatus status) {
    return kStatusNames[static_cast<std::size_t>(status)];
}

std::optional<PermissionStatus> permissionStatusFromRawValue(std::string_view raw) {
    for (std::size_t index = 0; index < kStatusNames.size(); ++index) {
        if (kStatusNames[index] == raw) {
            return static_cast<PermissionStatus>(index);
        }
    }
    return std::nullopt;
}

ScriptedPermissions::Entry ScriptedPermissions::entry(ManagedApp app) const {
    const auto found = entries.find(app.value());
    // Returns a default entry without inserting it, so the map holds only what was scripted or
    // stored.
    return found == entries.end() ? Entry{} : found->second;
}

ScriptedPermissions ScriptedPermissions::decode(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw DecodingError(std::string("expected a JSON object, found ") + json.type_name());
    }
    ScriptedPermissions script;
    for (const auto& [name, entry] : json.items()) {
        const std::optional<ManagedApp> app = ManagedApp::fromRawValue(name);
        if (!app) {
            throw DecodingError("\"" + name + "\" is not an app");
        }
        // These are real apps, so they get a message of their own, distinct from that for an
        // unknown name.
        if (*app == ManagedApp::messages || *app == ManagedApp::maps || *app == ManagedApp::weather) {
            throw DecodingError("\"" + name + "\" cannot be scripted");
        }
        if (!entry.is_object()) {
            throw DecodingError(name + ": expected a JSON object, found " + entry.type_name());
        }
        // Braced initialisers run left to right, so when both keys are missing the error names
        // "status".
        script.entries[app->value()] =
            Entry{decodeState(entry, name, "status"), decodeState(entry, name, "request")};
    }
    return script;
}

ScriptedPermissions ScriptedPermissions::load(const std::filesystem::path& fixtures) {
    const std::filesystem::path file = fixtureFile(fixtures, fileName);
    std::error_code ignored;
    // The link itself is examined, not its target: a dangling link counts as present and goes on
    // to loadFixture, instead of passing for no script.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ignored))) {
        return {};
    }
    return loadFixture<ScriptedPermissions>(fixtures, fileName);
}

} // namespace quorvel
