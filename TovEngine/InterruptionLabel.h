#pragma once

#include <QString>

namespace tov {

enum class InterruptionReason;

// The user-visible label of why a recording stopped for a while, as gap markers name it in
// the notes and the outline sources.
[[nodiscard]] QString interruptionLabel(InterruptionReason reason);

} // namespace tov
