#pragma once

#include "TovCore/Notes/BriefingPartPlan.h"
#include "TovCore/Notes/NoteForm.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tov {

enum class ResolvedOutputLanguage;

// Cuts a meeting's notes source into parts, one model call each, and writes the topic index
// every part prompt carries. All counts are characters (grapheme clusters). Pure functions.
namespace BriefingPlanner {

// The smallest window; smaller windows are raised to it.
inline constexpr std::int64_t minimumWindowChars = 4000;
// The smallest length splitAtBoundaries cuts at.
inline constexpr std::int64_t minimumSplitChars = 2000;

// The twelve characters after which a long text may be cut; "." only before white space.
[[nodiscard]] QStringList breakCharacters();

// One finished part, as the topic index reads it.
struct PartDigest {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  QString text;     // the part's Markdown
  QString summary;  // its one-line summary
};

// Speech characters per part before the language and model adjustments.
[[nodiscard]] std::int64_t sourceTargetChars(NoteForm form, DetailLevel detail);

// `preferred`, capped at 1.5 x a positive `ceiling` (output tokens), never capped below 4000.
[[nodiscard]] std::int64_t effectiveTargetChars(std::int64_t preferred,
                                                std::optional<std::int64_t> ceiling);

// Cuts a trimmed text into chunks of at most max(maxChars, 2000) characters, preferring a
// cut after a break character, a full stop before white space or a blank line in the last
// 38 % of each chunk. Chunks are trimmed; empty ones are left out.
[[nodiscard]] QStringList splitAtBoundaries(QStringView text, std::int64_t maxChars);

// Splits speech segments longer than 1.15 x the window (at least 4000) into timed pieces,
// drops empty speech, keeps missing spans and gaps, and renumbers from 0.
[[nodiscard]] QList<BriefingSourceSegment> expand(const QList<BriefingSourceSegment>& segments,
                                                  std::int64_t targetChars);

// Part plans over the expanded segments: ceil(total / window) parts of about equal speech,
// closed only at segment boundaries. Empty when no segment survives expansion.
[[nodiscard]] QList<BriefingPartPlan> plan(const QList<BriefingSourceSegment>& segments,
                                           std::int64_t targetChars);

// The first topic index: one line per plan with its time range and opening words.
[[nodiscard]] QString programmaticTopicMap(const QList<BriefingPartPlan>& plans,
                                           ResolvedOutputLanguage language);

// The topic index rebuilt from finished parts: their summaries and first headings.
[[nodiscard]] QString summaryTopicMap(const QList<PartDigest>& digests,
                                      ResolvedOutputLanguage language);

} // namespace BriefingPlanner

} // namespace tov
