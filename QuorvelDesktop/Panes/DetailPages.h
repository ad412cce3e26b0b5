#pragma once

#include "QuorvelCore/Assistants/AssistantDetail.h"
#include "QuorvelDesktop/Views/RowStates.h"

#include <QString>
#include <QVariantMap>

#include <string_view>

namespace quorvel {

struct AppDetail;

/// The detail pages of the settings panes as the views read them: the records' fields as maps of texts,
/// flags and lists, with every fixed title the page shows under "texts". Outside text (paths, snippets,
/// notes) is made safe to show here.
namespace DetailPages {

/// `AppDetailView`'s record: "app", "name", "toolsLine", "isOn", "blurb", "split" (total, reads, writes),
/// "tools" (name, title, description, writes, badge), "permissions" (name, grant (a `RowStates::Grant`),
/// badgeTitle, note, settingsURL, unreachable; a missing text or address is ""), "noPermissionsLine" (""
/// when absent), "refusals".
QVariantMap app(const AppDetail& detail);

/// `AssistantDetailView`'s record: "assistant", "name", "state" (a `RowStates::Assistant`), "canOpen",
/// "stateTitle", "action" and "actionTitle" (the primary button), "blurb", "setUpLine", "restartNote" (""
/// when absent), "ways" (kind "direct" or "local", title, destination, configuration, holdsSecret, note),
/// "isTokenRevealed", "currentWay" (the kind it is set up with), "guideURL", "downloadURL". A configuration
/// holding `secret` (the endpoint's token) shows it masked unless `revealed`, as the Connections pane does.
QVariantMap assistant(const AssistantDetail& detail, std::string_view secret = {}, bool revealed = false);

/// The state the views show an assistant in.
RowStates::Assistant assistantState(AssistantDetail::State::Case state);

} // namespace DetailPages

} // namespace quorvel
