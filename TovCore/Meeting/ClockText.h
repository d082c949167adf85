#pragma once

#include <QString>

#include <cstdint>

namespace tov {

// An offset into a meeting as the notes source, the outline and their prompts show it:
// "MM:SS" below one hour, "H:MM:SS" from one hour on; negative offsets read as 0.
[[nodiscard]] QString clockText(std::int64_t offsetMs);

} // namespace tov
