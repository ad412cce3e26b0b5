#include "QuorvelDesktop/Views/AssistantFiles.h"

namespace quorvel {

AssistantFiles::AssistantFiles(QObject* parent)
    : QObject(parent) {}

AssistantFiles::~AssistantFiles() = default;

AssistantFiles::Read AssistantFiles::read(const Order& order,
                                          const std::function<AssistantHoldings()>& reading) {
    Read read;
    read.number = order->fetch_add(1) + 1;
    read.holdings = reading();
    return read;
}

void AssistantFiles::take(Read read) {
    // A read that started before the one kept last saw the files as they were before that one did.
    if (read.number < taken_) {
        return;
    }
    taken_ = read.number;
    if (read.holdings == holdings_) {
        return;
    }
    holdings_ = std::move(read.holdings);
    emit changed();
}

} // namespace quorvel
