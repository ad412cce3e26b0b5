#include "QuorvelApp/Connections/AccessKeyRegistry.h"

#include "QuorvelCore/Support/MainQueue.h"

#include <algorithm>

namespace quorvel {

AccessKeyRegistry::AccessKeyRegistry(std::shared_ptr<const HTTPConnectionStore> store, Logger logger,
                                     MainQueue& mainQueue, Clock now, MakeID makeID)
    : store_(std::move(store))
    , logger_(std::move(logger))
    , mainQueue_(mainQueue)
    , now_(std::move(now))
    , makeID_(std::move(makeID))
    , table_(store_->load()) {}

HTTPConnection AccessKeyRegistry::record(ConnectionName name, CredentialKind credential,
                                         const AccessKey& secret) {
    std::lock_guard saving(saving_);
    std::optional<HTTPConnection> row;
    std::vector<HTTPConnection> rows;
    std::shared_ptr<const Observers> observers;
    {
        const Instant at = now_();
        std::string id = makeID_();
        std::lock_guard guard(lock_);
        row = table_.record(std::move(name), credential, secret, at, std::move(id));
        rows = table_.rows();
        observers = observers_;
    }
    try {
        store_->save(rows);
    } catch (...) {
        // Only uses noted in memory can have come in meanwhile, so the new row is still the last one;
        // dropping it keeps them.
        std::lock_guard guard(lock_);
        std::vector<HTTPConnection> current = table_.rows();
        current.pop_back();
        table_ = AccessKeyTable(std::move(current));
        throw;
    }
    publish(std::move(rows), std::move(observers));
    return *std::move(row);
}

std::vector<HTTPConnection> AccessKeyRegistry::revoke(std::string_view id) {
    std::lock_guard saving(saving_);
    std::vector<HTTPConnection> kept;
    std::vector<HTTPConnection> removed;
    std::vector<HTTPConnection> rows;
    std::shared_ptr<const Observers> observers;
    {
        std::lock_guard guard(lock_);
        kept = table_.rows();
        removed = table_.revoke(id);
        rows = table_.rows();
        observers = observers_;
    }
    try {
        store_->save(rows);
    } catch (...) {
        // Put the removed rows back where they were, keeping the uses noted in memory meanwhile on the
        // others.
        std::lock_guard guard(lock_);
        const std::vector<HTTPConnection>& current = table_.rows();
        std::vector<HTTPConnection> restored;
        restored.reserve(kept.size());
        std::size_t next = 0;
        for (HTTPConnection& row : kept) {
            if (row.id == id || next >= current.size()) {
                restored.push_back(std::move(row));
            } else {
                restored.push_back(current[next++]);
            }
        }
        table_ = AccessKeyTable(std::move(restored));
        throw;
    }
    publish(std::move(rows), std::move(observers));
    return removed;
}

bool AccessKeyRegistry::touchNeedsSave(std::string_view id, Instant at) const {
    const std::optional<HTTPConnection> row = table_.connection(id);
    if (!row || !row->lastUsedAt) {
        return true;
    }
    return at - *row->lastUsedAt >= touchSaveInterval;
}

void AccessKeyRegistry::touch(std::string_view id, Instant at) {
    touchRows([id] { return std::vector<std::string>{std::string(id)}; }, at);
}

std::vector<std::string> AccessKeyRegistry::tokenHolderIDs() const {
    std::vector<std::string> ids;
    for (const HTTPConnection& row : table_.rows()) {
        if (row.isEndpointToken()) {
            ids.push_back(row.id);
        }
    }
    return ids;
}

void AccessKeyRegistry::touchTokenHolders(Instant at) {
    touchRows([this] { return tokenHolderIDs(); }, at);
}

void AccessKeyRegistry::touchRows(const std::function<std::vector<std::string>()>& rowIDs, Instant at) {
    const auto anyNeedsSave = [this, at](const std::vector<std::string>& ids) {
        return std::ranges::any_of(ids, [this, at](const std::string& id) { return touchNeedsSave(id, at); });
    };
    {
        std::lock_guard guard(lock_);
        const std::vector<std::string> ids = rowIDs();
        if (ids.empty()) {
            return;
        }
        if (!anyNeedsSave(ids)) {
            for (const std::string& id : ids) {
                table_.touch(id, at);
            }
            unsavedUses_ = true;
            return;
        }
    }
    std::lock_guard saving(saving_);
    std::vector<HTTPConnection> rows;
    std::shared_ptr<const Observers> observers;
    {
        std::lock_guard guard(lock_);
        // Decided again: the rows or their uses may have changed meanwhile.
        const std::vector<std::string> ids = rowIDs();
        const bool save = anyNeedsSave(ids);
        for (const std::string& id : ids) {
            table_.touch(id, at);
        }
        if (!save) {
            unsavedUses_ = true;
            return;
        }
        rows = table_.rows();
        observers = observers_;
        unsavedUses_ = false;
    }
    try {
        store_->save(rows);
    } catch (const std::exception& error) {
        logger_.error("connection timestamp not saved", {{"error", error.what()}});
    }
    publish(std::move(rows), std::move(observers));
}

void AccessKeyRegistry::saveUses() {
    std::lock_guard saving(saving_);
    std::vector<HTTPConnection> rows;
    std::shared_ptr<const Observers> observers;
    {
        std::lock_guard guard(lock_);
        if (!unsavedUses_) {
            return;
        }
        unsavedUses_ = false;
        rows = table_.rows();
        observers = observers_;
    }
    try {
        store_->save(rows);
    } catch (const std::exception& error) {
        logger_.error("connection timestamp not saved", {{"error", error.what()}});
    }
    publish(std::move(rows), std::move(observers));
}

std::vector<HTTPConnection> AccessKeyRegistry::connections() const {
    std::lock_guard guard(lock_);
    return table_.rows();
}

std::optional<HTTPConnection> AccessKeyRegistry::verify(std::string_view presented) const {
    std::lock_guard guard(lock_);
    return table_.verify(presented);
}

void AccessKeyRegistry::observe(Observer observer) {
    std::lock_guard guard(lock_);
    auto extended = std::make_shared<Observers>(*observers_);
    extended->push_back(std::move(observer));
    observers_ = std::move(extended);
}

void AccessKeyRegistry::subscribe(Observer observer) {
    // Holding `saving_` keeps every saving change either wholly before (its publication already posted, its
    // rows in ours) or wholly after (its publication posted after ours, to this observer too).
    std::lock_guard saving(saving_);
    std::vector<HTTPConnection> rows;
    auto only = std::make_shared<Observers>(Observers{observer});
    {
        std::lock_guard guard(lock_);
        auto extended = std::make_shared<Observers>(*observers_);
        extended->push_back(std::move(observer));
        observers_ = std::move(extended);
        rows = table_.rows();
    }
    publish(std::move(rows), std::move(only));
}

void AccessKeyRegistry::publish(std::vector<HTTPConnection> rows,
                                std::shared_ptr<const Observers> observers) {
    if (observers->empty()) {
        return;
    }
    try {
        mainQueue_.post([rows = std::move(rows), observers = std::move(observers)] {
            for (const Observer& observer : *observers) {
                observer(rows);
            }
        });
    } catch (const std::exception& error) {
        logger_.error("connections observers not told", {{"error", error.what()}});
    }
}

} // namespace quorvel
