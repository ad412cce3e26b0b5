#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"

#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/EndpointTokenStore.h"
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"

#include <utility>

namespace quorvel {

void ConnectionsPaneModel::confirmRevoke(const ConnectionsPane::Row& row) {
    setSheet(revokingSheet(row));
}

ConnectionsPaneModel::Sheet ConnectionsPaneModel::revokingSheet(const ConnectionsPane::Row& row) const {
    Sheet sheet{Sheet::Kind::revoking};
    sheet.id = row.id;
    sheet.name = row.name;
    sheet.credential = row.credential;
    sheet.backToDirect = row.assistant && AssistantLauncher::canPutBackOnBridge(*row.assistant);
    // Revoking the token's row issues a new token only where there is one to replace.
    const EndpointTokenStore* store = tokenStore();
    const bool reissues = row.credential == CredentialKind::endpointToken &&
                          endpointAuth_ == EndpointAuth::token && store && store->cached();
    sheet.message = ConnectionsPane::revokeBody({row.name, row.credential, endpointAuth_, sheet.backToDirect,
                                                 reissues, pane().isServing(ConnectionsPane::Way::local)});
    return sheet;
}

ConnectionsPaneModel::Sheet ConnectionsPaneModel::takingOffSheet(Assistant assistant) const {
    Sheet sheet{Sheet::Kind::revoking};
    sheet.id = std::string(assistantLinePrefix) + std::string(assistant.rawValue());
    sheet.name = assistant.displayName();
    sheet.backToDirect = AssistantLauncher::canPutBackOnBridge(assistant);
    sheet.message = ConnectionsPane::takeOffBody(sheet.name, sheet.backToDirect);
    return sheet;
}

void ConnectionsPaneModel::takeOff(Assistant assistant) {
    DefaultsAssistantRecord(defaults_).setWay(assistant, ConnectionsPane::Way::direct);
    notify();
    if (callbacks_.tookOff) {
        callbacks_.tookOff(assistant);
    }
    putBack(assistant, true);
}

void ConnectionsPaneModel::revoke(const QString& qid) {
    if (rewriting_) {
        return;
    }
    const std::string id = qid.toStdString();
    setSheet(std::nullopt);
    if (id.starts_with(assistantLinePrefix)) {
        if (const auto assistant = Assistant::fromRawValue(id.substr(assistantLinePrefix.size()))) {
            takeOff(*assistant);
        }
        return;
    }
    AccessKeyRegistry* keys = sources_.keys ? sources_.keys() : nullptr;
    if (!keys) {
        return;
    }
    // The assistant that held it goes back to the direct way where Quorvel knows its settings file; one
    // that held the token anywhere else keeps it there, where it no longer lets it in: it is no longer set
    // up.
    std::optional<Assistant> holder;
    std::optional<Assistant> backToDirect;
    for (const HTTPConnection& connection : connections_) {
        const std::optional<Assistant> named = connection.name.assistant();
        if (connection.id != id || !named) {
            continue;
        }
        if (AssistantLauncher::canPutBackOnBridge(*named)) {
            backToDirect = named;
        } else if (connection.isEndpointToken()) {
            holder = named;
        }
    }
    // The renewal this revoke may start reads the ways: the revoked assistant is off the address first.
    DefaultsAssistantRecord record(defaults_);
    const std::optional<Assistant> named = holder ? holder : backToDirect;
    const std::optional<ConnectionsPane::Way> before =
        named ? std::optional(record.way(*named, connections_)) : std::nullopt;
    Sheet base{Sheet::Kind::rewritten};
    for (const HTTPConnection& connection : connections_) {
        if (connection.id == id) {
            base.revoked = connection.name.displayName();
        }
    }
    if (named) {
        record.setWay(*named, ConnectionsPane::Way::direct);
    }
    try {
        if (callbacks_.revoke) {
            Revoked revoked = callbacks_.revoke(id);
            base.reissued = revoked.reissued;
            if (revoked.reissued && revoked.rewrite) {
                rewriteInBackground(std::move(revoked.rewrite), base);
            } else if (revoked.reissued) {
                report({}, base);
            }
        } else {
            keys->revoke(id);
        }
    } catch (const std::exception& error) {
        if (named) {
            record.setWay(*named, *before);
        }
        failure_ = error.what();
        notify();
        return;
    }
    if (holder) {
        record.forget(*holder);
        emit assistantMarksChanged();
    }
    if (backToDirect) {
        putBack(*backToDirect, true);
    } else if (!base.reissued) {
        // Nothing else reports this revoke: its own report says what it did.
        base.message = ConnectionsPane::revokedBody(base.revoked, endpointAuth_);
        setSheet(std::move(base));
    }
}

void ConnectionsPaneModel::putBack(Assistant assistant, bool revoked) {
    if (!AssistantLauncher::canPutBackOnBridge(assistant)) {
        // Quorvel knows no file of it: what it holds is no longer Quorvel's setup.
        DefaultsAssistantRecord(defaults_).forget(assistant);
        emit assistantMarksChanged();
        if (revoked && !sheet_ && !rewriting_) {
            // Nothing else reports this revoke: its own report says what became of it.
            Sheet sheet{Sheet::Kind::rewritten};
            sheet.revoked = assistant.displayName();
            sheet.message = ConnectionsPane::takeOffBody(sheet.revoked, false);
            setSheet(std::move(sheet));
        }
        return;
    }
    const AssistantLauncher launcher = launcherForWork();
    runReading(
        launcher, [launcher, assistant] { return launcher.putBackOnBridge(assistant); },
        [this, assistant, revoked](const AssistantSetupResult& result) {
            if (result.mark()) {
                remember(assistant, result, ConnectionsPane::Way::direct);
            } else {
                // Its settings still hold the address, which no longer lets it in.
                DefaultsAssistantRecord(defaults_).forget(assistant);
                emit assistantMarksChanged();
            }
            reportPutBack(assistant, result.mark().has_value(), revoked);
        });
}

void ConnectionsPaneModel::reissueToken() {
    if (rewriting_) {
        return;
    }
    EndpointTokenStore* store = tokenStore();
    if (!store) {
        // Without a store there is nothing to reissue; the reason is the endpoint's failure.
        failure_ = doorFailure();
        setSheet(std::nullopt);
        return;
    }
    store->reissue();
    isTokenRevealed_ = false;
    if (callbacks_.onAuthChanged) {
        callbacks_.onAuthChanged();
    }
    // The question stays up, busy, until the assistants have the new token.
    notify();
    Sheet base{Sheet::Kind::rewritten};
    base.reissued = true;
    rewriteInBackground([launcher = launcherForWork()] { return launcher.rewriteHTTPConfigurations(); },
                        base);
}

AssistantLauncher ConnectionsPaneModel::launcherForWork() const {
    std::optional<AccessKey> key;
    if (const EndpointTokenStore* store = tokenStore(); store && store->cached()) {
        key = AccessKey{store->cached()->secret};
    }
    return launcher_.withEndpointKey(std::move(key))
        .withAccessKeys(sources_.keys ? sources_.keys() : nullptr);
}

void ConnectionsPaneModel::setRewriting(bool rewriting) {
    if (rewriting_ != rewriting) {
        rewriting_ = rewriting;
        notify();
    }
}

void ConnectionsPaneModel::rewriteInBackground(std::function<AssistantLauncher::RewriteOutcome()> rewrite,
                                               Sheet base) {
    setRewriting(true);
    runReading(launcherForWork(), std::move(rewrite),
               [this, base = std::move(base)](const AssistantLauncher::RewriteOutcome& outcome) {
                   setRewriting(false);
                   markRewrite(outcome);
                   if (base.reissued && sheet_ && sheet_->kind == Sheet::Kind::reissuing) {
                       sheet_.reset();
                   }
                   // Those given the bare address ask for themselves on their next connection.
                   if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr;
                       oauth && base.mode == EndpointAuth::approval &&
                       endpointAuth_ == EndpointAuth::approval && !outcome.rewritten.empty()) {
                       oauth->invite();
                       isInviting_ = true;
                   }
                   report(outcome, base);
                   notify();
               });
}

void ConnectionsPaneModel::confirmRevokeRow(const QString& id) {
    const std::string wanted = id.toStdString();
    for (const ConnectionsPane::Row& row : pane().rows) {
        if (row.id == wanted) {
            confirmRevoke(row);
            return;
        }
    }
    for (Assistant assistant : addressOnlyAssistants()) {
        if (wanted == std::string(assistantLinePrefix) + std::string(assistant.rawValue())) {
            setSheet(takingOffSheet(assistant));
            return;
        }
    }
}

} // namespace quorvel
