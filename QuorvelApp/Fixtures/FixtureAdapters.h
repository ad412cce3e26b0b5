#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace quorvel {

class CalendarAdapter;
class RemindersAdapter;
class ContactsAdapter;
class NotesAdapter;
class MailAdapter;
class MessagesAdapter;
class MapsAdapter;
class WeatherAdapter;
class LocationAdapter;
class ShortcutsAdapter;

/// The ten fixture adapters of a fake run, each over its file in one fixtures folder. The calendar, reminders
/// and notes adapters keep what is created or changed, so each must be built once per process and shared.
struct FixtureAdapters {
    std::shared_ptr<CalendarAdapter> calendar;
    std::shared_ptr<RemindersAdapter> reminders;
    std::shared_ptr<ContactsAdapter> contacts;
    std::shared_ptr<NotesAdapter> notes;
    std::shared_ptr<MailAdapter> mail;
    std::shared_ptr<MessagesAdapter> messages;
    std::shared_ptr<MapsAdapter> maps;
    std::shared_ptr<WeatherAdapter> weather;
    std::shared_ptr<LocationAdapter> location;
    std::shared_ptr<ShortcutsAdapter> shortcuts;
};

/// Builds the ten fixture adapters over `folder`, reading the files in this order: calendar, reminders,
/// contacts, notes, mail, messages, maps places, maps routes, weather, location, shortcuts. The first file
/// that cannot be read or decoded throws its `FixtureError` (naming the file) and nothing further is read.
/// `afterCalendar`, when given, runs once the calendar adapter is built and before any other file is read;
/// what it throws ends the load the same way (the environment checks its clock variable there).
FixtureAdapters loadFixtureAdapters(const std::filesystem::path& folder,
                                    const std::function<void()>& afterCalendar = {});

} // namespace quorvel
