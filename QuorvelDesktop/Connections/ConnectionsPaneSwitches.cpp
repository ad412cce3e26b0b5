#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"

#include "Platform/Desktop/Clipboard.h"
#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelApp/Connections/EndpointTokenStore.h"
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"

#include <utility>

namespace quorvel {

namespace {

constexpr const char* localAddressKey = "connections.localAddress";

constexpr const char* askBeforeKey = "connections.askBefore";

} // namespace

void ConnectionsPaneModel::setLocalAddressEnabled(bool on) {
    localOpen_ = on;
    defaults_->setBool(localAddressKey, on);
    notify();
    if (callbacks_.onLocalAddressChanged) {
        callbacks_.onLocalAddressChanged();
    }
    // The door opened, closed or failed just now: the pane shows which.
    failure_ = doorFailure();
    notify();
}

void ConnectionsPaneModel::setAskBeforeConnect(bool on) {
    askBefore_ = on;
    defaults_->setBool(askBeforeKey, on);
    notify();
}

void ConnectionsPaneModel::startAdding() {
    copiedAddress_ = false;
    setSheet(Sheet::of(Sheet::Kind::picking));
}

std::optional<std::string> ConnectionsPaneModel::openDoorForAdding() {
    if (defaults_->storedBoolForKey(localAddressKey) == false) {
        localOpen_ = true;
        defaults_->setBool(localAddressKey, true);
    }
    if (!callbacks_.openDoor) {
        return std::nullopt;
    }
    const std::optional<std::string> failure = callbacks_.openDoor();
    failure_ = doorFailure();
    notify();
    return failure;
}

void ConnectionsPaneModel::add(Assistant assistant) {
    if (adding_) {
        return;
    }
    // Neither the address nor the token goes into an assistant while another program may answer there.
    if (const std::optional<std::string> failure = openDoorForAdding()) {
        Sheet sheet{Sheet::Kind::refused};
        sheet.assistant = assistant;
        sheet.message = ConnectionsPane::doorNotOpenRefusal(assistant.displayName(), failure);
        setSheet(std::move(sheet));
        return;
    }
    adding_ = assistant;
    notify();
    if (endpointAuth_ != EndpointAuth::token) {
        addAddress(assistant);
        return;
    }
    // The token is read here, on the main thread; the setup runs its commands elsewhere.
    const AssistantLauncher launcher = launcherForWork();
    std::string secret;
    if (const EndpointTokenStore* store = tokenStore(); store && store->cached()) {
        secret = store->cached()->secret;
    }
    runReading(
        launcher, [launcher, assistant] { return launcher.setUpOverHTTP(assistant); },
        [this, assistant, secret = std::move(secret)](const AssistantHTTPSetupResult& result) {
            adding_.reset();
            Sheet sheet;
            sheet.assistant = assistant;
            if (result.isAdded()) {
                sheet.kind = Sheet::Kind::added;
                sheet.added = result.addedConnection();
                sheet.secret = secret;
                remember(assistant, sheet.added->result, ConnectionsPane::Way::local);
            } else {
                sheet.kind = Sheet::Kind::refused;
                sheet.message = result.summary(assistant, launcher_.displayHome());
                // A door opened for this setup alone closes again by the rule.
                if (callbacks_.onLocalAddressChanged) {
                    callbacks_.onLocalAddressChanged();
                }
                failure_ = doorFailure();
            }
            setSheet(std::move(sheet));
        });
}

void ConnectionsPaneModel::addAddress(Assistant assistant) {
    // No token to write: the bare address, as the Assistants page writes it in this mode.
    const AssistantLauncher launcher = launcherForWork();
    runReading(
        launcher, [launcher, assistant] { return launcher.setUpAddress(assistant); },
        [this, assistant](const AssistantSetupResult& result) {
            adding_.reset();
            Sheet sheet;
            sheet.assistant = assistant;
            if (result.mark()) {
                sheet.kind = Sheet::Kind::added;
                sheet.addressSetUp = result;
                remember(assistant, result, ConnectionsPane::Way::local);
                // No connection is stored for it, so the address stays on by the switch, as the picker said.
                localOpen_ = true;
                defaults_->setBool(localAddressKey, true);
                // Its first connection asks the person: registration opens for it.
                if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr;
                    oauth && endpointAuth_ == EndpointAuth::approval) {
                    oauth->invite();
                    isInviting_ = true;
                }
            } else {
                sheet.kind = Sheet::Kind::refused;
                sheet.message = AssistantHTTPSetupResult::refused(result.reason())
                                    .summary(assistant, launcher_.displayHome());
                if (callbacks_.onLocalAddressChanged) {
                    callbacks_.onLocalAddressChanged();
                }
                failure_ = doorFailure();
            }
            setSheet(std::move(sheet));
        });
}

void ConnectionsPaneModel::addOther() {
    copiedAddress_ = false;
    if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr) {
        // No invitation to an address that another program may answer.
        if (const std::optional<std::string> failure = openDoorForAdding()) {
            Sheet sheet{Sheet::Kind::refused};
            sheet.message = ConnectionsPane::noAddressBody(failure);
            setSheet(std::move(sheet));
            return;
        }
        oauth->invite();
        isInviting_ = true;
        setSheet(Sheet::of(Sheet::Kind::inviting));
        return;
    }
    // The endpoint could not be made: its own sentence says why, here where the person is.
    failure_ = doorFailure().value_or(ConnectionsPane::noAddressBody(std::nullopt));
    setSheet(std::nullopt);
}

