#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Tools/ManagedApp.h"

#include <string_view>
#include <vector>

namespace quorvel {

/// The one search rule of the app and assistant lists. The query is trimmed of white space and line breaks at
/// both ends; an empty query matches everything; otherwise an item matches when one of its fields contains
/// the query as one contiguous piece, regardless of letter case and diacritics, with no locale rules. No
/// wildcards, no splitting into words.
namespace ListSearch {

bool matches(std::string_view query, const std::vector<std::string_view>& fields);
/// Over `displayName`, then `blurb`.
bool matches(Assistant assistant, std::string_view query);
/// Over `displayName`, then `wizardBlurb`.
bool matches(ManagedApp app, std::string_view query);

/// The matching items, in the given order.
std::vector<Assistant> assistants(const std::vector<Assistant>& list, std::string_view query);
std::vector<ManagedApp> apps(const std::vector<ManagedApp>& list, std::string_view query);

} // namespace ListSearch
} // namespace quorvel
