#pragma once

#include "Platform/Scripting/ScriptRunner.h"
#include "QuorvelApp/Mail/MailAdapter.h"
#include "QuorvelApp/Mail/MailApplication.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// Reads mail by running scripts against the Mail application. Every operation builds one script, and on the
/// main queue makes sure Mail runs (starting it hidden), runs the script and parses the reply; the calling
/// thread blocks until that is done, so it must not be the main queue's own thread. When Mail turns out not
/// to be running (-600, -609) it is started and the script runs once more. Scripting errors become
/// `MailAccessError`. Nothing in Mail is changed.
class AppleScriptMailAdapter final : public MailAdapter {
public:
    AppleScriptMailAdapter(MainQueue& mainQueue, std::shared_ptr<platform::ScriptRunner> runner,
                           std::shared_ptr<MailApplication> application);

    /// What the platform object behind it says of this system.
    std::optional<std::string> unreachable() const override;
    std::vector<MailboxSummary> mailboxes() override;
    std::vector<MailHeader> headers(const std::string& mailbox, const MailAccountScope& account) override;
    std::unordered_map<std::string, std::string> bodies(const std::string& mailbox,
                                                        const MailAccountScope& account) override;
    MailMessage message(const std::string& id, const std::string& mailbox,
                        const MailAccountScope& account) override;

    /// A value as a script text literal: backslashes doubled, double quotes escaped, wrapped in double
    /// quotes.
    static std::string quoted(std::string_view value);

private:
    using Parse = std::function<void(const platform::ScriptDescriptor&)>;
    /// Runs `script` on the main queue with launch, retry and error mapping; `parse` reads the reply there.
    void run(const std::string& script, const Parse& parse);
    void runOnMain(const std::string& script, const Parse& parse);

    MainQueue& mainQueue_;
    std::shared_ptr<platform::ScriptRunner> runner_;
    std::shared_ptr<MailApplication> application_;
};

} // namespace quorvel
