#pragma once

#include <QString>

#include <chrono>

class QDateTime;
class QLocale;

namespace tov {

struct MeetingRecord;
enum class MeetingStatus;

// The texts of a meeting's row in the sidebar and its page header. Main thread (they read
// the current locale and time zone).
namespace MeetingRowText {

// A meeting's or an imported file's length rounded to the nearest second (halves away
// from zero; 59.5 s reads "01:00"): "mm:ss" below one hour, "h:mm:ss" from one hour on. A
// negative length (the clock was set back during the meeting), or one that is not finite,
// reads "00:00". Apart from the transcript clock (ClockText), which truncates.
[[nodiscard]] QString formatDuration(std::chrono::duration<double> length);
// "录音中", "转写收尾中", "已完成", "已中断".
[[nodiscard]] QString statusLabel(MeetingStatus status);
// `instant` in local time as the locale's abbreviated date and its short time, in hours and
// minutes even where the locale's short time has seconds (as the C locale's does).
[[nodiscard]] QString shortDateTime(const QDateTime& instant, const QLocale& locale);
// The local start as abbreviated date and short time (shortDateTime), then " · " and the length when the
// meeting has ended.
[[nodiscard]] QString timeSummary(const MeetingRecord& meeting);
// timeSummary, " · ", statusLabel.
[[nodiscard]] QString caption(const MeetingRecord& meeting);

} // namespace MeetingRowText
} // namespace tov
