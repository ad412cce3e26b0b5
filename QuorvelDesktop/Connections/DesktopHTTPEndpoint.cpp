#include "QuorvelDesktop/Connections/DesktopHTTPEndpoint.h"

#include "Platform/Clipboard/TextClipboard.h"
#include "QuorvelApp/Assistants/AssistantRewriteHook.h"
#include "QuorvelApp/Assistants/DefaultsAssistantRecord.h"
#include "QuorvelCore/Support/ThreadName.h"

#include <QPointer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel {

DesktopHTTPEndpoint::DesktopHTTPEndpoint(Logger logger, MainQueue& mainQueue, Parts parts)
    : logger_(std::move(logger))
    , mainQueue_(mainQueue)
    , parts_(std::move(parts)) {}

DesktopHTTPEndpoint::~DesktopHTTPEndpoint() {
    if (endpoint_) {
        endpoint_->detach();
    }
}

const AssistantLauncher& DesktopHTTPEndpoint::launcher() {
    if (parts_.launcher) {
        return *parts_.launcher;
    }
    if (launcher_) {
        return *launcher_;
    }
    // Read on the main thread; work elsewhere gets a launcher with both fixed (`withAccessKeys`,
    // `withEndpointKey`).
    const QPointer<DesktopHTTPEndpoint> self(this);
    AssistantLauncher::AccessKeys keys = [self]() -> AccessKeyRegistry* {
        return self && self->endpoint_ ? &self->endpoint_->keys() : nullptr;
    };
    AssistantLauncher::EndpointKey key = [self]() -> std::optional<AccessKey> {
        if (!self || !self->endpoint_) {
            return std::nullopt;
        }
        const auto& token = self->endpoint_->tokens().cached();
        return token ? std::optional<AccessKey>(AccessKey{token->secret}) : std::nullopt;
    };
    launcher_.emplace(withDoor(
        makeLauncher(parts_.environment, logger_, keys, key, parts_.clipboard),
        [self]() -> HTTPEndpoint* { return self ? self->endpoint_.get() : nullptr; }, parts_.defaults));
    return *launcher_;
}

AssistantLauncher DesktopHTTPEndpoint::withDoor(AssistantLauncher launcher,
                                                std::function<HTTPEndpoint*()> endpoint,
                                                std::shared_ptr<platform::UserDefaults> defaults) {
    // Read off the main thread too: the door's state has a lock of its own, the registry's rows are copied
    // under its lock, and the defaults are read without waiting. Without an endpoint the launcher refuses
    // on its own (no registry).
    AssistantLauncher::DoorCheck door = [endpoint]() -> std::optional<std::string> {
        HTTPEndpoint* found = endpoint();
        return found ? found->doorCheck()() : std::nullopt;
    };
    AssistantLauncher::OnAddress onAddress = [endpoint, defaults](Assistant assistant) {
        HTTPEndpoint* found = endpoint();
        const std::vector<HTTPConnection> rows =
            found ? found->keys().connections() : std::vector<HTTPConnection>{};
        return DefaultsAssistantRecord(defaults).way(assistant, rows) == ConnectionsPane::Way::local;
    };
    return launcher.withDoor(std::move(door), std::move(onAddress));
}

