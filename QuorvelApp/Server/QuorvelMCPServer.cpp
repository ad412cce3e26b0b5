#include "QuorvelApp/Server/QuorvelMCPServer.h"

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
#include "QuorvelCore/Grants/GrantStore.h"
#include "QuorvelCore/Tools/AppVersion.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"
#include "QuorvelCore/Tools/ToolCatalog.h"
#include "QuorvelCore/Tools/ToolDisabledError.h"

#include <functional>
#include <unordered_map>

namespace quorvel::QuorvelMCPServer {
namespace {

std::map<std::string, mcp::Value> makeInputSchemas() {
    using P = SchemaProperty;
    const char* limit25 = "How many messages to return, 1-100; defaults to 25.";
    std::map<std::string, mcp::Value> schemas;
    schemas["calendar_events"] = objectSchema({P{"from", "string", "First day, YYYY-MM-DD."},
                                               P{"to", "string", "Last day, YYYY-MM-DD; defaults to \"from\"."}},
                                              {"from"});
    schemas["calendar_create_event"] =
        objectSchema({P{"title", "string", "Event title."}, P{"start", "string", "Start instant, ISO 8601 with offset."},
                      P{"end", "string", "End instant, ISO 8601 with offset."},
                      P{"calendar", "string", "Calendar name; omit for the default calendar."},
                      P{"location", "string", "Optional location."}, P{"notes", "string", "Optional notes."},
                      P{"is_all_day", "boolean", "All-day event; defaults to false."}},
                     {"title", "start", "end"});
    schemas["calendar_update_event"] =
        objectSchema({P{"id", "string", "The event's id."}, P{"title", "string", "New title."},
                      P{"start", "string", "New start instant, ISO 8601 with offset."},
                      P{"end", "string", "New end instant, ISO 8601 with offset."},
                      P{"calendar", "string", "Move to this calendar."},
                      P{"location", "string", "New location; empty string removes it."},
                      P{"notes", "string", "New notes; empty string removes them."},
                      P{"is_all_day", "boolean", "Whether the event is all-day."}},
                     {"id"});
    schemas["reminders_list"] =
        objectSchema({P{"list", "string", "Only this reminders list; omit for all lists."},
                      P{"include_completed", "boolean", "Include completed reminders; defaults to false."}},
                     {});
    schemas["reminders_create"] =
        objectSchema({P{"title", "string", "Reminder title."},
                      P{"list", "string", "Reminders list name; omit for the default list."},
                      P{"notes", "string", "Optional notes."},
                      P{"due", "string", "Optional due instant, ISO 8601 with offset."}},
                     {"title"});
    schemas["reminders_complete"] = objectSchema({P{"id", "string", "The reminder's id, from reminders_list."}}, {"id"});
    schemas["contacts_search"] =
        objectSchema({P{"query", "string", "Name, organization, email, or phone fragment."}}, {"query"});
    schemas["notes_read"] = objectSchema({P{"id", "string", "The note's id, from notes_list."}}, {"id"});
    schemas["notes_create"] =
        objectSchema({P{"name", "string", "Note title."}, P{"body", "string", "Note body, plain text."},
                      P{"folder", "string", "Notes folder name; omit for the default folder."}},
                     {"name", "body"});
    schemas["mail_list"] =
        objectSchema({P{"mailbox", "string", "Mailbox name from mail_mailboxes; defaults to INBOX."},
                      P{"account", "string", "Account name; omit to take the first mailbox with that name."},
                      P{"limit", "integer", limit25}},
                     {});
    schemas["mail_read"] =
        objectSchema({P{"id", "string", "The message id from an earlier list or search."},
                      P{"mailbox", "string", "Mailbox the message is in; omit to search every mailbox for it."},
                      P{"account", "string", "Account name; optional."}},
                     {"id"});
    schemas["mail_search"] =
        objectSchema({P{"query", "string", "What to look for."},
                      P{"scope", "string",
                        "\"headers\" (subject and sender) or \"content\" (bodies); defaults to \"headers\"."},
                      P{"mailbox", "string", "Only this mailbox; omit to search them all."},
                      P{"limit", "integer", "How many matches to return, 1-100; defaults to 25."}},
                     {"query"});
    schemas["mail_unread"] = objectSchema(
        {P{"mailbox", "string", "Only this mailbox; omit for every mailbox."}, P{"limit", "integer", limit25}}, {});
    schemas["messages_conversations"] =
        objectSchema({P{"limit", "integer", "How many conversations to return, 1-100; defaults to 25."}}, {});
    schemas["messages_search"] =
        objectSchema({P{"query", "string", "What to look for in message text."},
                      P{"limit", "integer", "How many matches to return, 1-100; defaults to 25."}},
                     {"query"});
    schemas["messages_read"] =
        objectSchema({P{"conversation", "string", "The conversation's id, from messages_conversations."},
                      P{"limit", "integer", limit25}},
                     {"conversation"});
    schemas["maps_search_places"] =
        objectSchema({P{"query", "string", "What to look for, e.g. \"coffee\" or \"pharmacy\"."},
                      P{"near", "string", "The place to search around, e.g. \"Borough Market, London\"."},
                      P{"limit", "integer", "How many places to return, 1-25; defaults to 10."}},
                     {"query", "near"});
    schemas["maps_directions"] =
        objectSchema({P{"from", "string", "Where the journey starts."}, P{"to", "string", "Where the journey ends."},
                      P{"mode", "string", "\"driving\" or \"walking\"; defaults to \"driving\"."}},
                     {"from", "to"});
    schemas["weather_current"] =
        objectSchema({P{"place", "string", "The place to report on, e.g. \"Clapham, London\"."}}, {"place"});
    schemas["weather_forecast"] =
        objectSchema({P{"place", "string", "The place to forecast, e.g. \"Clapham, London\"."},
                      P{"days", "integer", "How many days ahead, 1-10; defaults to 5."}},
                     {"place"});
    schemas["shortcuts_run"] =
        objectSchema({P{"name", "string", "The shortcut's exact name, from shortcuts_list."},
                      P{"input", "string", "Optional text to pass to the shortcut as its input."}},
                     {"name"});
    return schemas;
}

using Handler = std::function<std::string(const ToolArguments&, const Services&)>;

const std::unordered_map<std::string, Handler>& handlers() {
    static const std::unordered_map<std::string, Handler> table = [] {
        using A = const ToolArguments&;
        using S = const Services&;
        std::unordered_map<std::string, Handler> h;
        h["calendar_today"] = [](A, S s) { return s.calendar->todayEventsJSON(); };
        h["calendar_events"] = [](A a, S s) {
            std::string from = a.requiredString("from");
            return s.calendar->eventsJSON(from, a.optionalString("to"));
        };
        h["calendar_create_event"] = [](A a, S s) {
            EventDraft draft;
            draft.isAllDay = a.optionalBool("is_all_day").value_or(false);
            draft.title = a.requiredString("title");
            draft.calendar = a.optionalString("calendar");
            draft.start = a.requiredInstant("start");
            draft.end = a.requiredInstant("end");
            draft.location = a.optionalString("location");
            draft.notes = a.optionalString("notes");
            return s.calendar->createEventJSON(draft);
        };
        h["calendar_update_event"] = [](A a, S s) {
            EventPatch patch;
            patch.id = a.requiredString("id");
            patch.title = a.optionalString("title");
            patch.calendar = a.optionalString("calendar");
            patch.start = a.optionalInstant("start");
            patch.end = a.optionalInstant("end");
            patch.isAllDay = a.optionalBool("is_all_day");
            patch.location = a.anyString("location");
            patch.notes = a.anyString("notes");
            return s.calendar->updateEventJSON(patch);
        };
        h["reminders_list"] = [](A a, S s) {
            auto list = a.optionalString("list");
            return s.reminders->listJSON(list, a.optionalBool("include_completed").value_or(false));
        };
        h["reminders_create"] = [](A a, S s) {
            ReminderDraft draft;
            draft.title = a.requiredString("title");
            draft.list = a.optionalString("list");
            draft.notes = a.optionalString("notes");
            draft.due = a.optionalInstant("due");
            return s.reminders->createJSON(draft);
        };
        h["reminders_complete"] = [](A a, S s) { return s.reminders->completeJSON(a.requiredString("id")); };
        h["contacts_search"] = [](A a, S s) { return s.contacts->searchJSON(a.requiredString("query")); };
        h["notes_list"] = [](A, S s) { return s.notes->listJSON(); };
        h["notes_read"] = [](A a, S s) { return s.notes->readJSON(a.requiredString("id")); };
        h["notes_create"] = [](A a, S s) {
            NoteDraft draft;
            draft.title = a.requiredString("name");
            draft.body = a.requiredString("body");
            draft.folder = a.optionalString("folder");
            return s.notes->createJSON(draft);
        };
        h["mail_mailboxes"] = [](A, S s) { return s.mail->mailboxesJSON(); };
        h["mail_list"] = [](A a, S s) {
            auto mailbox = a.optionalString("mailbox");
            auto account = a.optionalString("account");
            return s.mail->listJSON(mailbox, account, a.optionalInt("limit"));
        };
        h["mail_read"] = [](A a, S s) {
            std::string id = a.requiredString("id");
            auto mailbox = a.optionalString("mailbox");
            return s.mail->readJSON(id, mailbox, a.optionalString("account"));
        };
        h["mail_search"] = [](A a, S s) {
            std::string query = a.requiredString("query");
            std::string scope = a.optionalString("scope").value_or("headers");
            auto mailbox = a.optionalString("mailbox");
            return s.mail->searchJSON(query, scope, mailbox, a.optionalInt("limit"));
        };
        h["mail_unread"] = [](A a, S s) {
            auto mailbox = a.optionalString("mailbox");
            return s.mail->unreadJSON(mailbox, a.optionalInt("limit"));
        };
        h["mail_index"] = [](A, S s) { return s.mail->indexJSON(); };
        h["messages_conversations"] = [](A a, S s) { return s.messages->conversationsJSON(a.optionalInt("limit")); };
        h["messages_search"] = [](A a, S s) {
            std::string query = a.requiredString("query");
            return s.messages->searchJSON(query, a.optionalInt("limit"));
        };
        h["messages_read"] = [](A a, S s) {
            std::string conversation = a.requiredString("conversation");
            return s.messages->readJSON(conversation, a.optionalInt("limit"));
        };
        h["maps_search_places"] = [](A a, S s) {
            std::string query = a.requiredString("query");
            std::string near = a.requiredString("near");
            return s.maps->placesJSON(query, near, a.optionalInt("limit"));
        };
        h["maps_directions"] = [](A a, S s) {
            std::string from = a.requiredString("from");
            std::string to = a.requiredString("to");
            return s.maps->directionsJSON(from, to, a.optionalString("mode"));
        };
        h["weather_current"] = [](A a, S s) { return s.weather->currentJSON(a.requiredString("place")); };
        h["weather_forecast"] = [](A a, S s) {
            std::string place = a.requiredString("place");
            return s.weather->forecastJSON(place, a.optionalInt("days"));
        };
        h["location_current"] = [](A, S s) { return s.location->currentJSON(); };
        h["shortcuts_list"] = [](A, S s) { return s.shortcuts->listJSON(); };
        h["shortcuts_run"] = [](A a, S s) {
            std::string name = a.requiredString("name");
            return s.shortcuts->runJSON(name, a.optionalString("input"));
        };
        return h;
    }();
    return table;
}

std::vector<mcp::Tool> makeDeclarations() {
    std::vector<mcp::Tool> tools;
    const auto& schemas = inputSchemas();
    for (const ToolSpec& spec : ToolCatalog::all()) {
        mcp::Tool tool;
        tool.name = spec.name;
        tool.title = spec.title;
        tool.description = spec.description;
        auto schema = schemas.find(spec.name);
        tool.inputSchema = schema != schemas.end() ? schema->second : objectSchema({}, {});
        mcp::ToolAnnotations annotations;
        annotations.title = spec.title;
        annotations.readOnlyHint = spec.readOnly;
        annotations.destructiveHint = spec.destructive;
        annotations.idempotentHint = spec.idempotent;
        tool.annotations = annotations;
        tools.push_back(std::move(tool));
    }
    return tools;
}

} // namespace

const std::string& version() {
    static const std::string value = AppVersion::current();
    return value;
}

mcp::Value objectSchema(const std::vector<SchemaProperty>& properties, const std::vector<std::string>& required) {
    mcp::Value props = mcp::Value::object();
    for (const SchemaProperty& p : properties) {
        props[p.name] = mcp::Value{{"type", p.type}, {"description", p.description}};
    }
    mcp::Value requiredArray = mcp::Value::array();
    for (const std::string& name : required) {
        requiredArray.push_back(name);
    }
    return mcp::Value{{"type", "object"}, {"properties", std::move(props)}, {"required", std::move(requiredArray)}};
}

const std::map<std::string, mcp::Value>& inputSchemas() {
    static const std::map<std::string, mcp::Value> schemas = makeInputSchemas();
    return schemas;
}

const std::vector<mcp::Tool>& toolDeclarations() {
    static const std::vector<mcp::Tool> tools = makeDeclarations();
    return tools;
}

std::string dispatch(const mcp::CallToolParams& params, const Services& services) {
    const auto& table = handlers();
    auto handler = table.find(params.name);
    if (handler == table.end()) {
        throw ToolArgumentError("Unknown tool: " + params.name);
    }
    return handler->second(ToolArguments(params.arguments), services);
}

mcp::CallToolResult callTool(const mcp::CallToolParams& params, const Services& services,
                             const GrantStore& grantStore, const std::optional<ToolCallObserver>& observer) {
    try {
        const auto& apps = ToolCatalog::appsByTool();
        auto app = apps.find(params.name);
        if (app == apps.end()) {
            throw ToolArgumentError("Unknown tool: " + params.name);
        }
        if (!grantStore.isEnabled(app->second)) {
            throw ToolDisabledError(app->second);
        }
        std::string text = dispatch(params, services);
        if (observer && observer->succeeded) {
            observer->succeeded();
        }
        return mcp::CallToolResult::text(std::move(text), false);
    } catch (const std::exception& error) {
        return mcp::CallToolResult::text(error.what(), true);
    } catch (...) {
        return mcp::CallToolResult::text("The tool failed with an unknown error.", true);
    }
}

std::shared_ptr<mcp::Server> make(const Services& services, std::shared_ptr<const GrantStore> grantStore,
                                  std::optional<ToolCallObserver> observer, mcp::ServerConfiguration configuration) {
    mcp::ServerCapabilities capabilities;
    capabilities.tools = mcp::ServerCapabilities::Tools{false};
    auto server = std::make_shared<mcp::Server>(mcp::ServerInfo{"Quorvel", version(), std::nullopt}, capabilities,
                                                std::nullopt, std::move(configuration));
    server->registerListTools([](const mcp::ListToolsParams&, const mcp::RequestContext&) {
        return mcp::ListToolsResult{toolDeclarations(), std::nullopt};
    });
    server->registerCallTool([services, grantStore = std::move(grantStore), observer = std::move(observer)](
                                 const mcp::CallToolParams& params, const mcp::RequestContext&) {
        return callTool(params, services, *grantStore, observer);
    });
    return server;
}

} // namespace quorvel::QuorvelMCPServer
