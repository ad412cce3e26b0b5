/*
 * Builds the service bundle the tests run against, wiring adapters to in-memory doubles and
 * serving the main queue from a separate thread. The constructor starts that thread first, then
 * makes the location doubles and the services. Tests reach the same doubles through the public
 * members, so what they put there is what the adapters work on. The destructor stops the queue and
 * waits for the thread.
 */
#include "InMemoryServices.h"

#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Calendar/CalendarService.h"
#include "QuorvelApp/Calendar/EventKitCalendarAdapter.h"
#include "QuorvelApp/Contacts/CNContactsAdapter.h"
#include "QuorvelApp/Contacts/ContactsService.h"
#include "QuorvelApp/Location/CoreLocationAdapter.h"
#include "QuorvelApp/Location/CoreLocationBroker.h"
#include "QuorvelApp/Location/LocationService.h"
#include "QuorvelApp/Location/ThreadWatchdogTimer.h"
#include "QuorvelApp/Mail/AppleScriptMailAdapter.h"
#include "QuorvelApp/Mail/MailService.h"
#include "QuorvelApp/Mail/UnavailableMailApplication.h"
#include "QuorvelApp/Maps/MapKitMapsAdapter.h"
#include "QuorvelApp/Maps/MapsService.h"
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"
#include "QuorvelApp/Messages/MessagesService.h"
#include "QuorvelApp/Messages/SQLiteMessagesAdapter.h"
#include "QuorvelApp/Notes/AppleScriptNotesAdapter.h"
#include "QuorvelApp/Notes/NotesService.h"
#include "QuorvelApp/Reminders/EventKitRemindersAdapter.h"
#include "QuorvelApp/Reminders/RemindersService.h"
#include "QuorvelApp/Shortcuts/ShortcutsCLIAdapter.h"
#include "QuorvelApp/Shortcuts/ShortcutsService.h"
#include "QuorvelApp/Weather/WeatherKitAdapter.h"
#include "QuorvelApp/Weather/WeatherService.h"

#include <pthread.h>

namespace quorvel::e2e {

// 14 March 2026, 09:30:00 UTC. Being fixed, it keeps date-dependent answers the same on every run.
const Instant InMemoryServices::now = utcInstant(2026, 3, 14, 9, 30, 0);

InMemoryServices::InMemoryServices(std::string shortcutsTool, std::string temporaryFolder) {
    // The thread uses mainQueue at once, which is sound because mainQueue is declared before
    // mainThread_ and is already constructed.
    mainThread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "e2e.main");
        mainQueue.run();
    });
    // The location manager and geocoder have no default initializers in the class, so they must be
    // made before the broker, which receives the same pointers.
    locationManager = std::make_shared<platform::InMemoryLocationManager>(
        mainQueue, platform::LocationAuthorizationStatus::authorizedWhenInUse);
    geocoder = std::make_shared<platform::InMemoryGeocoder>(mainQueue);
    auto broker = CoreLocationBroker::make(mainQueue, locationManager, geocoder,
                                           std::make_shared<ThreadWatchdogTimer>());

    ShortcutsCLIAdapter::Configuration shortcuts;
    shortcuts.toolPath = std::move(shortcutsTool);
    shortcuts.temporaryDirectory = std::move(temporaryFolder);

    // Calendar and reminders use the same adapter-over-store pattern but separate stores, so an
    // event added to eventStore does not appear in reminderStore.
    services_.calendar =
        std::make_shared<CalendarService>(std::make_shared<EventKitCalendarAdapter>(eventStore), now);
    services_.reminders =
        std::make_shared<RemindersService>(std::make_shared<EventKitRemindersAdapter>(reminderStore));
    services_.contacts = std::make_shared<ContactsService>(std::make_shared<CNContactsAdapter>(contactStore));
    services_.notes =
        std::make_shared<NotesService>(std::make_shared<AppleScriptNotesAdapter>(notesRunner, mainQueue));
    services_.mail = std::make_shared<MailService>(std::make_shared<AppleScriptMailAdapter>(
        mainQueue, std::make_shared<platform::UnavailableScriptRunner>(),
        std::make_shared<UnavailableMailApplication>()));
    services_.messages = std::make_shared<MessagesService>(std::make_shared<SQLiteMessagesAdapter>(
        std::make_shared<MessagesDatabaseBookmark>(std::make_shared<platform::InMemoryUserDefaults>())));
    services_.maps = std::make_shared<MapsService>(std::make_shared<MapKitMapsAdapter>(mapProvider));
    // Weather shares mapProvider with the maps service, so a test that changes that double affects
    // both.
    services_.weather =
        std::make_shared<WeatherService>(std::make_shared<WeatherKitAdapter>(mapProvider, weatherSource));
    // This is the last use of the local broker pointer, so it is moved into the adapter.
    services_.location = std::make_shared<LocationService>(
        std::make_shared<CoreLocationAdapter>(std::move(broker), mainQueue));
    services_.shortcuts =
        std::make_shared<ShortcutsService>(std::make_shared<ShortcutsCLIAdapter>(std::move(shortcuts)), now);
}

InMemoryServices::~InMemoryServices() {
    // stop() comes before join(), which would otherwise wait on a loop that is still running. The
    // join is needed too: destroying a joinable std::thread ends the process. Members are
    // destroyed only after this body, so the queue and services outlive the thread.
    mainQueue.stop();
    mainThread_.join();
}

} // namespace quorvel::e2e
