#pragma once

#include <memory>

namespace quorvel {

class CalendarService;
class RemindersService;
class ContactsService;
class NotesService;
class MailService;
class MessagesService;
class MapsService;
class WeatherService;
class LocationService;
class ShortcutsService;

/// The ten services every MCP session receives. Built once per process; every session shares the same
/// service objects (and through them the adapters, the mail index, ...).
struct Services {
    std::shared_ptr<CalendarService> calendar;
    std::shared_ptr<RemindersService> reminders;
    std::shared_ptr<ContactsService> contacts;
    std::shared_ptr<NotesService> notes;
    std::shared_ptr<MailService> mail;
    std::shared_ptr<MessagesService> messages;
    std::shared_ptr<MapsService> maps;
    std::shared_ptr<WeatherService> weather;
    std::shared_ptr<LocationService> location;
    std::shared_ptr<ShortcutsService> shortcuts;
};

} // namespace quorvel
