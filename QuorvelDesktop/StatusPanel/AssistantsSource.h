#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// What the status panel reads and asks of the assistants model: the assistants found on this computer, the
/// ones Quorvel was set up in, and setting up or opening one. Main thread only.
class AssistantsSource {
public:
    virtual ~AssistantsSource() = default;

    /// The assistants found on this computer, in any order.
    virtual std::vector<Assistant> installed() const = 0;
    /// The assistants Quorvel was set up in (a configuration only copied does not count).
    virtual std::vector<Assistant> setUp() const = 0;
    /// Whether the assistant has an application to open.
    virtual bool canOpen(Assistant assistant) const = 0;
    /// Detects the installed assistants and reloads their setup marks again.
    virtual void refresh() = 0;
    /// Starts setting Quorvel up in the assistant; returns at once. The outcome arrives later (the observers
    /// are told), and `setupSummary` gives it from then on.
    virtual void setUp(Assistant assistant) = 0;
    /// Opens the assistant's application, or its download page when it is not installed.
    virtual void open(Assistant assistant) = 0;
    /// The sentence that tells how the assistant's last setup went; nothing before any setup.
    virtual std::optional<std::string> setupSummary(Assistant assistant) const = 0;
    /// `changed` is called on the main thread whenever the model changed from elsewhere.
    virtual void subscribe(std::function<void()> changed) = 0;
};

/// An assistants model with nothing in it: none installed, none set up.
class EmptyAssistantsSource final : public AssistantsSource {
public:
    std::vector<Assistant> installed() const override { return {}; }
    std::vector<Assistant> setUp() const override { return {}; }
    bool canOpen(Assistant) const override { return false; }
    void refresh() override {}
    void setUp(Assistant) override {}
    void open(Assistant) override {}
    std::optional<std::string> setupSummary(Assistant) const override { return std::nullopt; }
    void subscribe(std::function<void()>) override {}
};

} // namespace quorvel
