#include "QuorvelApp/Fixtures/FixtureAdapters.h"

#include "QuorvelApp/Fixtures/FixtureCalendarAdapter.h"
#include "QuorvelApp/Fixtures/FixtureContactsAdapter.h"
#include "QuorvelApp/Fixtures/FixtureLocationAdapter.h"
#include "QuorvelApp/Fixtures/FixtureMailAdapter.h"
#include "QuorvelApp/Fixtures/FixtureMapsAdapter.h"
#include "QuorvelApp/Fixtures/FixtureMessagesAdapter.h"
#include "QuorvelApp/Fixtures/FixtureNotesAdapter.h"
#include "QuorvelApp/Fixtures/FixtureRemindersAdapter.h"
#include "QuorvelApp/Fixtures/FixtureShortcutsAdapter.h"
#include "QuorvelApp/Fixtures/FixtureWeatherAdapter.h"

namespace quorvel {

FixtureAdapters loadFixtureAdapters(const std::filesystem::path& folder,
                                    const std::function<void()>& afterCalendar) {
    FixtureAdapters adapters;
    adapters.calendar = std::make_shared<FixtureCalendarAdapter>(folder);
    if (afterCalendar) {
        afterCalendar();
    }
    adapters.reminders = std::make_shared<FixtureRemindersAdapter>(folder);
    adapters.contacts = std::make_shared<FixtureContactsAdapter>(folder);
    adapters.notes = std::make_shared<FixtureNotesAdapter>(folder);
    adapters.mail = std::make_shared<FixtureMailAdapter>(folder);
    adapters.messages = std::make_shared<FixtureMessagesAdapter>(folder);
    adapters.maps = std::make_shared<FixtureMapsAdapter>(folder);
    adapters.weather = std::make_shared<FixtureWeatherAdapter>(folder);
    adapters.location = std::make_shared<FixtureLocationAdapter>(folder);
    adapters.shortcuts = std::make_shared<FixtureShortcutsAdapter>(folder);
    return adapters;
}

} // namespace quorvel
