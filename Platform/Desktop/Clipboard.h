#pragma once

#include <optional>
#include <string>

namespace quorvel::platform {

/// The system clipboard. Main thread only.
class Clipboard {
public:
    /// A secret (the endpoint token, a configuration that carries it) is marked for clipboard managers, which
    /// then keep no history of it.
    enum class Content { plain, secret };

    virtual ~Clipboard() = default;
    virtual void copy(const std::string& text, Content content) = 0;
    /// The clipboard's text; nothing when it holds none.
    virtual std::optional<std::string> text() const = 0;

    /// The MIME type and value that mark a secret copy for clipboard managers.
    static constexpr const char* secretHintType = "x-kde-passwordManagerHint";
    static constexpr const char* secretHintValue = "secret";
};

} // namespace quorvel::platform
