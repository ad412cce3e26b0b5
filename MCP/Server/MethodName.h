// The names of the protocol methods and notifications the server knows.
#pragma once

namespace quorvel::mcp::MethodName {

inline constexpr const char* initialize = "initialize";
inline constexpr const char* ping = "ping";
inline constexpr const char* initialized = "notifications/initialized";
inline constexpr const char* cancelled = "notifications/cancelled";
inline constexpr const char* toolsList = "tools/list";
inline constexpr const char* toolsCall = "tools/call";

} // namespace quorvel::mcp::MethodName
