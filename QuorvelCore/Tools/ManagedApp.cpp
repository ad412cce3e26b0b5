#include "QuorvelCore/Tools/ManagedApp.h"

#include "QuorvelCore/Permissions/Permission.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

namespace quorvel {
namespace {

struct AppText {
    std::string_view raw;
    std::string_view displayName;
    std::string_view wizardBlurb;
};

constexpr std::array<AppText, 10> kTexts{{
    {"calendar", "Calendar", "Events and schedules"},
    {"reminders", "Reminders", "Tasks and lists"},
    {"contacts", "Contacts", "Names, emails and phone numbers"},
    {"mail", "Mail", "Read, search and draft email"},
    {"notes", "Notes", "Read and create notes"},
    {"messages", "Messages", "Read conversations"},
    {"maps", "Maps", "Directions and places"},
    {"weather", "Weather", "Forecasts"},
    {"location", "Location", "Where this computer is"},
    {"shortcuts", "Shortcuts", "Run your shortcuts"},
}};

const AppText& text(ManagedApp app) {
    return kTexts[static_cast<std::size_t>(app.value())];
}

} // namespace

std::optional<ManagedApp> ManagedApp::fromRawValue(std::string_view raw) {
    for (ManagedApp app : allCases()) {
        if (text(app).raw == raw) {
            return app;
        }
    }
    return std::nullopt;
}

const std::array<ManagedApp, 10>& ManagedApp::allCases() {
    static const std::array<ManagedApp, 10> cases{calendar, reminders, contacts, mail,     notes,
                                                  messages, maps,      weather,  location, shortcuts};
    return cases;
}

std::string_view ManagedApp::rawValue() const {
    return text(*this).raw;
}
std::string_view ManagedApp::displayName() const {
    return text(*this).displayName;
}
std::string_view ManagedApp::wizardBlurb() const {
    return text(*this).wizardBlurb;
}

std::string ManagedApp::disabledToolMessage() const {
    const std::string name(displayName());
    return name +
           " is switched off in Quorvel. Click the Quorvel icon in the system tray (or in the "
           "\"Quorvel status\" window where there is no tray), switch on " +
           name + ", and try again.";
}

std::string ManagedApp::headlessDisabledToolMessage(const std::optional<std::string>& grantsFile) const {
    const std::string name(displayName());
    const std::string quoted = "\"" + std::string(rawValue()) + "\"";
    if (grantsFile) {
        return name +
               " is switched off in Quorvel. This headless run reads its switches from the grants file " +
               *grantsFile + " at every call: add " + quoted + " to the JSON array in it (for example [" +
               quoted + "]) and try again.";
    }
    return name + " is switched off in Quorvel. This headless run reads no grants file: write [" + quoted +
           "] into a file, set QUORVEL_GRANTS_FILE to its absolute path (an assistant's entry can "
           "carry it in \"env\") and start Quorvel again.";
}

std::string ManagedApp::unreachableDisabledToolMessage(std::string_view why) const {
    return std::string(displayName()) +
           " is switched off in Quorvel, and switching it on would not help: " + std::string(why);
}

std::vector<ToolSpec> ManagedApp::tools() const {
    return ToolCatalog::toolsFor(*this);
}

std::int64_t ManagedApp::toolCount() const {
    return static_cast<std::int64_t>(tools().size());
}

std::vector<Permission> ManagedApp::permissions() const {
    switch (value_) {
    case calendar:
        return {Permission::calendars()};
    case reminders:
        return {Permission::reminders()};
    case contacts:
        return {Permission::contacts()};
    case mail:
        return {Permission::automation("Mail")};
    case notes:
        return {Permission::automation("Notes")};
    case messages:
        return {Permission::messagesDatabase()};
    case maps:
    case weather:
        return {};
    case location:
        return {Permission::locationServices()};
    case shortcuts:
        return {Permission::automation("Shortcuts")};
    }
    return {};
}

} // namespace quorvel
