#pragma once

#include <QString>

namespace tov {

struct LibrarySearchHit;
struct MeetingSearchHit;
struct SearchHitPlace;
enum class LibrarySearchKind;

// The texts of the search results' rows. Main thread (locale lookups).
namespace SearchHitText {

// Before a meeting hit's snippet: none for a title, "纪要：", "大纲：", or "转写 mm:ss："
// with the segment's start.
[[nodiscard]] QString placeLabel(const SearchHitPlace& place);
// The project's display name, " · ", the start date (abbreviated, no time).
[[nodiscard]] QString meetingLine(const MeetingSearchHit& hit);
// The project's display name, and " · " with the subtitle when there is one; a card's
// stored type as its label (an unknown type as stored).
[[nodiscard]] QString libraryLine(const LibrarySearchHit& hit);
// "会议（N）", "待办（N）", "学习卡（N）", "人员（N）".
[[nodiscard]] QString meetingSectionTitle(qsizetype count);
[[nodiscard]] QString librarySectionTitle(LibrarySearchKind kind, qsizetype count);

// Rich text of `snippet` (escaped) with the first case-insensitive occurrence of `query` in
// bold and `emphasisColor` (a CSS colour); the rest as plain text. An empty query or none
// found: the escaped snippet alone. `prefix` (plain text, escaped) goes in front unmarked.
[[nodiscard]] QString highlightedSnippet(const QString& prefix, const QString& snippet,
                                         const QString& query, const QString& emphasisColor);

} // namespace SearchHitText
} // namespace tov
