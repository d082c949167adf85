#pragma once

#include "TovCore/Notes/BriefingSourceSegment.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tov {

enum class ResolvedOutputLanguage;

// The notes source: a meeting's transcript, untranscribed spans and recording gaps as one
// time-ordered list of segments, rendered as blocks that each begin with a header line
// "===SEG N (MM:SS-MM:SS)===". Pure functions.
namespace BriefingSource {

struct TranscriptEntry {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::optional<QString> speaker;
  QString text;
};

// A span whose audio failed to transcribe.
struct MissingRange {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
};

// A recording gap or manual pause at `atMs`.
struct InterruptionEntry {
  std::int64_t atMs = 0;
  double durationSeconds = 0;
  QString reasonText;
};

// Speech entries are trimmed and dropped when empty. The list is ordered by start; at the
// same start a gap comes first, then speech, then a missing span, otherwise input order.
// Segments are numbered from 0 in that order.
[[nodiscard]] QList<BriefingSourceSegment> build(const QList<TranscriptEntry>& transcript,
                                                 const QList<MissingRange>& missing,
                                                 const QList<InterruptionEntry>& interruptions = {});

// One segment's block, without a trailing line feed.
[[nodiscard]] QString format(const BriefingSourceSegment& segment,
                             ResolvedOutputLanguage language);
// The blocks of all segments joined by a blank line; empty for no segments.
[[nodiscard]] QString join(const QList<BriefingSourceSegment>& segments,
                           ResolvedOutputLanguage language);

// stableHash (Support/StableHash.h) of the segments rendered in zhHans, so a job or part
// hash does not depend on the output language. Not the hash of some given text: use
// stableHash for that.
[[nodiscard]] QString sourceHash(const QList<BriefingSourceSegment>& segments);

// The speaker as a header shows it: in english "我" reads "Me" and "对方" reads "Others".
[[nodiscard]] QString speakerLabel(const QString& speaker, ResolvedOutputLanguage language);

} // namespace BriefingSource

} // namespace tov
