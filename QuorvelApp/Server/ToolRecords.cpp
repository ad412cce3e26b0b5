// One record per catalogue tool: its input schema and its handler.
#include "QuorvelApp/Server/ToolRecords.h"

#include "QuorvelApp/Calendar/CalendarService.h"
#include "QuorvelApp/Contacts/ContactsService.h"
#include "QuorvelApp/Location/LocationService.h"
#include "QuorvelApp/Mail/MailService.h"
#include "QuorvelApp/Maps/MapsService.h"
#include "QuorvelApp/Messages/MessagesService.h"
#include "QuorvelApp/Notes/NotesService.h"
#include "QuorvelApp/Reminders/RemindersService.h"
#include "QuorvelApp/Server/ToolArguments.h"
#include "QuorvelApp/Shortcuts/ShortcutsService.h"
#include "QuorvelApp/Weather/WeatherService.h"
#include "QuorvelCore/Maps/TravelMode.h"

namespace quorvel {
namespace {

/// An integer "limit" of 1 to `maximum`.
SchemaProperty limitProperty(std::string description, std::int64_t maximum) {
    // Each tool passes its service's own maximum, so `check` brings a limit into the range that
    // service names: with a maximum of 100, 0 becomes 1 and 500 becomes 100. The range and default
    // in `description` are plain words, to be kept in step with that constant by hand.
    return {"limit", "integer", std::move(description), 1, maximum, {}};
}

// Takes the choices from `TravelMode` itself, so a mode added to `allCases` enters the schema
// without a change here. The description of "mode" names the modes by hand and does not follow.
std::vector<std::string> travelModes() {
    std::vector<std::string> modes;
    for (const TravelMode mode : TravelMode::allCases()) {
        modes.emplace_back(mode.rawValue());
    }
    return modes;
}

} // namespace

// Each handler reads its arguments in the order that decides which refusal a call with several faults gets.
std::vector<ToolRecord> toolRecords() {
    using P = SchemaProperty;
    using A = const ToolArguments&;
    using S = const Services&;
    // Shared by the tools without arguments. Their handlers leave the first parameter unnamed
    // because there is nothing to read.
    const mcp::Value none = objectSchema({}, {});
    // Used by both mail_list and mail_unread; mail_search builds its own because it speaks of
    // matches.
    const SchemaProperty messagesLimit =
        limitProperty("How many messages to return, 1-100; defaults to 25.", MailService::maximumLimit);
    // Each entry joins a name, a schema and a lambda without captures, so a handler keeps no state
    // between calls and reaches the services through `s`. A key has to be spelled alike in the
    // schema and in the handler: `check` would judge the one while the reader found the other
    // absent. The service pointers are used untested, so the ones a handler names have to be set.
    return {
        {"calendar_today", none, [](A, S s) { return s.calendar->todayEventsJSON(); }},
        {"calendar_events",
         objectSchema({P{"from", "string", "First day, YYYY-MM-DD."},
                       P{"to", "string", "Last day, YYYY-MM-DD; defaults to \"from\"."}},
                      {"from"}),
         [](A a, S s) {
             // Read in a statement of its own, because C++ leaves open the order in which a call's
             // parameters are evaluated. The last read can stay inside the call, as nothing is
             // left to compete with it.
             std::string from = a.requiredString("from");
             // A missing "to" is passed on as absent; the default promised in the schema is not
             // filled in here.
             return s.calendar->eventsJSON(from, a.optionalString("to"));
         }},
        {"calendar_create_event",
         objectSchema({P{"title", "string", "Event title."},
                       P{"start", "string", "Start instant, ISO 8601 with offset."},
                       P{"end", "string", "End instant, ISO 8601 with offset."},
                       P{"calendar", "string", "Calendar name; omit for the default calendar."},
                       P{"location", "string", "Optional location."}, P{"notes", "string", "Optional notes."},
                       P{"is_all_day", "boolean", "All-day event; defaults to false."}},
                      {"title", "start", "end"}),
         [](A a, S s) {
             EventDraft draft;
             // Reading this first cannot hide a missing title, since `optionalBool` never refuses.
             // A null gives false and a note.
             draft.isAllDay = a.optionalBool("is_all_day").value_or(false);
             draft.title = a.requiredString("title");
             draft.calendar = a.optionalString("calendar");
             // The schema calls this a plain string, so `check` tests only that it is a text; the
             // form and the offset are judged here. Title, start and end are read in the order of
             // the schema's required list. `check` stops at the first one missing and counts on
             // the handler to refuse that same one.
             draft.start = a.requiredInstant("start");
             draft.end = a.requiredInstant("end");
             draft.location = a.optionalString("location");
             draft.notes = a.optionalString("notes");
             return s.calendar->createEventJSON(draft);
         }},
        {"calendar_update_event",
         objectSchema({P{"id", "string", "The event's id."}, P{"title", "string", "New title."},
                       P{"start", "string", "New start instant, ISO 8601 with offset."},
                       P{"end", "string", "New end instant, ISO 8601 with offset."},
                       P{"calendar", "string", "Move to this calendar."},
                       P{"location", "string", "New location; empty string removes it."},
                       P{"notes", "string", "New notes; empty string removes them."},
                       P{"is_all_day", "boolean", "Whether the event is all-day."}},
                      {"id"}),
         [](A a, S s) {
             // Fields left out stay empty in the patch, which keeps "not mentioned" apart from a
             // new value. The id alone is required, so a call with nothing else still reaches the
             // service.
             EventPatch patch;
             patch.id = a.requiredString("id");
             // An empty title is noted and read as left out, unlike an empty location or notes
             // below.
             patch.title = a.optionalString("title");
             patch.calendar = a.optionalString("calendar");
             patch.start = a.optionalInstant("start");
             patch.end = a.optionalInstant("end");
             // No `value_or` here, unlike in calendar_create_event: false means "make it not
             // all-day", and absent has to remain distinct from it.
             patch.isAllDay = a.optionalBool("is_all_day");
             // `anyString` lets the empty text through, which the schema offers as the way to
             // remove the value. With `optionalString`, "" would become absent and the removal
             // would be lost.
             patch.location = a.anyString("location");
             patch.notes = a.anyString("notes");
             return s.calendar->updateEventJSON(patch);
         }},
        {"reminders_list",
         objectSchema({P{"list", "string", "Only this reminders list; omit for all lists."},
                       P{"include_completed", "boolean", "Include completed reminders; defaults to false."}},
                      {}),
         [](A a, S s) {
             // Read before the call so that the notes on "list" and "include_completed" come in a
             // fixed order.
             auto list = a.optionalString("list");
             return s.reminders->listJSON(list, a.optionalBool("include_completed").value_or(false));
         }},
        {"reminders_create",
         objectSchema({P{"title", "string", "Reminder title."},
                       P{"list", "string", "Reminders list name; omit for the default list."},
                       P{"notes", "string", "Optional notes."},
                       P{"due", "string", "Optional due instant, ISO 8601 with offset."}},
                      {"title"}),
         [](A a, S s) {
             ReminderDraft draft;
             // Comes before the due instant, so a call with no title and a malformed "due" is
             // refused for the title.
             draft.title = a.requiredString("title");
             draft.list = a.optionalString("list");
             draft.notes = a.optionalString("notes");
             // Optional, yet still able to refuse: a text that does not parse throws instead of
             // creating a reminder without its due time.
             draft.due = a.optionalInstant("due");
             return s.reminders->createJSON(draft);
         }},
        {"reminders_complete",
         objectSchema({P{"id", "string", "The reminder's id, from reminders_list."}}, {"id"}),
         [](A a, S s) { return s.reminders->completeJSON(a.requiredString("id")); }},
        {"contacts_search",
         objectSchema({P{"query", "string", "Name, organization, email, or phone fragment."}}, {"query"}),
         [](A a, S s) { return s.contacts->searchJSON(a.requiredString("query")); }},
        {"notes_list", none, [](A, S s) { return s.notes->listJSON(); }},
        {"notes_read", objectSchema({P{"id", "string", "The note's id, from notes_list."}}, {"id"}),
         [](A a, S s) { return s.notes->readJSON(a.requiredString("id")); }},
        {"notes_create",
         objectSchema({P{"name", "string", "Note title."}, P{"body", "string", "Note body, plain text."},
                       P{"folder", "string", "Notes folder name; omit for the default folder."}},
                      {"name", "body"}),
         [](A a, S s) {
             NoteDraft draft;
             // The argument is called "name" but fills the draft's `title`; a refusal therefore
             // speaks of "name", the word the caller knows.
             draft.title = a.requiredString("name");
             // Required, so an empty body is refused, and `check` has by then turned away one made
             // only of white space.
             draft.body = a.requiredString("body");
             draft.folder = a.optionalString("folder");
             return s.notes->createJSON(draft);
         }},
        {"mail_mailboxes", none, [](A, S s) { return s.mail->mailboxesJSON(); }},
        {"mail_list",
         objectSchema({P{"mailbox", "string", "Mailbox name from mail_mailboxes; defaults to INBOX."},
                       P{"account", "string", "Account name; omit to take the first mailbox with that name."},
                       messagesLimit},
                      {}),
         [](A a, S s) {
             // Neither the INBOX default nor the default limit is applied here; absent values go
             // to the service as they are. The two texts are read one by one to keep their notes
             // in order.
             auto mailbox = a.optionalString("mailbox");
             auto account = a.optionalString("account");
             return s.mail->listJSON(mailbox, account, a.optionalInt("limit"));
         }},
        {"mail_read",
         objectSchema(
             {P{"id", "string", "The message id from an earlier list or search."},
              P{"mailbox", "string", "Mailbox the message is in; omit to search every mailbox for it."},
              P{"account", "string", "Account name; optional."}},
             {"id"}),
         [](A a, S s) {
             // The id is read first, so its refusal comes before any note on the optional mailbox
             // and account.
             std::string id = a.requiredString("id");
             auto mailbox = a.optionalString("mailbox");
             return s.mail->readJSON(id, mailbox, a.optionalString("account"));
         }},
        {"mail_search",
         objectSchema(
             {P{"query", "string", "What to look for."},
              P{"scope",
                "string",
                "\"headers\" (subject and sender) or \"content\" (bodies); defaults to \"headers\".",
                std::nullopt,
                std::nullopt,
                {"headers", "content"}},
              P{"mailbox", "string", "Only this mailbox; omit to search them all."},
              limitProperty("How many matches to return, 1-100; defaults to 25.", MailService::maximumLimit)},
             {"query"}),
         [](A a, S s) {
             std::string query = a.requiredString("query");
             // `check` has already turned "Content" into "content", and a choice left empty is
             // noted here and becomes "headers". A text outside the two choices is not stopped by
             // either and reaches `searchJSON` as it was sent.
             std::string scope = a.optionalString("scope").value_or("headers");
             auto mailbox = a.optionalString("mailbox");
             return s.mail->searchJSON(query, scope, mailbox, a.optionalInt("limit"));
         }},
        {"mail_unread",
         objectSchema({P{"mailbox", "string", "Only this mailbox; omit for every mailbox."}, messagesLimit},
                      {}),
         [](A a, S s) {
             // An absent mailbox stands for every mailbox here, whereas mail_list describes INBOX
             // as its default, so the two are not interchangeable.
             auto mailbox = a.optionalString("mailbox");
             return s.mail->unreadJSON(mailbox, a.optionalInt("limit"));
         }},
        {"mail_index", none, [](A, S s) { return s.mail->indexJSON(); }},
        {"messages_conversations",
         objectSchema({limitProperty("How many conversations to return, 1-100; defaults to 25.",
                                     MessagesService::maximumLimit)},
                      {}),
         [](A a, S s) { return s.messages->conversationsJSON(a.optionalInt("limit")); }},
        {"messages_search",
         objectSchema({P{"query", "string", "What to look for in message text."},
                       limitProperty("How many matches to return, 1-100; defaults to 25.",
                                     MessagesService::maximumLimit)},
                      {"query"}),
         [](A a, S s) {
             // The required text is taken before the limit, so a refusal does not depend on how
             // the call's parameters are evaluated.
             std::string query = a.requiredString("query");
             return s.messages->searchJSON(query, a.optionalInt("limit"));
         }},
        {"messages_read",
         objectSchema({P{"conversation", "string", "The conversation's id, from messages_conversations."},
                       limitProperty("How many messages to return, 1-100; defaults to 25.",
                                     MessagesService::maximumLimit)},
                      {"conversation"}),
         [](A a, S s) {
             // Same order as in messages_search: the text that can be refused first, then the
             // limit, which by now is within its range or absent.
             std::string conversation = a.requiredString("conversation");
             return s.messages->readJSON(conversation, a.optionalInt("limit"));
         }},
        {"maps_search_places",
         objectSchema(
             {P{"query", "string", "What to look for, e.g. \"coffee\" or \"pharmacy\"."},
              P{"near", "string", "The place to search around, e.g. \"Borough Market, London\"."},
              limitProperty("How many places to return, 1-25; defaults to 10.", MapsService::maximumLimit)},
             {"query", "near"}),
         [](A a, S s) {
             // Both texts are required and either can throw, so each has its own statement; with
             // both missing, the refusal names "query", the first in the schema's list.
             std::string query = a.requiredString("query");
             std::string near = a.requiredString("near");
             return s.maps->placesJSON(query, near, a.optionalInt("limit"));
         }},
        {"maps_directions",
         objectSchema({P{"from", "string", "Where the journey starts."},
                       P{"to", "string", "Where the journey ends."},
                       P{"mode", "string", "\"driving\" or \"walking\"; defaults to \"driving\".",
                         std::nullopt, std::nullopt, travelModes()}},
                      {"from", "to"}),
         [](A a, S s) {
             std::string from = a.requiredString("from");
             std::string to = a.requiredString("to");
             // Passed on without a default, unlike the scope in mail_search, so the service
             // receives an absent mode as absent. A mode sent as "Walking" arrives in the spelling
             // `travelModes` declares.
             return s.maps->directionsJSON(from, to, a.optionalString("mode"));
         }},
        {"weather_current",
         objectSchema({P{"place", "string", "The place to report on, e.g. \"Clapham, London\"."}}, {"place"}),
         [](A a, S s) { return s.weather->currentJSON(a.requiredString("place")); }},
        {"weather_forecast",
         objectSchema({P{"place", "string", "The place to forecast, e.g. \"Clapham, London\"."},
                       P{"days",
                         "integer",
                         "How many days ahead, 1-10; defaults to 5.",
                         1,
                         WeatherService::maximumDays,
                         {}}},
                      {"place"}),
         [](A a, S s) {
             std::string place = a.requiredString("place");
             // `check` brings the days into 1 to `maximumDays` and turns 3.0 into 3, which
             // `optionalInt` would otherwise read as absent. Days left out are passed on as
             // absent.
             return s.weather->forecastJSON(place, a.optionalInt("days"));
         }},
        {"location_current", none, [](A, S s) { return s.location->currentJSON(); }},
        {"shortcuts_list", none, [](A, S s) { return s.shortcuts->listJSON(); }},
        {"shortcuts_run",
         objectSchema({P{"name", "string", "The shortcut's exact name, from shortcuts_list."},
                       P{"input", "string", "Optional text to pass to the shortcut as its input."}},
                      {"name"}),
         [](A a, S s) {
             std::string name = a.requiredString("name");
             // An empty input is noted and handed over as absent, so the service cannot tell it
             // from no input; the note tells the caller.
             return s.shortcuts->runJSON(name, a.optionalString("input"));
         }},
    };
}

} // namespace quorvel
