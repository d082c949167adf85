#pragma once

#include <QList>

namespace tov {

struct MeetingSnapshot;
struct OutlineSegment;

// A meeting's transcript as the outline works on it: its segments and a gap marker for
// every pause or interruption of the recording. Pure.
namespace OutlineSourceLoader {

// The markers ("interruption-" and the mark's id, at its offset, with the Chinese gap
// text) and the segments, sorted stably by start: a marker comes before a segment that
// starts at the same millisecond. Without marks the segments in the snapshot's order.
[[nodiscard]] QList<OutlineSegment> segments(const MeetingSnapshot& snapshot);

} // namespace OutlineSourceLoader

} // namespace tov