DesktopHTTPEndpoint::DoorRetry DesktopHTTPEndpoint::retryDoor() {
    if (!endpoint_ || !door_ || !endpoint_->failure() || !endpoint_->localAddressOn()) {
        return {};
    }
    // The rows are read here; the door takes its own lock, so it opens from any thread.
    DoorRetry retry;
    retry.open = [door = door_, rows = endpoint_->keys().connections(), stopping = stopping_] {
        std::lock_guard guard(stopping->lock);
        if (stopping->stopped) {
            return false;
        }
        try {
            door->connectionsChanged(rows, true);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    // The door is open now: the endpoint's match finds it so, clears its failure and applies the rule again
    // (closing it, should the address have been switched off meanwhile).
    retry.opened = [self = QPointer<DesktopHTTPEndpoint>(this)] {
        if (self) {
            self->onLocalAddressChanged();
        }
    };
    return retry;
}

std::optional<std::string> DesktopHTTPEndpoint::openForSetUp() {
    if (!endpoint_) {
        return failure().value_or(std::string(ConnectionsPane::doorUnavailableBody));
    }
    return endpoint_->openForSetUp();
}

AssistantLauncher DesktopHTTPEndpoint::makeLauncher(const AppEnvironment::Environment& environment,
                                                    const Logger& logger, AssistantLauncher::AccessKeys keys,
                                                    AssistantLauncher::EndpointKey key,
                                                    std::shared_ptr<platform::TextClipboard> clipboard) {
    try {
        return AppEnvironment::makeAssistantLauncher(environment, keys, key, clipboard);
    } catch (const std::exception& error) {
        logger.error("assistant home knob refused", {{"error", error.what()}});
        // The same launcher over the user's own home.
        AppEnvironment::Environment mine = environment;
        mine.erase("QUORVEL_ASSISTANT_HOME");
        return AppEnvironment::makeAssistantLauncher(mine, keys, key, clipboard);
    }
}

void DesktopHTTPEndpoint::start() {
    if (endpoint_ || startFailure_) {
        return;
    }
    try {
        HTTPEndpoint::Parts parts;
        parts.socketPath = parts_.socketPath;
        parts.port = AppEnvironment::httpDoorPort(parts_.environment);
        parts.defaults = parts_.defaults;
        parts.opening = HTTPEndpoint::Opening::followLocalAddress;
        parts.consent = parts_.consent;
        // The rewrite runs commands: `revoke` hands it on to run off the main thread.
        parts.rewriteAssistants = [self = QPointer<DesktopHTTPEndpoint>(this)](const EndpointToken& token) {
            if (self) {
                self->reissued_ = token;
            }
        };
        auto endpoint = std::make_unique<HTTPEndpoint>(logger_, mainQueue_, std::move(parts));
        door_ = parts_.makeDoor(endpoint->doorOptions());
        endpoint_ = std::move(endpoint);
    } catch (const std::exception& error) {
        door_.reset();
        startFailure_ = error.what();
        logger_.error("http door unavailable", {{"error", error.what()}});
        return;
    }
    endpoint_->attach(*door_);
}

void DesktopHTTPEndpoint::onLocalAddressChanged() {
    if (endpoint_) {
        endpoint_->matchDoor(endpoint_->keys().connections());
    }
}

void DesktopHTTPEndpoint::onAuthChanged() {
    if (endpoint_) {
        endpoint_->onAuthChanged();
    }
}

DesktopHTTPEndpoint::Revoked DesktopHTTPEndpoint::revoke(std::string_view id) {
    Revoked revoked;
    if (!endpoint_) {
        return revoked;
    }
    reissued_.reset();
    const ConnectionRevoker::Outcome outcome = endpoint_->revoke(id);
    for (const HTTPConnection& connection : outcome.revoked) {
        logger_.info("connection revoked", {{"connection", connection.displayName()},
                                            {"credential", std::string(rawValue(connection.credential))}});
    }
    revoked.reissued = outcome.reissued.has_value();
    if (reissued_) {
        revoked.rewrite = [launcher = launcher().withAccessKeys(&endpoint_->keys()), logger = logger_,
                           token = std::move(*reissued_)] {
            AssistantLauncher::RewriteOutcome told;
            AssistantRewriteHook::make(
                launcher, logger,
                [&told](const AssistantLauncher::RewriteOutcome& outcome) { told = outcome; })(token);
            return told;
        };
        reissued_.reset();
    }
    return revoked;
}

bool DesktopHTTPEndpoint::stop(std::chrono::milliseconds limit) {
    if (!door_) {
        return true;
    }
    endpoint_->detach();
    struct Finish {
        std::mutex lock;
        std::condition_variable done;
        bool stopped = false;
    };
    auto finish = std::make_shared<Finish>();
    // Detached on purpose: a door that hangs in its stop must not hold the quit, and the thread keeps the
    // door alive until it returns. One at most: the door is stopped once, at the quit.
    std::thread([door = door_, finish, stopping = stopping_] {
        setCurrentThreadName("quorvel.httpoff");
        {
            // A fresh try still opening the door finishes first; none opens it after this.
            std::lock_guard guard(stopping->lock);
            stopping->stopped = true;
        }
        door->stop();
        {
            std::lock_guard guard(finish->lock);
            finish->stopped = true;
        }
        finish->done.notify_all();
    }).detach();
    std::unique_lock guard(finish->lock);
    const bool stopped = finish->done.wait_for(guard, limit, [&] { return finish->stopped; });
    if (!stopped) {
        logger_.error("http door did not stop in time");
    }
    return stopped;
}

ConnectionsPaneModel::Sources
DesktopHTTPEndpoint::paneSources(std::function<SessionRegistry*()> sessions) const {
    const QPointer<const DesktopHTTPEndpoint> self(this);
    const auto endpoint = [self]() -> HTTPEndpoint* { return self ? self->endpoint_.get() : nullptr; };
    return {
        [endpoint]() -> AccessKeyRegistry* {
            HTTPEndpoint* found = endpoint();
            return found ? &found->keys() : nullptr;
        },
        std::move(sessions),
        [self]() -> std::optional<std::string> { return self ? self->failure() : std::nullopt; },
        [endpoint]() -> OAuthAuthorizationServer* {
            HTTPEndpoint* found = endpoint();
            return found ? &found->oauth() : nullptr;
        },
    };
}

ConnectionsPaneModel::Callbacks
DesktopHTTPEndpoint::paneCallbacks(std::function<void()> openAssistants) const {
    // Not const here: the callbacks act on this endpoint.
    const QPointer<DesktopHTTPEndpoint> self(const_cast<DesktopHTTPEndpoint*>(this));
    return {
        std::move(openAssistants),
        [self] {
            if (self) {
                self->onLocalAddressChanged();
            }
        },
        [self] {
            if (self) {
                self->onAuthChanged();
            }
        },
        [self]() -> EndpointTokenStore* {
            return self && self->endpoint_ ? &self->endpoint_->tokens() : nullptr;
        },
        [self](std::string_view id) -> Revoked { return self ? self->revoke(id) : Revoked{}; },
        [self]() -> std::optional<std::string> {
            return self ? self->openForSetUp()
                        : std::optional<std::string>(ConnectionsPane::doorUnavailableBody);
        },
        [self](Assistant assistant) {
            // No credential of it was stored: the address in its settings was all it had.
            if (self) {
                self->logger_.info(
                    "connection revoked",
                    {{"connection", std::string(assistant.displayName())}, {"credential", "none"}});
            }
        },
        [self]() -> DoorRetry { return self ? self->retryDoor() : DoorRetry{}; },
    };
}

std::optional<std::string> DesktopHTTPEndpoint::failure() const {
    if (startFailure_) {
        return startFailure_;
    }
    return endpoint_ ? endpoint_->failure() : std::nullopt;
}

} // namespace quorvel
