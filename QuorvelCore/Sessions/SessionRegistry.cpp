#include "QuorvelCore/Sessions/SessionRegistry.h"

#include "QuorvelCore/Sessions/SessionTable.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelCore/Support/ThreadName.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel {
namespace {

using Observers = std::vector<SessionRegistry::Observer>;
using Clock = std::chrono::steady_clock;

/// At most 15 characters, as Linux keeps them.
constexpr char publisherName[] = "quorvel.reg.pub";

} // namespace

/// What the observers' block needs: it may run after the registry is gone.
struct SessionRegistry::Shared {
    mutable std::mutex lock;
    SessionTable table;
    std::int64_t nextID = 1;
    std::shared_ptr<const Observers> observers = std::make_shared<const Observers>();
    /// Changes made so far.
    std::uint64_t changes = 0;
    /// The changes the list given to the observers last had seen.
    std::uint64_t told = 0;
    /// Whether an observers' block is posted and has not read the list yet.
    bool blockPending = false;

    /// The observers' block: tells them the list as it stands now.
    void tellObservers() {
        std::vector<Session> sessions;
        std::shared_ptr<const Observers> current;
        {
            std::lock_guard guard(lock);
            sessions = table.sessions();
            current = observers;
            told = changes;
            blockPending = false;
        }
        for (const Observer& observer : *current) {
            observer(sessions);
        }
    }
};

struct SessionRegistry::State {
    State(Logger logger, MainQueue& mainQueue, SnapshotSink snapshot, Clock::duration interval)
        : logger(std::move(logger))
        , mainQueue(mainQueue)
        , snapshot(std::move(snapshot))
        , interval(interval) {
        if (this->snapshot) {
            handOn({});
        }
        lastPublication = Clock::now();
        publisher = std::thread([this] { publish(); });
    }

    ~State() {
        {
            std::lock_guard guard(shared->lock);
            stopping = true;
        }
        work.notify_one();
        publisher.join();
    }

    /// Counts a change made under `shared->lock` and wakes the publisher when it waits for one.
    void changed() {
        ++shared->changes;
        if (!snapshot && shared->observers->empty()) {
            // Nobody to publish to: observers are never removed, so nothing is lost.
            published = shared->changes;
        } else if (publisherIdle) {
            publisherIdle = false;
            work.notify_one();
        }
    }

    /// The publisher thread: one publication of the newest list at a time, until stopped with nothing left.
    void publish() {
        setCurrentThreadName(publisherName);
        std::unique_lock guard(shared->lock);
        for (;;) {
            if (published == shared->changes) {
                if (stopping) {
                    return;
                }
                publisherIdle = true;
                work.wait(guard, [&] { return published != shared->changes || stopping; });
                publisherIdle = false;
                continue;
            }
            const Clock::time_point due = interval < Clock::time_point::max() - lastPublication
                                              ? lastPublication + interval
                                              : Clock::time_point::max();
            work.wait_until(guard, due, [&] { return flushing > 0 || stopping; });

            const std::uint64_t upTo = shared->changes;
            std::optional<std::vector<Session>> sessions;
            if (snapshot) {
                sessions = shared->table.sessions();
            }
            const bool post = !shared->observers->empty() && !shared->blockPending && shared->told < upTo;
            if (post) {
                shared->blockPending = true;
            }
            guard.unlock();
            if (sessions) {
                handOn(*sessions);
            }
            if (post) {
                postBlock();
            }
            guard.lock();
            lastPublication = Clock::now();
            published = std::max(published, upTo);
            done.notify_all();
        }
    }

    void handOn(const std::vector<Session>& sessions) {
        try {
            snapshot(SessionTable::encodeSnapshot(sessions));
        } catch (const std::exception& error) {
            logger.error("sessions snapshot not written", {{"error", error.what()}});
        }
    }

    void postBlock() {
        try {
            mainQueue.post([shared = shared] { shared->tellObservers(); });
        } catch (const std::exception& error) {
            logger.error("sessions observers not told", {{"error", error.what()}});
            std::lock_guard guard(shared->lock);
            shared->blockPending = false;
        }
    }

