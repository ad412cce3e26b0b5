#include "QuorvelCore/Notes/NotesResponses.h"

#include <nlohmann/json.hpp>

namespace quorvel {

NotesListResponse::NotesListResponse(std::vector<NoteListing> notes)
    : count(static_cast<std::int64_t>(notes.size()))
    , notes(std::move(notes)) {}

void NotesListResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("notes", notes);
    w.endObject();
}

NotesListResponse NotesListResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "NotesListResponse");
    NotesListResponse response(r.records<NoteListing>("notes"));
    response.count = r.integer("count");
    return response;
}

void NoteReadResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("note", note);
    w.endObject();
}

NoteReadResponse NoteReadResponse::decode(const nlohmann::json& json) {
    return {JsonReader(json, "NoteReadResponse").record<NoteSummary>("note")};
}

void NoteCreatedResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("created", created);
    w.endObject();
}

NoteCreatedResponse NoteCreatedResponse::decode(const nlohmann::json& json) {
    return {JsonReader(json, "NoteCreatedResponse").record<NoteListing>("created")};
}

} // namespace quorvel
