#pragma once

#include "TovCore/Support/Json.h"
#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Knowledge/TextReplacer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tov {

struct SegmentText {
  QString id;
  QString text;

  friend bool operator==(const SegmentText&, const SegmentText&) = default;
};

// JSON: {"id":…,"text":…}, both strings and both required.
void to_json(json::Json& j, const SegmentText& segment);
void to_json(json::OrderedJson& j, const SegmentText& segment);
void from_json(const json::Json& j, SegmentText& segment);

// The texts of one meeting that a rename or correction may touch.
struct SyncTexts {
  QString meetingID;
  std::optional<QString> noteBody;  // the current note's Markdown; absent without a note
  QList<SegmentText> segments;      // in time order
  QList<OutlineNode> outline;       // in order; empty without an outline

  friend bool operator==(const SyncTexts&, const SyncTexts&) = default;
};

// What a rename or correction would change in one meeting: only the texts that change.
struct MeetingSyncPlan {
  QString meetingID;
  std::optional<QString> newNoteBody;  // present only when the note had a replacement
  std::int64_t noteHits = 0;
  QList<SegmentText> segmentChanges;  // changed segments only, in input order
  std::int64_t segmentHits = 0;
  // Every node, changed or not, with its id and anchor kept; present only when a title or
  // point of the outline had a replacement.
  std::optional<QList<OutlineNode>> newOutline;
  std::int64_t outlineHits = 0;

  [[nodiscard]] std::int64_t totalHits() const { return noteHits + segmentHits + outlineHits; }

  friend bool operator==(const MeetingSyncPlan&, const MeetingSyncPlan&) = default;
};

// Previews and prepares renames and corrections of stored meetings. Each text is replaced
// on its own, so an occurrence never spans two segments, two nodes, or a title and a point.
// Pure; callable from any thread.
namespace SyncPlanner {

[[nodiscard]] MeetingSyncPlan plan(const SyncTexts& texts, const QList<ReplacementRule>& rules,
                                   const QStringList& protectedTerms);
// The same with the rules compiled once, for planning many meetings.
[[nodiscard]] MeetingSyncPlan plan(const SyncTexts& texts, const TextReplacer::RuleSet& rules);

} // namespace SyncPlanner
} // namespace tov
