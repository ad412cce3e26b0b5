// The answers of the notes tools.
#pragma once

#include "QuorvelCore/Notes/NoteSummary.h"

#include <cstdint>
#include <vector>

namespace quorvel {

/// The answer of `notes_list`.
struct NotesListResponse {
    std::int64_t count = 0;
    std::vector<NoteListing> notes;

    explicit NotesListResponse(std::vector<NoteListing> notes);
    void encode(JsonWriter& writer) const;
    static NotesListResponse decode(const nlohmann::json& json);
    bool operator==(const NotesListResponse&) const = default;
};

/// The answer of `notes_read`.
struct NoteReadResponse {
    NoteSummary note;

    void encode(JsonWriter& writer) const;
    static NoteReadResponse decode(const nlohmann::json& json);
    bool operator==(const NoteReadResponse&) const = default;
};

/// The answer of `notes_create`.
struct NoteCreatedResponse {
    NoteListing created;

    void encode(JsonWriter& writer) const;
    static NoteCreatedResponse decode(const nlohmann::json& json);
    bool operator==(const NoteCreatedResponse&) const = default;
};

} // namespace quorvel
