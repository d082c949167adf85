#include "TovCore/Notes/GroundingAssessment.h"

#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/Text.h"

#include <QSet>

namespace tov {

namespace {

bool isIgnoredUnit(QChar unit) {
  static const QString ignored = GroundingAssessment::ignoredCharacters();
  return text::isInTrimSet(unit.unicode(), text::TrimSet::whitespaceAndNewlines) ||
         ignored.contains(unit);
}

// Every ignored character, white space and line break is a single BMP scalar, and none of
// them joins a neighbour into one character except CR LF.
bool isIgnoredCharacter(QStringView character) {
  return (character.size() == 1 && isIgnoredUnit(character.front())) || character == u"\r\n";
}

bool isStructuralLine(QStringView line) {
  const QString trimmedLine = text::trimmed(line, text::TrimSet::whitespace);
  // Upper-casing maps character by character, so the opening characters decide.
  const QString upper = trimmedLine.left(8).toUpper();
  if (upper.startsWith(u"===SEG") || upper.startsWith(u"TIME:") || upper.startsWith(u"TIME :"))
    return true;
  // Marker paragraphs of the notes source (untranscribed span, recording gap or pause, empty
  // segment) are fixed wording plus clock times and durations: nothing the notes must keep.
  return trimmedLine.startsWith(u"_[") && trimmedLine.endsWith(u"]_");
}

QString contentLines(QStringView transcript) {
  QStringList kept;
  for (const QStringView line : transcript.split(u'\n'))
    if (!isStructuralLine(line))
      kept.append(line.toString());
  return kept.join(u'\n');
}

// Walks the candidates in the order the check defines (identifiers, numbers, quoted terms)
// and keeps the distinct ones; stops as soon as the list is full.
class AnchorCollector {
public:
  bool isFull() const { return m_anchors.size() >= GroundingAssessment::maximumAnchors; }

  void offer(QStringView candidate) {
    // The same text normalizes the same way: it was kept or rejected before.
    const QString written = candidate.toString();
    if (m_offered.contains(written))
      return;
    m_offered.insert(written);
    const QString normalized = GroundingAssessment::normalize(candidate);
    if (text::graphemeCount(normalized) < 2 || m_seen.contains(normalized))
      return;
    static const QRegularExpression segmentLabel = text::regex(QStringLiteral("\\Aseg\\d*\\z"));
    if (segmentLabel.match(normalized).hasMatch())
      return;
    m_seen.insert(normalized);
    m_anchors.append(text::trimmed(candidate));
  }

  // Offers every match (or its first group) of `pattern` until the list is full.
  void offerMatches(const QRegularExpression& pattern, const QString& subject, int group) {
    auto it = pattern.globalMatch(subject);
    while (!isFull() && it.hasNext())
      offer(it.next().capturedView(group));
  }

  QStringList take() { return std::move(m_anchors); }

private:
  QStringList m_anchors;
  QSet<QString> m_seen;     // normalized forms of kept anchors
  QSet<QString> m_offered;  // candidates as written
};

} // namespace

QString GroundingAssessment::ignoredCharacters() {
  return QStringLiteral("`*_~，。！？、；：,.!?;:'\"“”‘’（）()[]【】<>《》");
}

QString GroundingAssessment::normalize(QStringView input) {
  const QString lower = input.toString().toLower();
  const QList<qsizetype> bounds = text::graphemeBoundaries(lower);
  QString result;
  result.reserve(lower.size());
  for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
    const QStringView character = QStringView(lower).sliced(bounds[i], bounds[i + 1] - bounds[i]);
    if (!isIgnoredCharacter(character))
      result.append(character);
  }
  return result;
}

QStringList GroundingAssessment::anchorsOf(QStringView transcript) {
  const QString content = contentLines(transcript);
  if (text::trimmed(content).isEmpty())
    return {};

  static const QRegularExpression identifiers =
      text::regex(QStringLiteral("\\b[A-Za-z][A-Za-z0-9._\\/+:-]{2,40}\\b"));
  static const QRegularExpression numbers = text::regex(
      QStringLiteral("(?:\\d+(?:\\.\\d+)?\\s*(?:%|％|万|亿|元|人|个|次|天|周|月|年|分钟|小时|GB|MB|K|M)"
                     "|\\b\\d{2,}(?:\\.\\d+)?\\b)"),
      QRegularExpression::CaseInsensitiveOption);
  // A run of 2 to 28 characters between an opening and a closing quotation mark, on one
  // line and without a closing mark inside.
  static const QRegularExpression quoted = text::regex(
      QStringLiteral("[“「『\"]((?:(?![”」』\"]|\\r?\\n)\\X){2,28})[”」』\"]"));

  AnchorCollector collector;
  collector.offerMatches(identifiers, content, 0);
  collector.offerMatches(numbers, content, 0);
  collector.offerMatches(quoted, content, 1);
  return collector.take();
}

QStringList GroundingAssessment::anchorsOf(const QList<BriefingSourceSegment>& segments) {
  return anchorsOf(BriefingSource::join(segments, ResolvedOutputLanguage::zhHans));
}

GroundingAssessment GroundingAssessment::assess(QStringView source, QStringView output) {
  GroundingAssessment result;
  result.anchors = anchorsOf(source);
  const QString normalizedOutput = normalize(output);
  for (const QString& anchor : std::as_const(result.anchors))
    if (!normalizedOutput.contains(normalize(anchor)))
      result.missingAnchors.append(anchor);
  const qsizetype count = result.anchors.size();
  result.matchedAnchors = count - result.missingAnchors.size();
  result.ratio = count == 0 ? 1.0 : static_cast<double>(result.matchedAnchors) / count;
  result.needsRepair = count >= 4 && result.ratio < 0.35;
  return result;
}

GroundingAssessment GroundingAssessment::assess(const QList<BriefingSourceSegment>& segments,
                                                QStringView output) {
  return assess(BriefingSource::join(segments, ResolvedOutputLanguage::zhHans), output);
}

} // namespace tov
