#pragma once

#include "Platform/Contacts/InMemoryContactStore.h"
#include "Platform/EventKit/InMemoryEventStore.h"
#include "Platform/Location/InMemoryGeocoder.h"
#include "Platform/Location/InMemoryLocationManager.h"
#include "Platform/MainQueue/LoopMainQueue.h"
#include "Platform/Maps/InMemoryMapProvider.h"
#include "Platform/Scripting/RecordingScriptRunner.h"
#include "Platform/Weather/InMemoryWeatherSource.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelCore/Support/Instant.h"

#include <memory>
#include <string>
#include <thread>

namespace quorvel::e2e {

/// The ten services as the application builds them, each over its real adapter, the adapters over the
/// platform's in-memory doubles (Mail and Messages over this system's unavailable stand-ins). The main queue
/// is served by a thread of its own, as the headless application's loop does. The doubles are public: tests
/// fill them and read what reached them.
class InMemoryServices {
public:
    /// The moment calendar and shortcut answers take as now.
    static const Instant now;

    /// `shortcutsTool` is the `shortcuts` executable; `temporaryFolder` holds the shortcut runs' files.
    InMemoryServices(std::string shortcutsTool, std::string temporaryFolder);
    ~InMemoryServices();
    InMemoryServices(const InMemoryServices&) = delete;
    InMemoryServices& operator=(const InMemoryServices&) = delete;

    const AppEnvironment::Services& services() const { return services_; }

    platform::LoopMainQueue mainQueue;
    std::shared_ptr<platform::InMemoryEventStore> eventStore =
        std::make_shared<platform::InMemoryEventStore>();
    std::shared_ptr<platform::InMemoryEventStore> reminderStore =
        std::make_shared<platform::InMemoryEventStore>();
    std::shared_ptr<platform::InMemoryContactStore> contactStore =
        std::make_shared<platform::InMemoryContactStore>();
    std::shared_ptr<platform::RecordingScriptRunner> notesRunner =
        std::make_shared<platform::RecordingScriptRunner>();
    std::shared_ptr<platform::InMemoryMapProvider> mapProvider =
        std::make_shared<platform::InMemoryMapProvider>();
    std::shared_ptr<platform::InMemoryWeatherSource> weatherSource =
        std::make_shared<platform::InMemoryWeatherSource>();
    std::shared_ptr<platform::InMemoryLocationManager> locationManager;
    std::shared_ptr<platform::InMemoryGeocoder> geocoder;

private:
    std::thread mainThread_;
    AppEnvironment::Services services_;
};

} // namespace quorvel::e2e
