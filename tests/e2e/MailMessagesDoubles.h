// Mail as its scripting shows it, played from accounts, mailboxes and messages held in the test.
#pragma once

#include "Platform/Scripting/ScriptRunner.h"
#include "QuorvelApp/Mail/MailApplication.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::e2e {

/// One message as Mail's scripting shows it; scalars in the text form the script runner gives them (dates
/// as ISO 8601, "missing value" for no value).
struct ScriptedMailMessage {
    std::string id;
    std::string sender;
    std::string subject;
    std::string content;
    std::string dateReceived;
    bool read = false;
    std::vector<std::string> to;

    bool operator==(const ScriptedMailMessage&) const = default;
};

struct ScriptedMailbox {
    std::string name;
    std::vector<ScriptedMailMessage> messages;
    std::vector<ScriptedMailbox> mailboxes;

    bool operator==(const ScriptedMailbox&) const = default;
};

struct ScriptedMailAccount {
    std::string name;
    std::vector<ScriptedMailbox> mailboxes;

    bool operator==(const ScriptedMailAccount&) const = default;
};

/// Mail's mailboxes: those of no account ("On My Mac") and the accounts', in Mail's order.
struct ScriptedMailContents {
    std::vector<ScriptedMailbox> localMailboxes;
    std::vector<ScriptedMailAccount> accounts;

    bool operator==(const ScriptedMailContents&) const = default;
};

/// Mail behind its scripting: recognises each of the mail adapter's scripts by its exact text (the names
/// and ids in it read back from their text literals) and answers it from `contents` as Mail would run it:
/// mailboxes found depth first, an account's mailboxes before those of no account when no account is
/// named. A script it does not recognise fails and is kept in `unrecognized()`. Safe from any thread.
class ScriptedMail final : public platform::ScriptRunner {
public:
    explicit ScriptedMail(ScriptedMailContents contents);

    platform::ScriptOutcome run(const std::string& source) override;

    /// The next scripts get these outcomes, in order, instead of Mail's answer.
    void interpose(std::vector<platform::ScriptOutcome> outcomes);
    /// Every script run, in order.
    std::vector<std::string> sources() const;
    std::vector<std::string> unrecognized() const;

    /// The text of the script that lists every mailbox.
    static const std::string& mailboxListScript();

private:
    platform::ScriptOutcome answer(const std::string& source) const;

    const ScriptedMailContents contents_;
    mutable std::mutex mutex_;
    std::deque<platform::ScriptOutcome> interposed_;
    std::vector<std::string> sources_;
    std::vector<std::string> unrecognized_;
};

/// Mail as an application: running or not; starting it counts and leaves it running.
class CountingMailApplication final : public MailApplication {
public:
    bool isRunning() override { return running; }
    void launchHidden() override {
        ++launches;
        running = true;
    }

    std::atomic<bool> running{true};
    std::atomic<int> launches{0};
};

} // namespace quorvel::e2e