void ConnectionsPaneModel::stopWaiting() {
    sheet_.reset();
    if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr) {
        oauth->cancelInvitation();
    }
    isInviting_ = false;
    notify();
}

void ConnectionsPaneModel::setEndpoint(const Endpoint& endpoint, bool on) {
    if (on) {
        add(endpoint.assistant);
    } else if (endpoint.row) {
        setSheet(revokingSheet(*endpoint.row));
    } else if (isOn(endpoint)) {
        // Set up on the address with nothing stored to revoke: it goes back to the direct way.
        DefaultsAssistantRecord(defaults_).setWay(endpoint.assistant, ConnectionsPane::Way::direct);
        notify();
        putBack(endpoint.assistant, false);
    }
}

void ConnectionsPaneModel::confirmAuth(ConnectionsPane::EndpointAuth mode) {
    // While the assistants are rewritten for the last choice, another is not taken. The cards stay enabled
    // meanwhile, so that the one chosen from the keyboard keeps its focus.
    if (rewriting_) {
        return;
    }
    if (mode == EndpointAuth::open) {
        setSheet(Sheet::of(Sheet::Kind::openingDoor));
        return;
    }
    setAuth(mode);
}

void ConnectionsPaneModel::setAuth(ConnectionsPane::EndpointAuth mode) {
    if (rewriting_) {
        return;
    }
    const EndpointAuth previous = endpointAuth_;
    endpointAuth_ = mode;
    DefaultsConnectionPreferences(defaults_).setAuth(mode);
    if (EndpointTokenStore* store = tokenStore()) {
        if (mode == EndpointAuth::token) {
            store->ensure();
        } else {
            store->clear();
        }
    }
    isTokenRevealed_ = false;
    if (callbacks_.onAuthChanged) {
        callbacks_.onAuthChanged();
    }
    // Leaving approval closed the invitation it opened.
    if (OAuthAuthorizationServer* oauth = sources_.oauth ? sources_.oauth() : nullptr) {
        isInviting_ = oauth->isInviting();
    }
    sheet_.reset();
    notify();
    if (mode != previous && mode != EndpointAuth::open) {
        // Token: the token into each assistant on the address; approval: the bare address in place of a
        // token that no longer lets it in.
        Sheet base{Sheet::Kind::rewritten};
        base.mode = mode;
        rewriteInBackground([launcher = launcherForWork()] { return launcher.rewriteHTTPConfigurations(); },
                            base);
    }
}

void ConnectionsPaneModel::copyToken() {
    const EndpointTokenStore* store = tokenStore();
    if (endpointAuth_ != EndpointAuth::token || !store || !store->cached()) {
        return;
    }
    clipboard_.copy(store->cached()->secret, platform::Clipboard::Content::secret);
    copiedToken_ = true;
    notify();
}

void ConnectionsPaneModel::copyAddress() {
    clipboard_.copy(address_, platform::Clipboard::Content::plain);
    copiedAddress_ = true;
    notify();
}

void ConnectionsPaneModel::windowClosed() {
    // The window's questions go with it: none is answered, none is asked again when it opens. An
    // invitation stays open, as the sheet's Done leaves it.
    sheet_.reset();
    isTokenRevealed_ = false;
    copiedToken_ = false;
    notify();
}

void ConnectionsPaneModel::addAssistant(const QString& assistant) {
    if (const auto found = Assistant::fromRawValue(assistant.toStdString())) {
        add(*found);
    }
}

void ConnectionsPaneModel::setEndpointOn(const QString& assistant, bool on) {
    const auto found = Assistant::fromRawValue(assistant.toStdString());
    if (!found) {
        return;
    }
    for (const Endpoint& endpoint : endpoints()) {
        if (endpoint.assistant == *found) {
            setEndpoint(endpoint, on);
            return;
        }
    }
}

void ConnectionsPaneModel::confirmAuthMode(const QString& mode) {
    if (const auto auth = endpointAuthFromRawValue(mode.toStdString())) {
        confirmAuth(*auth);
    }
}

void ConnectionsPaneModel::setAuthMode(const QString& mode) {
    if (const auto auth = endpointAuthFromRawValue(mode.toStdString())) {
        setAuth(*auth);
    }
}

void ConnectionsPaneModel::openReissue() {
    setSheet(Sheet::of(Sheet::Kind::reissuing));
}

void ConnectionsPaneModel::dismissSheet() {
    setSheet(std::nullopt);
}

void ConnectionsPaneModel::revealSheetToken(bool revealed) {
    if (sheet_ && sheet_->kind == Sheet::Kind::added) {
        sheet_->revealed = revealed;
        notify();
    }
}

void ConnectionsPaneModel::copySnippet() {
    // A configuration shown once carries the endpoint token: the copy is the configuration as written.
    if (sheet_ && sheet_->added && sheet_->added->showOnce) {
        clipboard_.copy(sheet_->added->showOnce->text, platform::Clipboard::Content::secret);
    }
}

void ConnectionsPaneModel::openAssistantsPane() {
    if (callbacks_.openAssistants) {
        callbacks_.openAssistants();
    }
}

} // namespace quorvel
