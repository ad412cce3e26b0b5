/*
 * Each start() puts a fresh server stack over the same services, grants and registry, so session
 * records carry over from one stack to the next. goAway() stops the stack but keeps it until the
 * next start() or destruction. The destructor calls goAway() too.
 */
#include "TestApplication.h"

#include <chrono>
#include <stdexcept>

namespace quorvel::e2e {

TestApplication::TestApplication(std::string socketPath, std::shared_ptr<InMemoryServices> services,
                                 std::shared_ptr<const GrantStore> grants)
    : TestApplication(std::move(socketPath), services->services(), std::move(grants), services) {}

TestApplication::TestApplication(std::string socketPath, AppEnvironment::Services services,
                                 std::shared_ptr<const GrantStore> grants, std::shared_ptr<void> keepAlive)
    : socketPath_(std::move(socketPath))
    , registry_(std::make_shared<SessionRegistry>(log_.logger(), registryQueue_))
    , keepAlive_(std::move(keepAlive))
    , services_(std::move(services))
    , grants_(std::move(grants)) {}

TestApplication::~TestApplication() {
    goAway();
}

void TestApplication::start() {
    stack_.reset();
    stack_ = std::make_unique<ServerStack>(
        log_.logger(),
        ServerStack::Parts{services_, grants_, registry_, socketPath_, 4, [this](std::int64_t) {
                               // A set flag short-circuits the test, so it uses up no counted
                               // failure. With a count of 2, fetch_sub returns 2, 1, then 0: two
                               // sessions throw and the third gets through.
                               if (failNewSessions_ || sessionsToFail_.fetch_sub(1) > 0) {
                                   throw std::runtime_error("the application is shutting down");
                               }
                           }});
    stack_->start();
}

bool TestApplication::goAway() {
    if (stack_) {
        stack_->stop(std::chrono::seconds(20));
    }
    return registry_->sessions().empty();
}

} // namespace quorvel::e2e
