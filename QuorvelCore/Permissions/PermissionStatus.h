#pragma once

namespace quorvel {

/// The state of one macOS privacy permission; `unknown` means the system gave no usable answer.
enum class PermissionStatus { granted, denied, notDetermined, unknown };

} // namespace quorvel
