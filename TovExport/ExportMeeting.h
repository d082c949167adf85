#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// A meeting as the export shows it. Every text is already resolved; offsets count from the
// meeting's start and may be negative.
namespace tov {

// One top-level node of a meeting's outline.
struct ExportOutlineNode {
  QString title;
  std::optional<std::chrono::milliseconds> anchorMs;  // absent when the node has no anchor
  QStringList points;                                 // the child points' titles, in order

  friend bool operator==(const ExportOutlineNode&, const ExportOutlineNode&);
};

// One timed piece of the transcript.
struct ExportSegment {
  std::chrono::milliseconds startMs{0};
  std::optional<QString> speaker;  // absent when the segment has none
  QString text;

  friend bool operator==(const ExportSegment&, const ExportSegment&);
};

struct ExportMeeting {
  QString id;
  QString title;
  QDateTime startedAt;
  std::optional<QDateTime> endedAt;  // absent when no end is known: durations count as zero
  QDateTime createdAt;               // the sort key of meetings
  std::optional<QString> noteBody;   // Markdown of the current notes version
  std::optional<QString> noteLabel;  // one-line label of that version; absent with it
  QList<ExportOutlineNode> outline;  // top-level nodes in order
  QList<ExportSegment> segments;     // in the order the store gives them
  QStringList personIDs;             // linked library people, ascending
  bool hasAudio = false;             // audio is asked for and recordings remain to copy

  // The end (or the start, when no end is known) minus the start, in whole seconds
  // truncated toward zero; negative when the end lies before the start.
  [[nodiscard]] std::chrono::seconds length() const;

  friend bool operator==(const ExportMeeting&, const ExportMeeting&);
};

} // namespace tov
