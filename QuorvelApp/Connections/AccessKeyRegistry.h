#pragma once

#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Access/AccessKeyTable.h"
#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class MainQueue;

/// The process's one owner of the stored connections: the live table behind a mutex, saved whole through the
/// store after every change, and told to observers on the main queue. Callable from any thread.
///
/// The table's mutex is held only to read or change the table and the observers and to take copies; never
/// while saving, logging or posting. Changes that save (record, revoke, a touch that is saved) also hold a
/// second mutex from their change to the posting of their publication, so saves reach the file in the order
/// of the changes and observers get the lists in that order, each publication being the list of its change.
class AccessKeyRegistry {
public:
    using Observer = std::function<void(const std::vector<HTTPConnection>&)>;
    using Clock = std::function<Instant()>;
    using MakeID = std::function<std::string()>;

    /// A use saved at most once in this span per connection.
    static constexpr std::chrono::seconds touchSaveInterval{60};

    /// Loads the rows from `store`; throws its `HTTPConnectionStoreError::unreadable`, and then no registry
    /// exists. `now` gives the time of new rows, `makeID` their ids (a random UUID text by default).
    /// `mainQueue` must outlive the registry.
    AccessKeyRegistry(std::shared_ptr<const HTTPConnectionStore> store, Logger logger, MainQueue& mainQueue,
                      Clock now = currentInstant, MakeID makeID = HTTPConnection::newID);
    AccessKeyRegistry(const AccessKeyRegistry&) = delete;
    AccessKeyRegistry& operator=(const AccessKeyRegistry&) = delete;

    /// Records a new row for `secret` (only its hash is kept), created now, and returns it once saved. A
    /// failed save throws `HTTPConnectionStoreError::unwritable`; the row is then dropped again and no
    /// observer is told.
    HTTPConnection record(ConnectionName name, CredentialKind credential, const AccessKey& secret);
    /// Removes every row with `id` and returns the removed rows once saved (an unknown id saves and publishes
    /// the unchanged list). A failed save throws `unwritable` and puts the rows back.
    std::vector<HTTPConnection> revoke(std::string_view id);
    /// Notes a use of the connection `id` at `at`. Saved and published only when the connection had no use
    /// yet or its previous one is at least a minute older; else kept in memory. A failed save is logged
    /// ("connection timestamp not saved") and the observers are told all the same. Never throws.
    void touch(std::string_view id, Instant at);
    /// Notes a use of the shared endpoint token at `at` on every "endpoint-token" row: the token is one for
    /// all its holders, so a use cannot be told apart between them. Saved and published under the rule of
    /// `touch` (when any of the rows needs it); nothing without such rows. Never throws.
    void touchTokenHolders(Instant at);

    /// Saves and publishes the uses noted in memory only since the last save of one (a clean stop); nothing
    /// when there are none. A failed save is logged as for `touch`. Never throws.
    void saveUses();

    /// A copy of the rows.
    std::vector<HTTPConnection> connections() const;
    /// The row `presented` belongs to (`AccessKeyTable::verify`).
    std::optional<HTTPConnection> verify(std::string_view presented) const;

    /// Adds an observer, told on the main queue after every later published change; not told the current
    /// rows. Observers are never removed.
    void observe(Observer observer);
    /// Adds an observer and, under the same holding of the locks, takes the current rows; the observer is
    /// told them on the main queue, then every later published change. No change falls between the two.
    void subscribe(Observer observer);

private:
    using Observers = std::vector<Observer>;

    void publish(std::vector<HTTPConnection> rows, std::shared_ptr<const Observers> observers);
    bool touchNeedsSave(std::string_view id, Instant at) const;
    /// The ids of the rows that hold the shared endpoint token.
    std::vector<std::string> tokenHolderIDs() const;
    /// Marks the rows `rowIDs` names (asked under the lock, twice when saving) as used at `at`, saving when
    /// any of them needs it.
    void touchRows(const std::function<std::vector<std::string>()>& rowIDs, Instant at);

    const std::shared_ptr<const HTTPConnectionStore> store_;
    const Logger logger_;
    MainQueue& mainQueue_;
    const Clock now_;
    const MakeID makeID_;

    /// Held by saving changes from their change until their publication is posted; taken before `lock_`.
    std::mutex saving_;
    mutable std::mutex lock_;
    AccessKeyTable table_;
    // A use was noted in memory and not saved since.
    bool unsavedUses_ = false;
    std::shared_ptr<const Observers> observers_ = std::make_shared<const Observers>();
};

} // namespace quorvel
