#pragma once

#include <QString>

class QDateTime;

#include <cstdint>

namespace tov {

// An offset into a meeting as the notes source, the outline and their prompts show it:
// "MM:SS" below one hour, "H:MM:SS" from one hour on; negative offsets read as 0.
[[nodiscard]] QString clockText(std::int64_t offsetMs);

// The running time of a recording: the whole seconds from `start` to `now` as "HH:MM:SS",
// hours not capped (100 hours and more take more digits); a span below one second, negative
// ones included, reads as zero.
[[nodiscard]] QString formatElapsed(const QDateTime& start, const QDateTime& now);

} // namespace tov
