#include "QuorvelCore/Sessions/SessionRegistry.h"

#include "QuorvelCore/Sessions/SessionTable.h"
#include "QuorvelCore/Support/FileIO.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quorvel {
namespace {

using Observers = std::vector<SessionRegistry::Observer>;

} // namespace

struct SessionRegistry::State {
    State(Logger logger, MainQueue& mainQueue, std::optional<std::filesystem::path> snapshotFile)
        : logger(std::move(logger))
        , mainQueue(mainQueue)
        , snapshotFile(std::move(snapshotFile)) {}

    /// One change as it is published: its turn and the list and observers as they stood right after it.
    struct Change {
        std::uint64_t turn;
        std::vector<Session> sessions;
        std::shared_ptr<const Observers> observers;
    };

    /// Applies `apply` to the table under the lock and takes the change's turn.
    template <typename Apply> Change change(Apply apply) {
        std::lock_guard guard(lock);
        apply();
        Change made{0, table.sessions, observers};
        made.turn = ++lastTurn;
        return made;
    }

    /// Waits for the change's turn, writes the snapshot, posts the observers' block, and hands the turn on.
    void publish(Change change) {
        {
            std::unique_lock guard(turnLock);
            turnChanged.wait(guard, [&] { return nextTurn == change.turn; });
        }
        struct TurnEnd {
            State& state;
            ~TurnEnd() {
                {
                    std::lock_guard guard(state.turnLock);
                    ++state.nextTurn;
                }
                state.turnChanged.notify_all();
            }
        } turnEnd{*this};

        writeSnapshot(change.sessions);
        if (!change.observers->empty()) {
            mainQueue.post([observers = std::move(change.observers), sessions = std::move(change.sessions)] {
                for (const Observer& observer : *observers) {
                    observer(sessions);
                }
            });
        }
    }

    void writeSnapshot(const std::vector<Session>& sessions) {
        if (!snapshotFile) {
            return;
        }
        try {
            FileIO::replaceWhole(snapshotFile->string(), SessionTable::encodeSnapshot(sessions),
                                 FileIO::Durability::none);
        } catch (const std::exception& error) {
            logger.error("sessions snapshot not written",
                         {{"path", snapshotFile->string()}, {"error", error.what()}});
        }
    }

    const Logger logger;
    MainQueue& mainQueue;
    const std::optional<std::filesystem::path> snapshotFile;

    mutable std::mutex lock;
    SessionTable table;
    std::int64_t nextID = 1;
    std::shared_ptr<const Observers> observers = std::make_shared<const Observers>();
    /// The turn of the latest change (guarded by `lock`).
    std::uint64_t lastTurn = 0;

    /// Publication order: the change whose turn it is (guarded by `turnLock`, never taken with `lock`).
    std::mutex turnLock;
    std::condition_variable turnChanged;
    std::uint64_t nextTurn = 1;
};

SessionRegistry::SessionRegistry(Logger logger, MainQueue& mainQueue,
                                 std::optional<std::filesystem::path> snapshotFile)
    : state_(std::make_unique<State>(std::move(logger), mainQueue, std::move(snapshotFile))) {
    state_->writeSnapshot({});
}

SessionRegistry::~SessionRegistry() = default;

std::int64_t SessionRegistry::opened(Instant at, Session::Via via) {
    std::int64_t id = 0;
    State::Change change = state_->change([&] {
        id = state_->nextID++;
        state_->table.opened(id, at, std::move(via));
    });
    state_->publish(std::move(change));
    return id;
}

void SessionRegistry::initialized(std::int64_t id, ClientIdentity client) {
    const std::string clientText = client.name + " " + client.version;
    State::Change change = state_->change([&] { state_->table.initialized(id, std::move(client)); });
    const auto session = std::find_if(change.sessions.begin(), change.sessions.end(),
                                      [id](const Session& s) { return s.id == id; });
    std::optional<LogMetadata> connected;
    if (session != change.sessions.end()) {
        connected = LogMetadata{{"session", std::to_string(id)},
                                {"label", session->label()},
                                {"client", clientText},
                                {"via", session->via.isHTTP() ? "http" : "socket"}};
    }
    state_->publish(std::move(change));
    if (connected) {
        state_->logger.info("assistant connected", *connected);
    }
}

void SessionRegistry::answered(std::int64_t id) {
    state_->publish(state_->change([&] { state_->table.answered(id); }));
}

void SessionRegistry::closed(std::int64_t id) {
    state_->publish(state_->change([&] { state_->table.closed(id); }));
}

std::vector<Session> SessionRegistry::sessions() const {
    std::lock_guard guard(state_->lock);
    return state_->table.sessions;
}

void SessionRegistry::addObserver(Observer observer) {
    std::lock_guard guard(state_->lock);
    auto extended = std::make_shared<Observers>(*state_->observers);
    extended->push_back(std::move(observer));
    state_->observers = std::move(extended);
}

const std::optional<std::filesystem::path>& SessionRegistry::snapshotFile() const {
    return state_->snapshotFile;
}

} // namespace quorvel
