#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace tov {

struct BriefingSourceSegment;

// The anchor check of one written part: how many verifiable details of its transcript
// (numbers with units, quoted terms, Latin identifiers and words) the text still carries.
struct GroundingAssessment {
  QStringList anchors;         // as written in the transcript, at most maximumAnchors
  QStringList missingAnchors;  // the anchors the output lacks, in anchor order
  std::int64_t matchedAnchors = 0;
  double ratio = 1;  // matched / anchors; 1 without anchors
  bool needsRepair = false;

  static constexpr qsizetype maximumAnchors = 80;

  // The 35 characters that matching ignores besides white space.
  [[nodiscard]] static QString ignoredCharacters();

  // Lower-cased, without white space, line breaks and ignored characters.
  [[nodiscard]] static QString normalize(QStringView text);

  // Anchors of a rendered notes source (a static function cannot share the name of the
  // `anchors` field). Segment headers, "TIME:" lines and the italic
  // marker lines the source writes itself (missing spans, gaps, pauses, silent segments)
  // are skipped: their words and clock digits are boilerplate, not meeting content.
  [[nodiscard]] static QStringList anchorsOf(QStringView transcript);
  // The same for a list of source segments. The anchors come from speech text only, so
  // they do not depend on the language the segments are rendered in; the part check and
  // the repair request should both ground through this form.
  [[nodiscard]] static QStringList anchorsOf(const QList<BriefingSourceSegment>& segments);

  // Repair is asked when there are at least 4 anchors and fewer than 35 % of them occur in
  // the normalized output.
  [[nodiscard]] static GroundingAssessment assess(QStringView source, QStringView output);
  [[nodiscard]] static GroundingAssessment assess(const QList<BriefingSourceSegment>& segments,
                                                  QStringView output);

  friend bool operator==(const GroundingAssessment&, const GroundingAssessment&) = default;
};

} // namespace tov
