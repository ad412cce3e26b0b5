#pragma once

#include "Platform/Maps/MapProvider.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::platform {

/// Test double: answers searches from a table keyed by the query text (exactly), and directions with one set
/// answer. A query with no entry fails with `placemarkNotFound`, directions without an answer with
/// `directionsNotFound`. Records every request. Completions run on the calling thread, or on a thread of
/// their own when `setCompletesLater(true)`.
class InMemoryMapProvider final : public MapProvider {
public:
    ~InMemoryMapProvider() override;

    void answerSearch(const std::string& query, SearchOutcome outcome);
    void answerDirections(DirectionsOutcome outcome);
    void setCompletesLater(bool later);

    std::vector<LocalSearchRequest> searchRequests() const;
    std::vector<DirectionsRequest> directionsRequests() const;

    void search(const LocalSearchRequest& request, std::function<void(SearchOutcome)> completion) override;
    void calculateDirections(const DirectionsRequest& request,
                             std::function<void(DirectionsOutcome)> completion) override;

private:
    void complete(std::function<void()> delivery);

    mutable std::mutex mutex_;
    std::map<std::string, SearchOutcome> searches_;
    std::optional<DirectionsOutcome> directions_;
    bool completesLater_ = false;
    std::vector<LocalSearchRequest> searchRequests_;
    std::vector<DirectionsRequest> directionsRequests_;
    std::vector<std::thread> deliveries_;
};

} // namespace quorvel::platform
