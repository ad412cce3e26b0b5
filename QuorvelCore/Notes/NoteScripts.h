#pragma once

#include "QuorvelCore/Notes/NoteDraft.h"

#include <string>
#include <string_view>

namespace quorvel {

/// The AppleScript sources sent to Notes, and the text rules they are built with. Lines are joined by single
/// line feeds, with none after the last.
namespace NoteScripts {

/// The reply of the read script when no note has the id.
inline constexpr std::string_view missingNoteSentinel = "quorvel-missing";
/// The reply of the create script when the folder does not exist.
inline constexpr std::string_view missingFolderSentinel = "quorvel-no-folder";

/// `value` as an AppleScript string literal: backslashes doubled, then each double quote preceded by a
/// backslash, then the whole between double quotes. Nothing else changes (line breaks go in as they are).
std::string literal(std::string_view value);

/// `text` with "&", "<" and ">" written as entities, ampersands first. Nothing else is escaped.
std::string escapedHTML(std::string_view text);

/// The note's HTML: the escaped title as a heading, then one block per line of the body ("<br>" for an empty
/// line).
std::string noteHTML(const NoteDraft& draft);

/// Lists the ids and names of every note as two lists.
std::string listSource();

/// Reads the name and plain text of the note with `id`, or answers `missingNoteSentinel`.
std::string readSource(std::string_view id);

/// Creates the note (in its folder when it names one, answering `missingFolderSentinel` when that folder does
/// not exist) and answers its id and name.
std::string createSource(const NoteDraft& draft);

} // namespace NoteScripts
} // namespace quorvel
