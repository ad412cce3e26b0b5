#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::mcp {

/// The header names the transport reads and writes.
namespace HttpHeaderName {

inline constexpr const char* accept = "Accept";
inline constexpr const char* allow = "Allow";
inline constexpr const char* cacheControl = "Cache-Control";
inline constexpr const char* contentType = "Content-Type";
inline constexpr const char* host = "Host";
inline constexpr const char* origin = "Origin";
inline constexpr const char* protocolVersion = "MCP-Protocol-Version";
inline constexpr const char* sessionId = "MCP-Session-Id";

} // namespace HttpHeaderName

/// The header fields of one HTTP message, in arrival order. Names keep their case as given and are
/// compared without regard to ASCII case.
class HttpHeaders {
public:
    struct Field {
        std::string name;
        std::string value;

        bool operator==(const Field&) const = default;
    };

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    /// Appends a field, keeping any of the same name.
    void add(std::string name, std::string value);
    /// Replaces every field of that name with one.
    void set(std::string name, std::string value);
    void remove(std::string_view name);

    /// The value of `name`; a name given more than once yields its values joined by ", ", the list form
    /// of a repeated field. A header meant to appear once therefore matches no expected value when
    /// repeated.
    std::optional<std::string> get(std::string_view name) const;
    bool contains(std::string_view name) const;
    const std::vector<Field>& fields() const { return fields_; }

    bool operator==(const HttpHeaders&) const = default;

    /// Whether two header names are equal without regard to ASCII case.
    static bool sameName(std::string_view left, std::string_view right);

private:
    std::vector<Field> fields_;
};

} // namespace quorvel::mcp
