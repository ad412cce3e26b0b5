#pragma once

#include "QuorvelCore/Assistants/AssistantDetail.h"

#include <QString>
#include <QVariantMap>

namespace quorvel {

struct AppDetail;

/// The detail pages of the settings panes as the views read them: the records' fields as maps of texts,
/// flags and lists, with every fixed title the page shows under "texts". Outside text (paths, snippets,
/// notes) is made safe to show here.
namespace DetailPages {

/// `AppDetailView`'s record: "app", "name", "toolsLine", "isOn", "blurb", "split" (total, reads, writes),
/// "tools" (name, title, description, writes, badge), "permissions" (name, badge, badgeTitle, note,
/// settingsURL; a missing note or address is ""), "noPermissionsLine" ("" when absent), "refusals".
QVariantMap app(const AppDetail& detail);

/// `AssistantDetailView`'s record: "assistant", "name", "state", "canOpen", "stateTitle", "action" and
/// "actionTitle" (the primary button), "blurb", "setUpLine", "restartNote" ("" when absent), "ways" (kind
/// "direct" or "local", title, destination, configuration, note), "guideURL", "downloadURL".
QVariantMap assistant(const AssistantDetail& detail);

/// The name the views know an assistant's state by: "setUp", "connected", "notSetUp" or "notInstalled".
QString stateName(AssistantDetail::State::Case state);

} // namespace DetailPages

} // namespace quorvel
