/*
 * Gives tests a client, a recording sink and ways to steer threads. What the server sends arrives
 * in the sink as text, decoded messages being encoded again first, and the client's lookups parse
 * copies of those texts. Sink, gate and hand-run executor each guard their state with one mutex;
 * sink and gate also signal a condition variable on each change, for waits that give up after
 * kDeadline. Recorded texts and arrivals are only added, so a wait that succeeded stays true.
 */
#include "MCPTestSupport.h"

namespace quorvel::mcp::testing {

void CollectingSink::receive(std::string text, std::uint64_t) {
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
    }
    changed_.notify_all();
}

// Encodes each message back to text and hands it to receive(), so waits and lookups see one form
// however it was delivered. An InvalidMessage is recorded as the error reply it carries. The mutex
// is not held here because receive() locks it, and std::mutex is not recursive.
void CollectingSink::receiveDecoded(std::vector<DecodedMessage> messages, std::uint64_t) {
    for (const auto& message : messages) {
        std::visit(
            [this](const auto& held) {
                using Held = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<Held, InvalidMessage>) {
                    receive(MessageCodec::encode(Message(held.reply)));
                } else {
                    receive(MessageCodec::encode(Message(held)));
                }
            },
            message);
    }
}

void CollectingSink::closed() {
    {
        std::lock_guard lock(mutex_);
        ++closedCount_;
    }
    changed_.notify_all();
}

std::vector<std::string> CollectingSink::texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

bool CollectingSink::waitForTexts(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return texts_.size() >= count; });
}

bool CollectingSink::waitForClosed() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return closedCount_ > 0; });
}

bool CollectingSink::isClosed() const {
    std::lock_guard lock(mutex_);
    return closedCount_ > 0;
}

int CollectingSink::closedCount() const {
    std::lock_guard lock(mutex_);
    return closedCount_;
}

TestClient::TestClient()
    : sink_(std::make_shared<CollectingSink>()) {
    std::tie(clientEnd_, serverEnd_) = InMemoryTransport::makePair();
    clientEnd_->connect(sink_);
}

void TestClient::send(const Value& message) const {
    sendText(MessageCodec::encode(message));
}

void TestClient::sendText(std::string text) const {
    clientEnd_->sendText(std::move(text));
}

void TestClient::sendRequest(const Value& id, const std::string& method, const Value& params) const {
    Value message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    // Null params mean the member is left out, not sent as null.
    if (!params.is_null()) {
        message["params"] = params;
    }
    send(message);
}

void TestClient::sendNotification(const std::string& method, const Value& params) const {
    Value message = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) {
        message["params"] = params;
    }
    send(message);
}

Value TestClient::call(const Value& id, const std::string& method, const Value& params) const {
    sendRequest(id, method, params);
    auto answer = waitForAnswer(id);
    // At the deadline the caller gets an object such as {"missing answer to": 7}, so a failing
    // comparison shows which id went unanswered.
    return answer ? *answer : Value{{"missing answer to", id}};
}

Value TestClient::initialize(const std::string& protocolVersion, const Value& id) const {
    return call(id, "initialize",
                {{"protocolVersion", protocolVersion},
                 {"capabilities", Value::object()},
                 {"clientInfo", {{"name", "Test Client"}, {"version", "0.9"}}}});
}

// Matches by id alone and searches from the first text received, so an id used twice gives the
// earlier message; use a fresh id for each request. `seen` carries over between rounds, so each
// text is parsed once: with 3 texts read, the next wait is for a 4th.
std::optional<Value> TestClient::waitForAnswer(const Value& id) const {
    std::optional<Value> found;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (std::size_t seen = 0;;) {
        const auto texts = sink_->texts();
        for (; seen < texts.size(); ++seen) {
            const auto message = Value::parse(texts[seen]);
            if (message.is_object() && message.contains("id") && message["id"] == id) {
                return message;
            }
        }
        // The clock is checked as well, since a stream of unrelated messages would let each
        // waitForTexts() succeed and the loop go on.
        if (std::chrono::steady_clock::now() >= deadline || !sink_->waitForTexts(seen + 1)) {
            return std::nullopt;
        }
    }
}

std::vector<Value> TestClient::messages() const {
    std::vector<Value> parsed;
    for (const auto& text : sink_->texts()) {
        parsed.push_back(Value::parse(text));
    }
    return parsed;
}

std::vector<Value> TestClient::answersTo(const Value& id) const {
    std::vector<Value> answers;
    for (const auto& message : messages()) {
        if (message.is_object() && message.contains("id") && message["id"] == id) {
            answers.push_back(message);
        }
    }
    return answers;
}

// With count 2, the first caller raises arrived_ to 1 and sleeps; the second raises it to 2, and
// both return true. Arrivals are never taken back, so later callers with the same count pass at
// once, and open() releases everyone.
bool Gate::arriveAndWait(int count) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(lock, kDeadline, [&] { return arrived_ >= count || open_; });
}

void Gate::arrive() {
    {
        std::lock_guard lock(mutex_);
        ++arrived_;
    }
    changed_.notify_all();
}

bool Gate::waitForArrivals(int count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return arrived_ >= count; });
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool Gate::waitUntilOpen() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return open_; });
}

void ManualExecutor::execute(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

std::size_t ManualExecutor::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void ManualExecutor::runAll() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs with the mutex released, so the work may call execute() itself; the loop then finds
        // the new item.
        work();
    }
}

void ManualExecutor::dropAll() {
    // Declared outside the lock's scope so the work is destroyed after the mutex is released; a
    // captured object's destructor may then use this executor.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
}

int errorCode(const Value& message) {
    if (!message.is_object() || !message.contains("error")) {
        return 0;
    }
    return message["error"].value("code", 0);
}

} // namespace quorvel::mcp::testing
