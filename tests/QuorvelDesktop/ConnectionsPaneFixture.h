// The Connections pane's model over a door that opens and closes as told.
#pragma once

#include "Platform/Desktop/RecordingClipboard.h"
#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/EndpointTokenStore.h"
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"
#include "QuorvelDesktop/Connections/DesktopHTTPEndpoint.h"

#include "DesktopEndpointParts.h"
#include "DesktopFakes.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::desktoptests {

using SheetKind = ConnectionsPaneModel::Sheet::Kind;

/// A door that opens and closes as told and can refuse to open.
class ConnectionsFakeDoor final : public HTTPDoorControl {
public:
    std::optional<std::int64_t> refusePort;
    int authChanges = 0;
    /// How many times it was told to open and did.
    int opened = 0;
    void connectionsChanged(const std::vector<HTTPConnection>&, bool open) override {
        if (open && refusePort) {
            throw HTTPDoorError::portUnavailable(*refusePort);
        }
        opened += open ? 1 : 0;
    }
    void authChanged() override { ++authChanges; }
    void stop() override {}
};

/// The pane's model over the windowed endpoint (its real registry, OAuth server and token store in a
/// temporary folder, behind a fake door), a session registry, a clipboard in memory, and background work
/// that runs when the test says. The assistants' home is a temporary folder where Cursor is installed.
class ConnectionsPaneFixture : public ::testing::Test {
public:
    ConnectionsPaneFixture() { std::filesystem::create_directories(folder.file("home/.cursor")); }
    ~ConnectionsPaneFixture() override {
        model.reset();
        endpoint.reset();
        queue.runAll();
    }

    void build(bool withEndpoint = true) {
        endpoint = std::make_unique<DesktopHTTPEndpoint>(
            log.logger(), queue, fakeRunEndpointParts(folder, port, socketPath, defaults, makeDoor));
        if (withEndpoint) {
            endpoint->start();
        }
        model = std::make_unique<ConnectionsPaneModel>(endpoint->launcher(),
                                                       endpoint->paneSources([this] { return &sessions; }),
                                                       defaults, queue, clipboard, background, files);
        ConnectionsPaneModel::Callbacks callbacks = endpoint->paneCallbacks([this] { ++assistantsOpened; });
        callbacks.onLocalAddressChanged = [this, inner = callbacks.onLocalAddressChanged] {
            ++localChanges;
            inner();
        };
        callbacks.onAuthChanged = [this, inner = callbacks.onAuthChanged] {
            ++authChanges;
            inner();
        };
        model->setCallbacks(callbacks);
        refresh();
    }
    /// The model's refresh, with its look for the installed assistants run on the background work.
    void refresh() {
        model->refresh();
        finishBackground();
    }
    void settle() {
        sessions.flush();
        queue.runAll();
    }
    void finishBackground() {
        background.runAll();
        settle();
    }
    HTTPConnection store(ConnectionName name, CredentialKind kind) {
        HTTPConnection row = endpoint->endpoint()->keys().record(std::move(name), kind, AccessKey::mint());
        settle();
        return row;
    }
    EndpointTokenStore& tokens() { return endpoint->endpoint()->tokens(); }
    /// The assistants model over the endpoint's launcher, token and stored connections, reading again the
    /// marks and ways the pane writes and sharing what it reads of the files; `invite` opens the invitation.
    std::unique_ptr<AssistantsStepModel> followingAssistants(std::function<void()> invite = {}) {
        auto assistants = std::make_unique<AssistantsStepModel>(AssistantsStepModel::Parts{
            std::make_shared<AssistantLauncher>(endpoint->launcher()), defaults, queue, background,
            [this]() -> std::optional<AccessKey> {
                return tokens().cached() ? std::optional(AccessKey{tokens().cached()->secret}) : std::nullopt;
            },
            std::move(invite), files, [this] { return endpoint->openForSetUp(); }});
        assistants->track(endpoint->endpoint()->keys());
        QObject::connect(model.get(), &ConnectionsPaneModel::assistantMarksChanged, assistants.get(),
                         &AssistantsStepModel::reloadMarks);
        assistants->refresh();
        return assistants;
    }
    std::optional<SheetKind> sheetKind() const {
        return model->sheet() ? std::optional<SheetKind>(model->sheet()->kind) : std::nullopt;
    }

    ::quorvel::testing::TemporaryFolder folder;
    const std::string socketPath = folder.file("q.sock");
    ::quorvel::testing::LogCapture log;
    platform::ManualMainQueue queue;
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    platform::RecordingClipboard clipboard;
    SessionRegistry sessions{log.logger(), queue};
    std::shared_ptr<ConnectionsFakeDoor> door = std::make_shared<ConnectionsFakeDoor>();
    /// The endpoint's port and door; the fake door unless a test makes a real one.
    std::int64_t port = 45122;
    DesktopHTTPEndpoint::MakeDoor makeDoor = [this](HTTPDoorServer::Options) { return door; };
    std::unique_ptr<DesktopHTTPEndpoint> endpoint;
    /// What the assistants' files hold, as the pane and the assistants model share it.
    std::shared_ptr<AssistantFiles> files = std::make_shared<AssistantFiles>();
    std::unique_ptr<ConnectionsPaneModel> model;
    ManualBackgroundWork background;
    int assistantsOpened = 0;
    int localChanges = 0;
    int authChanges = 0;
};

} // namespace quorvel::desktoptests
