/*
 * Runs one set of replacement rules over a meeting's note, segments and outline, and collects the
 * changed texts with their hit counts; nothing is stored here. The overload that takes raw rules
 * compiles them and hands over to the one that takes a RuleSet, which does the work. Each text
 * goes through RuleSet::apply on its own, and the counts decide what enters the plan.
 */
#include "TovCore/Knowledge/SyncPlanner.h"

namespace tov {

void to_json(json::Json& j, const SegmentText& segment) {
  j = json::Json{{"id", segment.id}, {"text", segment.text}};
}

void to_json(json::OrderedJson& j, const SegmentText& segment) {
  j = json::OrderedJson{{"id", segment.id}, {"text", segment.text}};
}

void from_json(const json::Json& j, SegmentText& segment) {
  segment.id = json::requiredField<QString>(j, "id");
  segment.text = json::requiredField<QString>(j, "text");
}

namespace SyncPlanner {

MeetingSyncPlan plan(const SyncTexts& texts, const QList<ReplacementRule>& rules,
                     const QStringList& protectedTerms) {
  return plan(texts, TextReplacer::RuleSet(rules, protectedTerms));
}

MeetingSyncPlan plan(const SyncTexts& texts, const TextReplacer::RuleSet& rules) {
  MeetingSyncPlan result;
  result.meetingID = texts.meetingID;

  if (texts.noteBody) {
    ReplacementResult note = rules.apply(*texts.noteBody);
    result.noteHits = note.count;
    if (note.count > 0)
      result.newNoteBody = std::move(note.text);
  }

  for (const SegmentText& segment : texts.segments) {
    ReplacementResult replaced = rules.apply(segment.text);
    if (replaced.count == 0)
      continue;
    result.segmentHits += replaced.count;
    result.segmentChanges.append({segment.id, std::move(replaced.text)});
  }

  // Built in full before it is known whether anything changes, because a new outline holds either
  // all nodes or none; without a hit it is dropped at the end.
  QList<OutlineNode> outline;
  outline.reserve(texts.outline.size());
  for (const OutlineNode& node : texts.outline) {
    // A copy keeps every field the rules do not touch, the anchor among them.
    OutlineNode rebuilt = node;
    ReplacementResult title = rules.apply(node.title);
    // Titles and points share one counter: a hit in a title and one in each of two points give 3.
    result.outlineHits += title.count;
    rebuilt.title = std::move(title.text);
    for (QString& point : rebuilt.children) {
      ReplacementResult replaced = rules.apply(point);
      result.outlineHits += replaced.count;
      point = std::move(replaced.text);
    }
    outline.append(std::move(rebuilt));
  }
  if (result.outlineHits > 0)
    result.newOutline = std::move(outline);
  return result;
}

} // namespace SyncPlanner
} // namespace tov
