#include "QuorvelCore/Tools/ToolCatalog.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>

namespace quorvel::ToolCatalog {
namespace {

using A = ManagedApp;

std::vector<ToolSpec> makeCatalog() {
    constexpr std::optional<bool> none = std::nullopt;
    return {
        {"calendar_today", "Today's calendar", A::calendar, true, false, none,
         "List today's events from the user's Calendar. Takes no arguments; \"today\" is resolved in "
         "this computer's local time zone and all timestamps in the result carry an explicit UTC offset."},
        {"calendar_events", "List calendar events", A::calendar, true, false, none,
         "List Calendar events across whole local days, from \"from\" through \"to\" inclusive (both "
         "YYYY-MM-DD; "
         "\"to\" defaults to \"from\"). Timestamps carry an explicit UTC offset."},
        {"calendar_create_event", "Create calendar event", A::calendar, false, false, none,
         "Create a Calendar event and return it as saved, including its id. Times are ISO 8601 instants with "
         "an "
         "explicit offset."},
        {"calendar_update_event", "Update calendar event", A::calendar, false, true, true,
         "Update fields of an existing Calendar event by its id (from calendar_today, calendar_events or "
         "calendar_create_event) and return it as saved. Only the fields sent are changed; send an empty "
         "string for "
         "location or notes to remove them. Times are ISO 8601 instants with an explicit offset. A recurring "
         "event "
         "changes only this occurrence."},
        {"reminders_list", "List reminders", A::reminders, true, false, none,
         "List reminders. By default only incomplete ones, soonest due first (no due date sorts last); set "
         "include_completed to include finished reminders. Filter to one list by name."},
        {"reminders_create", "Create reminder", A::reminders, false, false, none,
         "Create a reminder and return it as saved, including its id."},
        {"reminders_complete", "Complete reminder", A::reminders, false, false, true,
         "Mark a reminder done by id (ids come from reminders_list) and return it as completed."},
        {"contacts_search", "Search contacts", A::contacts, true, false, none,
         "Search Contacts by any detail: name, organization, email address, or phone number fragment. "
         "Case-insensitive."},
        {"notes_list", "List notes", A::notes, true, false, none,
         "List every note's id and name (bodies excluded \u2014 read one with notes_read). Sorted by name."},
        {"notes_read", "Read note", A::notes, true, false, none,
         "Read one note in full by id (ids come from notes_list). The body is plain text."},
        {"notes_create", "Create note", A::notes, false, false, none,
         "Create a note and return it as saved, including its id."},
        {"mail_mailboxes", "List mailboxes", A::mail, true, false, none,
         "List every Mail mailbox with its account, message count and unread count. Start here: mailbox "
         "names from "
         "this list are what the other mail tools take."},
        {"mail_list", "List mail", A::mail, true, false, none,
         "List messages in one mailbox, newest first \u2014 sender, subject, date, read state and the id to "
         "read one "
         "in full. Bodies are not included; the reply says how many messages the mailbox holds and how many "
         "of them "
         "came back."},
        {"mail_read", "Read mail message", A::mail, true, false, none,
         "Read one message in full by id (ids come from mail_list, mail_search and mail_unread). Long bodies "
         "are cut "
         "at 4,000 characters and the reply says so."},
        {"mail_search", "Search mail", A::mail, true, false, none,
         "Search mail. Scope \"headers\" (the default) matches subjects and senders live. Scope \"content\" "
         "matches "
         "message bodies via a local index built on this computer \u2014 the first content search builds it, "
         "later ones "
         "answer from it, and every content answer says how much of the mail the index covered and how old "
         "it is. "
         "All tokens must match."},
        {"mail_unread", "List unread mail", A::mail, true, false, none,
         "List unread messages, newest first, with the total unread count. Per-mailbox unread counts come "
         "from "
         "mail_mailboxes."},
        {"mail_index", "Build mail index", A::mail, true, false, none,
         "Build the local body index now and report what it covered and how long it took. Optional: a "
         "content "
         "search builds the index itself if it is missing or stale. Use this to pay the cost of a large "
         "mailbox up "
         "front, or to refresh the index after new mail arrives."},
        {"messages_conversations", "List conversations", A::messages, true, false, none,
         "List recent Messages conversations, most recently active first \u2014 who is in each, how many "
         "messages it "
         "holds and when it last moved. Start here: the id of a conversation is what messages_read takes. A "
         "message "
         "the Messages app has only just written can take a moment to show up here."},
        {"messages_search", "Search messages", A::messages, true, false, none,
         "Search the text of every message, newest match first. The query is matched as plain text, "
         "case-insensitively \u2014 there is no search syntax. The reply says how many messages matched in "
         "total, "
         "not just how many came back."},
        {"messages_read", "Read conversation", A::messages, true, false, none,
         "Read one conversation's recent messages, newest first, by the id from messages_conversations. A "
         "message "
         "Quorvel cannot decode comes back with no text and is counted separately, never as a blank "
         "message."},
        {"maps_search_places", "Search places", A::maps, true, false, none,
         "Find places near a named place: \"coffee\" near \"Borough Market\". Both arguments are place "
         "names, never "
         "coordinates, so this works whether or not Quorvel may read this computer's location. Results carry "
         "coordinates, address and, where Maps has them, phone and website."},
        {"maps_directions", "Get directions", A::maps, true, false, none,
         "Route between two named places and return the distance in metres, the expected travel time in "
         "seconds "
         "and the turn list. Modes are \"driving\" (the default) and \"walking\"; public transport is not "
         "routed."},
        {"weather_current", "Current weather", A::weather, true, false, none,
         "Current conditions for a named place \u2014 temperature and what it feels like in Celsius, "
         "humidity, wind "
         "speed in km/h \u2014 with the instant they were measured."},
        {"weather_forecast", "Weather forecast", A::weather, true, false, none,
         "Daily forecast for a named place: high and low in Celsius and the chance of rain, per local day. "
         "The reply "
         "says how many days were asked for and how many came back."},
        {"location_current", "Current location", A::location, true, false, none,
         "Where this computer is: latitude, longitude, how accurate the fix is in metres, a place name where "
         "one "
         "is "
         "known, and when it was taken. The only tool that needs the Location toggle \u2014 the maps and "
         "weather "
         "tools take place names instead."},
        {"shortcuts_list", "List shortcuts", A::shortcuts, true, false, none,
         "List the shortcuts on this computer by name, sorted. Start here: shortcuts_run takes one of these "
         "names "
         "exactly "
         "as spelled."},
        {"shortcuts_run", "Run shortcut", A::shortcuts, false, true, none,
         "Run one shortcut by its exact name (from shortcuts_list) and return whatever it produced. The name "
         "must "
         "match character for character \u2014 a near miss runs nothing and lists the candidates. Shortcuts "
         "that "
         "wait for someone to click are stopped after two minutes."},
    };
}

} // namespace

const std::vector<ToolSpec>& all() {
    static const std::vector<ToolSpec> catalog = makeCatalog();
    return catalog;
}

const std::unordered_map<std::string, ManagedApp>& appsByTool() {
    static const std::unordered_map<std::string, ManagedApp> map = [] {
        std::unordered_map<std::string, ManagedApp> built;
        for (const ToolSpec& spec : all()) {
            built.insert_or_assign(spec.name, spec.app);
        }
        return built;
    }();
    return map;
}

std::vector<ToolSpec> toolsFor(ManagedApp app) {
    std::vector<ToolSpec> specs;
    for (const ToolSpec& spec : all()) {
        if (spec.app == app) {
            specs.push_back(spec);
        }
    }
    return specs;
}

namespace {

/// The edits (insertions, removals, replacements of a byte) that turn `from` into `to`.
std::size_t editDistance(std::string_view from, std::string_view to) {
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

/// The words of a tool name, split at "_".
std::vector<std::string_view> wordsOf(std::string_view name) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('_', start), name.size());
        if (end > start) {
            words.push_back(name.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

} // namespace

std::vector<std::string> nearestNames(std::string_view name) {
    constexpr std::size_t slip = 2;
    constexpr std::size_t measured = 64;
    const std::string lowered = unicode::lowercased(name);
    const std::vector<std::string_view> words = wordsOf(lowered);
    struct Near {
        std::size_t distance;
        std::size_t order;
    };
    std::vector<Near> slips;
    std::vector<Near> sharing;
    const std::vector<ToolSpec>& tools = all();
    for (std::size_t order = 0; order < tools.size(); ++order) {
        const std::string& tool = tools[order].name;
        // Names far longer or shorter than a tool's are no slip of it, and are not measured.
        const std::size_t gap =
            lowered.size() > tool.size() ? lowered.size() - tool.size() : tool.size() - lowered.size();
        const std::size_t distance = gap <= slip ? editDistance(lowered, tool) : gap;
        if (distance <= slip) {
            slips.push_back({distance, order});
            continue;
        }
        const std::vector<std::string_view> toolWords = wordsOf(tool);
        const bool shares = std::ranges::any_of(words, [&](std::string_view word) {
            return std::ranges::find(toolWords, word) != toolWords.end();
        });
        if (shares) {
            // A name past any tool's length is ordered by how much longer it is.
            sharing.push_back({lowered.size() <= measured ? editDistance(lowered, tool) : gap, order});
        }
    }
    std::vector<Near>& near = slips.empty() ? sharing : slips;
    std::ranges::stable_sort(near, [](const Near& a, const Near& b) { return a.distance < b.distance; });
    std::vector<std::string> names;
    for (const Near& each : near) {
        if (names.size() == nearestLimit) {
            break;
        }
        names.push_back(tools[each.order].name);
    }
    return names;
}

} // namespace quorvel::ToolCatalog
