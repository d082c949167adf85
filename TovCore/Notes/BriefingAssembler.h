#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tov {

// Prepares the bodies of a notes job's parts and joins them into one note. Pure functions;
// the patterns cover Chinese and English wording together.
//
// The marker contract of a part reply: the body lies between
// "<!-- colloquay-part-body-start -->" and "<!-- colloquay-part-body-end -->", the summary in
// "<!-- colloquay-part-summary: … -->" (or on a line "colloquay-part-summary: …", optionally
// quoted, possibly continued on quoted lines). Markers are matched in any letter case.
namespace BriefingAssembler {

// A callout found in a text: its lines as they stand, and the text of the lines after its
// head joined by one space.
struct Callout {
  QString block;
  QString content;

  friend bool operator==(const Callout&, const Callout&) = default;
};

// Without the mode-suggestion tip callout ("> [!tip] 模式建议" and its quoted lines), at most
// one blank line in a row, trimmed.
[[nodiscard]] QString dropModeTip(const QString& text);

// Without the marker comments and summary marker lines (with the quoted lines continuing
// them). Not trimmed.
[[nodiscard]] QString stripMarkers(const QString& text);

// The summary written on a plain or quoted marker line, or on the quoted lines after an
// empty one; empty when there is none.
[[nodiscard]] QString plainSummaryLine(const QString& text);

// The first callout whose head names one of `kinds` (lower case, e.g. "abstract"), running
// to the first line that is not quoted.
[[nodiscard]] std::optional<Callout> findCallout(const QString& text, const QStringList& kinds);

// One part's body made ready to store or join: markers and internal-division headings
// ("## 第2部分：预算", "### Part 3/5 · Risks") removed. With `fragmentMode` (the body is one
// part of several) also level-1 titles, a leading summary callout, "---" rules and the
// numbering of level-2 and level-3 headings go. Mermaid diagrams are never touched.
[[nodiscard]] QString normalizePartBody(const QString& text, bool fragmentMode);

// The bodies normalised (as fragments when there are several), empty ones left out, joined
// by one blank line.
[[nodiscard]] QString assemble(const QList<QString>& bodies);

} // namespace BriefingAssembler

} // namespace tov