    const Logger logger;
    MainQueue& mainQueue;
    const SnapshotSink snapshot;
    const Clock::duration interval;
    const std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    // Guarded by `shared->lock`.
    /// Changes published so far.
    std::uint64_t published = 0;
    /// Callers of `flush` waiting: the publisher skips the interval for them.
    std::size_t flushing = 0;
    bool publisherIdle = false;
    bool stopping = false;
    Clock::time_point lastPublication;

    /// To the publisher: a change while it was idle, a flush, the stop.
    std::condition_variable work;
    /// From the publisher: `published` grew.
    std::condition_variable done;
    std::thread publisher;
};

SessionRegistry::SessionRegistry(Logger logger, MainQueue& mainQueue, SnapshotSink snapshot,
                                 std::chrono::steady_clock::duration publicationInterval)
    : state_(
          std::make_unique<State>(std::move(logger), mainQueue, std::move(snapshot), publicationInterval)) {}

SessionRegistry::~SessionRegistry() = default;

std::int64_t SessionRegistry::opened(Instant at, Session::Via via) {
    Shared& shared = *state_->shared;
    std::lock_guard guard(shared.lock);
    const std::int64_t id = shared.nextID++;
    shared.table.opened(id, at, std::move(via));
    state_->changed();
    return id;
}

void SessionRegistry::initialized(std::int64_t id, ClientIdentity client) {
    const std::string clientText = client.name + " " + client.version;
    std::optional<Session> session;
    {
        Shared& shared = *state_->shared;
        std::lock_guard guard(shared.lock);
        shared.table.initialized(id, std::move(client));
        if (const Session* found = shared.table.find(id)) {
            session = *found;
        }
        state_->changed();
    }
    if (session) {
        state_->logger.info("assistant connected", {{"session", std::to_string(id)},
                                                    {"label", session->label()},
                                                    {"client", clientText},
                                                    {"via", session->via.isHTTP() ? "http" : "socket"}});
    }
}

void SessionRegistry::answered(std::int64_t id) {
    Shared& shared = *state_->shared;
    std::lock_guard guard(shared.lock);
    shared.table.answered(id);
    state_->changed();
}

void SessionRegistry::closed(std::int64_t id) {
    Shared& shared = *state_->shared;
    std::lock_guard guard(shared.lock);
    shared.table.closed(id);
    state_->changed();
}

std::vector<Session> SessionRegistry::sessions() const {
    std::lock_guard guard(state_->shared->lock);
    return state_->shared->table.sessions();
}

std::optional<Session> SessionRegistry::session(std::int64_t id) const {
    std::lock_guard guard(state_->shared->lock);
    if (const Session* found = state_->shared->table.find(id)) {
        return *found;
    }
    return std::nullopt;
}

void SessionRegistry::addObserver(Observer observer) {
    Shared& shared = *state_->shared;
    std::lock_guard guard(shared.lock);
    auto extended = std::make_shared<Observers>(*shared.observers);
    extended->push_back(std::move(observer));
    shared.observers = std::move(extended);
}

void SessionRegistry::subscribe(Observer observer) {
    addObserver(observer);
    try {
        state_->mainQueue.post([shared = state_->shared, observer = std::move(observer)] {
            std::vector<Session> sessions;
            {
                std::lock_guard guard(shared->lock);
                sessions = shared->table.sessions();
            }
            observer(sessions);
        });
    } catch (const std::exception& error) {
        state_->logger.error("sessions observers not told", {{"error", error.what()}});
    }
}

void SessionRegistry::flush() {
    State& state = *state_;
    std::unique_lock guard(state.shared->lock);
    const std::uint64_t upTo = state.shared->changes;
    if (state.published >= upTo) {
        return;
    }
    ++state.flushing;
    state.work.notify_one();
    state.done.wait(guard, [&] { return state.published >= upTo; });
    --state.flushing;
}

} // namespace quorvel
