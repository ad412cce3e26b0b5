/*
 * Builds what the connections pane says after an assistant has been set up, rewritten or put back.
 * Outcomes arrive as result structs; markRewrite and remember store them as marks per assistant,
 * while report and reportPutBack turn them into a Sheet handed to setSheet. sheetMap then flattens
 * the current sheet into a string-keyed map, with its wording mostly taken from ConnectionsPane.
 * Put-back results that arrive while a rewrite is running wait in two held lists, which report
 * empties into its own sheet, so one sheet tells both.
 */
#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"

#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelDesktop/Views/QtText.h"
#include "QuorvelDesktop/Views/SecretText.h"

#include <utility>

namespace quorvel {

namespace {

// Keeps the order of the input, which report relies on: the missed names must line up by index
// with the held kinds it collects from the same list.
std::vector<std::string> names(const std::vector<Assistant>& assistants) {
    std::vector<std::string> out;
    out.reserve(assistants.size());
    for (Assistant assistant : assistants) {
        out.emplace_back(assistant.displayName());
    }
    return out;
}

QStringList qlist(const std::vector<std::string>& texts) {
    QStringList out;
    for (const std::string& text : texts) {
        out << QString::fromStdString(text);
    }
    return out;
}

// These strings go out as the map's "kind" and, for some kinds, as the sheet's identity, so
// renaming one changes what readers of the map must match. The switch has no default, which lets a
// compiler warn when a new kind is left out; the last return covers only values outside the enum.
std::string_view sheetKindName(ConnectionsPaneModel::Sheet::Kind kind) {
    using Kind = ConnectionsPaneModel::Sheet::Kind;
    switch (kind) {
    case Kind::added:
        return "added";
    case Kind::refused:
        return "refused";
    case Kind::revoking:
        return "revoking";
    case Kind::rewritten:
        return "rewritten";
    case Kind::picking:
        return "picking";
    case Kind::inviting:
        return "inviting";
    case Kind::openingDoor:
        return "openingDoor";
    case Kind::reissuing:
        return "reissuing";
    }
    return "picking";
}

/// What the report says a missed assistant's file holds.
ConnectionsPane::Held held(const AssistantHolding& holding) {
    switch (holding.kind) {
    case AssistantHolding::Case::token:
        return ConnectionsPane::Held::oldToken;
    case AssistantHolding::Case::bareAddress:
        return ConnectionsPane::Held::noToken;
    default:
        break;
    }
    return ConnectionsPane::Held::other;
}

/// The warning for those a rewrite missed: one sentence for all when something was tried and failed, else one
/// for each kind of thing their files still hold.
std::string missedWarning(const ConnectionsPaneModel::Sheet& sheet, ConnectionsPane::EndpointAuth mode) {
    using P = ConnectionsPane;
    // A reissue takes precedence over the mode; only without one does the mode choose between the
    // token and bare address wordings.
    const P::Rewrite rewrite = sheet.reissued                   ? P::Rewrite::reissue
                               : mode == P::EndpointAuth::token ? P::Rewrite::toToken
                                                                : P::Rewrite::toBareAddress;
    if (!sheet.doorClosed) {
        return P::missedBody(sheet.missed, P::Held::other, rewrite, false);
    }
    std::string warning;
    // The order here is the order of the paragraphs. With missed A, B, C and held oldToken, other,
    // oldToken, the first pass groups A and C, the second finds nobody, and the third takes B,
    // giving two paragraphs with a blank line between them.
    for (P::Held kind : {P::Held::oldToken, P::Held::noToken, P::Held::other}) {
        std::vector<std::string> group;
        for (std::size_t at = 0; at < sheet.missed.size(); ++at) {
            // An assistant with no entry in held counts as other, so a held list shorter than
            // missed neither reads out of range nor drops a name from the warning.
            if (at < sheet.held.size() ? sheet.held[at] == kind : kind == P::Held::other) {
                group.push_back(sheet.missed[at]);
            }
        }
        if (!group.empty()) {
            warning += (warning.empty() ? "" : "\n\n") + P::missedBody(group, kind, rewrite, true);
        }
    }
    return warning;
}

} // namespace

// Sheets for the same kind and assistant, or revoking the same id, share an identity even when
// their contents differ. Inviting gives "other" instead of its kind name, and kinds without a case
// of their own use the kind name alone.
std::string ConnectionsPaneModel::Sheet::identity() const {
    switch (kind) {
    case Kind::added:
        return "added." + std::string(assistant ? assistant->rawValue() : "");
    case Kind::refused:
        return "refused." + std::string(assistant ? assistant->rawValue() : "");
    case Kind::revoking:
        return "revoking." + id;
    case Kind::inviting:
        return "other";
    default:
        return std::string(sheetKindName(kind));
    }
}

void ConnectionsPaneModel::remember(Assistant assistant, const AssistantSetupResult& result,
                                    ConnectionsPane::Way way) {
    // The same marks as a setup through the bridge: the entry is Quorvel's one entry in the assistant.
    if (const std::optional<AssistantSetupMark> mark = result.mark()) {
        DefaultsAssistantRecord record(defaults_);
        record.record(*mark, assistant);
        record.setWay(assistant, way);
        emit assistantMarksChanged();
    }
}

void ConnectionsPaneModel::markRewrite(const AssistantLauncher::RewriteOutcome& outcome) {
    // An outcome that touched nobody must not announce a change of marks.
    if (outcome.rewritten.empty() && outcome.kept.empty() && outcome.failed.empty()) {
        return;
    }
    DefaultsAssistantRecord record(defaults_);
    // Those whose files held what was to be written already are as set up as those written.
    for (const auto* set : {&outcome.rewritten, &outcome.kept}) {
        for (Assistant assistant : *set) {
            record.record(AssistantSetupMark::setUp, assistant);
            record.setWay(assistant, ConnectionsPane::Way::local);
        }
    }
    // What Quorvel wrote into these no longer lets them in; the way stays, so the next rewrite tries again.
    for (Assistant assistant : outcome.failed) {
        record.forget(assistant);
    }
    emit assistantMarksChanged();
}

void ConnectionsPaneModel::report(const AssistantLauncher::RewriteOutcome& outcome, Sheet base) {
    // The held names are moved out and the members left empty, so a later report cannot tell them
    // twice. Nothing is lost by the return below, since it is taken only when both lists are
    // empty.
    std::vector<std::string> backOnDirect = std::exchange(heldBackOnDirect_, {});
    std::vector<std::string> notBackOnDirect = std::exchange(heldNotBackOnDirect_, {});
    // A reissue is reported even when everything went well; any other rewrite stays silent unless
    // an assistant failed or a put-back was waiting.
    if (!base.reissued && outcome.failed.empty() && backOnDirect.empty() && notBackOnDirect.empty()) {
        return;
    }
    Sheet sheet = std::move(base);
    sheet.kind = Sheet::Kind::rewritten;
    sheet.rewritten = names(outcome.rewritten);
    sheet.missed = names(outcome.failed);
    for (Assistant assistant : outcome.failed) {
        // Appends in the order of outcome.failed, so held[i] describes missed[i]. This needs a
        // base whose held list is empty, because missed is replaced but held is added to.
        sheet.held.push_back(held(outcome.holdings.of(assistant)));
    }
    sheet.doorClosed = outcome.doorClosed.has_value();
    sheet.backOnDirect = std::move(backOnDirect);
    sheet.notBackOnDirect = std::move(notBackOnDirect);
    setSheet(std::move(sheet));
}

// Tells the result in one of three ways: added to a rewritten sheet already up, held until report
// runs if a rewrite is under way, or shown on a new sheet if none is up. The first match wins, and
// revoked matters only for the new sheet, where it supplies the title.
void ConnectionsPaneModel::reportPutBack(Assistant assistant, bool written, bool revoked) {
    const std::string name(assistant.displayName());
    if (sheet_ && sheet_->kind == Sheet::Kind::rewritten) {
        // The revoke's report is up: it tells this too.
        Sheet sheet = *sheet_;
        (written ? sheet.backOnDirect : sheet.notBackOnDirect).push_back(name);
        setSheet(std::move(sheet));
    } else if (rewriting_) {
        (written ? heldBackOnDirect_ : heldNotBackOnDirect_).push_back(name);
    } else if (!sheet_) {
        Sheet sheet{Sheet::Kind::rewritten};
        if (revoked) {
            sheet.revoked = name;
        }
        (written ? sheet.backOnDirect : sheet.notBackOnDirect).push_back(name);
        setSheet(std::move(sheet));
    }
    // With another sheet up, the person has moved on; the assistant's page tells where it stands.
}

// Gives an invalid QVariant when no sheet is up. Most keys are inserted only when there is
// something to show, so a reader must cope with missing ones; kinds that reach the default carry
// just the common keys above the switch.
QVariant ConnectionsPaneModel::sheetMap() const {
    if (!sheet_) {
        return {};
    }
    const Sheet& sheet = *sheet_;
    QVariantMap map{{"kind", toQString(sheetKindName(sheet.kind))},
                    {"identity", QString::fromStdString(sheet.identity())}};
    if (sheet.assistant) {
        map.insert("assistant", toQString(sheet.assistant->rawValue()));
        map.insert("assistantName", toQString(sheet.assistant->displayName()));
    }
    switch (sheet.kind) {
    case Sheet::Kind::added: {
        // Without an added connection the sheet is about a bare address setup, so addressSetUp
        // must be set. Both forms of this kind need an assistant.
        if (!sheet.added) {
            map.insert("title", toQString(sheet.assistant->displayName()));
            map.insert("summary", QString::fromStdString(sheet.addressSetUp->summary(
                                      *sheet.assistant, launcher_.displayHome())));
            if (const auto note = sheet.assistant->restartNote()) {
                map.insert("restartNote", QString::fromStdString(*note));
            }
            break;
        }
        const AddedConnection& added = *sheet.added;
        map.insert("title", QString::fromStdString(added.connection.displayName()));
        map.insert("summary",
                   QString::fromStdString(added.result.summary(*sheet.assistant, launcher_.displayHome())));
        if (const auto note = sheet.assistant->restartNote()) {
            map.insert("restartNote", QString::fromStdString(*note));
        }
        if (added.showOnce) {
            map.insert("snippetDestination", QString::fromStdString(added.showOnce->destination));
            // The snippet text passes through SecretText with the sheet's revealed flag, so
            // toggling that flag means building the map again.
            map.insert("snippetText", QString::fromStdString(SecretText::shown(
                                          added.showOnce->text, sheet.secret, sheet.revealed)));
            map.insert("holdsSecret", SecretText::holds(added.showOnce->text, sheet.secret));
            map.insert("isTokenRevealed", sheet.revealed);
        }
        break;
    }
    case Sheet::Kind::refused:
        map.insert("message", QString::fromStdString(sheet.message));
        // With an assistant, its own name was already inserted above the switch.
        if (!sheet.assistant) {
            map.insert("assistantName", toQString(ConnectionsPane::otherTitle));
        }
        break;
    case Sheet::Kind::revoking:
        map.insert("id", QString::fromStdString(sheet.id));
        map.insert("question", QString::fromStdString(ConnectionsPane::revokeQuestion(sheet.name)));
        map.insert("body", QString::fromStdString(sheet.message));
        break;
    case Sheet::Kind::rewritten: {
        map.insert("reissued", sheet.reissued);
        map.insert("rewritten", qlist(sheet.rewritten));
        map.insert("missed", qlist(sheet.missed));
        // A revoke's title wins over a reissue's. With neither, the key is still present but holds
        // an empty string.
        map.insert("title", !sheet.revoked.empty()
                                ? QString::fromStdString(ConnectionsPane::revokedTitle(sheet.revoked))
                            : sheet.reissued ? toQString(ConnectionsPane::reissueTitle)
                                             : QString());
        // For a reissue the body is composed from the names and whether anyone was missed, and the
        // sheet's message is not used.
        std::string body = sheet.reissued
                               ? ConnectionsPane::reissuedBody(sheet.rewritten, !sheet.missed.empty())
                               : sheet.message;
        if (!sheet.backOnDirect.empty()) {
            body += (body.empty() ? "" : "\n\n") + ConnectionsPane::backOnDirectBody(sheet.backOnDirect);
        }
        if (!body.empty()) {
            map.insert("body", toQString(body));
        }
        std::string warning;
        if (!sheet.missed.empty()) {
            // A sheet that carries no mode of its own is worded by the pane's current one.
            warning = missedWarning(sheet, sheet.mode.value_or(endpointAuth_));
        }
        if (!sheet.notBackOnDirect.empty()) {
            // Follows the missed warning after a blank line, or stands alone. One missed assistant
            // and one not put back give two paragraphs under a single "warning" key.
            warning +=
                (warning.empty() ? "" : "\n\n") + ConnectionsPane::notBackOnDirectBody(sheet.notBackOnDirect);
        }
        if (!warning.empty()) {
            map.insert("warning", toQString(warning));
        }
        break;
    }
    default:
        break;
    }
    return map;
}

} // namespace quorvel
