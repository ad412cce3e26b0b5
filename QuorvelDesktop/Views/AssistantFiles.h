#pragma once

#include "QuorvelCore/Assistants/AssistantHolding.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

/// What each assistant's own settings file holds, as the latest read found it: the one copy that every model
/// showing assistants reads. The files are read off the GUI thread, by the work that changed them or by a
/// refresh, which hands what it read here; of reads that overlap, the one that started last is kept.
class AssistantFiles final : public QObject {
    Q_OBJECT

public:
    /// Numbers the reads in the order they start, on any thread.
    using Order = std::shared_ptr<std::atomic<std::uint64_t>>;
    /// What a read found, numbered.
    struct Read {
        std::uint64_t number = 0;
        AssistantHoldings holdings;
    };

    explicit AssistantFiles(QObject* parent = nullptr);
    ~AssistantFiles() override;

    const AssistantHoldings& holdings() const { return holdings_; }
    AssistantHolding of(Assistant assistant) const { return holdings_.of(assistant); }

    /// Handed by value to the work that reads, on the main thread.
    const Order& order() const { return order_; }
    /// Numbers the read and runs it; on the thread that reads.
    static Read read(const Order& order, const std::function<AssistantHoldings()>& reading);
    /// Keeps what a read found unless one that started later was kept first; tells `changed` when that
    /// differs from what was held. Main thread.
    void take(Read read);

signals:
    void changed();

private:
    AssistantHoldings holdings_;
    Order order_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t taken_ = 0;
};

} // namespace quorvel
