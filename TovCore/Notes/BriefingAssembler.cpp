/*
 * Turns the Markdown bodies written for the parts of a job into one briefing, and reads summaries
 * and callouts out of such text. assemble() sends every body through normalizePartBody(), which
 * strips the part markers and window headings and, when there are several bodies, also titles, an
 * opening summary callout and heading numbers. plainSummaryLine() needs the text as it was before
 * stripMarkers(), which takes out the marker lines it looks for. No state is kept between calls
 * apart from the compiled patterns.
 */
#include "TovCore/Notes/BriefingAssembler.h"

#include "TovCore/Notes/BriefingFenceGuard.h"
#include "TovCore/Support/Text.h"

#include <algorithm>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

using text::trimmedBlanks;

const QRegularExpression& manyLineFeeds() {
  static const QRegularExpression pattern = text::regex(u"\\n{3,}"_s);
  return pattern;
}

// "colloquay-part-summary" on a line of its own, optionally quoted, optionally with a colon
// and the summary after it.
const QRegularExpression& summaryMarkerLine() {
  // Anchored at both ends, so a sentence that merely mentions the marker is not taken for one.
  static const QRegularExpression pattern =
      text::regex(u"\\A(?:\\s*>?\\s*colloquay-part-summary(?:\\s*:.*)?\\s*)\\z"_s,
                  QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// The text of a quoted line without its quote sign; trimmed of spaces and tabs.
QString quotedText(const QString& line) {
  // Only the outermost sign goes: "> > a" leaves "> a".
  static const QRegularExpression quoteSign = text::regex(u"^>\\s?"_s);
  QString rest = trimmedBlanks(line);
  rest.remove(quoteSign);
  return trimmedBlanks(rest);
}

QString dropLinesMatching(const QString& input, const QRegularExpression& pattern) {
  QStringList kept;
  for (const QString& line : input.split(u'\n')) {
    if (!pattern.match(line).hasMatch())
      kept << line;
  }
  return kept.join(u'\n');
}

// Headings a model writes for the job's internal windows ("## 第2部分：预算",
// "### Part 3/5 · Risks", "## Time Window 4"); the reader never sees those windows.
QString dropInternalDivisionHeadings(const QString& input) {
  // A title counts only after a separator: "## Part 3 - Risks" goes, while "## Part 3 Risks" stays
  // as a heading of the text.
  static const QRegularExpression heading = text::regex(
      u"\\A(?:\\s*#{1,6}\\s*(?i:(?:第\\s*\\d+\\s*(?:\\/\\s*\\d+\\s*)?(?:部分|分部|时段)|(?:内部)?(?:时间窗口|转写窗口|分段)\\s*\\d+|(?:Part|Time[ \\t]+Window|Window|Segment)[ \\t]+\\d+(?:[ \\t]*\\/[ \\t]*\\d+)?))(?:\\s*[·:：—-]\\s*.*)?\\s*)\\z"_s);
  return dropLinesMatching(input, heading);
}

QString dropTitleLines(const QString& input) {
  // Takes a single # followed by space, so headings of level 2 and deeper stay.
  static const QRegularExpression title = text::regex(u"^\\s*#\\s+\\S"_s);
  return dropLinesMatching(input, title);
}

// Horizontal rules go, and level-2 and level-3 headings lose their numbers ("## 一、背景"
// becomes "## 背景"), since parts numbered on their own would clash once joined.
QString tidyHeadings(const QString& input) {
  static const QRegularExpression rule = text::regex(u"\\A(?:\\s*---\\s*)\\z"_s);
  // The number must be followed by a separator, so "## 2024 预算" keeps its year.
  static const QRegularExpression numbering =
      text::regex(u"^(\\s*#{2,3}\\s+)(?:[一二三四五六七八九十百]+|\\d+)[、.．]\\s*"_s);
  QStringList lines = input.split(u'\n');
  for (QString& line : lines) {
    // A rule leaves an empty line behind, so the paragraphs around it do not run together.
    if (rule.match(line).hasMatch())
      line.clear();
    else
      line.replace(numbering, u"\\1"_s);
  }
  return lines.join(u'\n');
}

} // namespace

QString BriefingAssembler::dropModeTip(const QString& input) {
  // The tip goes with up to two line feeds before it and the quoted lines directly below it.
  static const QRegularExpression modeTip =
      text::regex(u"\\n{0,2}> \\[!tip\\] 模式建议(?:\\r?\\n>.*)*"_s);
  QString result = input;
  result.remove(modeTip);
  result.replace(manyLineFeeds(), u"\n\n"_s);
  return text::trimmed(result);
}

QString BriefingAssembler::stripMarkers(const QString& input) {
  static const QRegularExpression bodyMarker =
      text::regex(u"<!--\\s*colloquay-part-(?:body-start|body-end)\\s*-->"_s,
                  QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression summaryComment =
      text::regex(u"<!--\\s*colloquay-part-summary\\s*:.*?-->"_s,
                  QRegularExpression::CaseInsensitiveOption |
                      QRegularExpression::DotMatchesEverythingOption);

  QStringList kept;
  // Set by a marker line and cleared by the first line that is not quoted, even a blank one, so a
  // quote further down survives.
  bool inSummary = false;
  for (const QString& line : input.split(u'\n')) {
    if (summaryMarkerLine().match(line).hasMatch()) {
      inSummary = true;
    } else if (inSummary && trimmedBlanks(line).startsWith(u'>')) {
      // the summary continued on a quoted line
    } else {
      kept << line;
      inSummary = false;
    }
  }
  QString result = kept.join(u'\n');
  // Comments are removed from the joined text, since a summary comment may span several lines.
  result.remove(bodyMarker);
  result.remove(summaryComment);
  return result;
}

QString BriefingAssembler::plainSummaryLine(const QString& input) {
  static const QRegularExpression markerHead =
      text::regex(u"^\\s*>?\\s*colloquay-part-summary\\s*:?\\s*"_s,
                  QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression heading = text::regex(u"^\\s*#{1,6}\\s+"_s);

  const QStringList lines = input.split(u'\n');
  qsizetype marker = 0;
  while (marker < lines.size() && !summaryMarkerLine().match(lines[marker]).hasMatch())
    ++marker;
  if (marker >= lines.size())
    return {};
  // Text on the marker's own line wins, and the lines below are then not read: ">
  // colloquay-part-summary: 预算" gives "预算".
  QString sameLine = lines[marker];
  sameLine.remove(markerHead);
  sameLine = trimmedBlanks(sameLine);
  if (!sameLine.isEmpty())
    return sameLine;

  // After a bare marker the summary is the quoted lines below, blank lines skipped, joined with
  // spaces.
  QStringList pieces;
  for (qsizetype i = marker + 1; i < lines.size(); ++i) {
    if (heading.match(lines[i]).hasMatch())
      break;
    const QString trimmed = trimmedBlanks(lines[i]);
    if (trimmed.isEmpty())
      continue;
    if (!trimmed.startsWith(u'>'))
      break;
    const QString piece = quotedText(trimmed);
    if (!piece.isEmpty())
      pieces << piece;
  }
  return pieces.join(u' ');
}

std::optional<BriefingAssembler::Callout> BriefingAssembler::findCallout(const QString& input,
                                                                        const QStringList& kinds) {
  const QStringList lines = input.split(u'\n');
  for (qsizetype head = 0; head < lines.size(); ++head) {
    const QString lowered = trimmedBlanks(lines[head]).toLower();
    if (!lowered.startsWith(u'>'))
      continue;
    // Only the line is lowered, so the kinds must be passed in lower case.
    const bool named = std::any_of(kinds.cbegin(), kinds.cend(), [&](const QString& kind) {
      return lowered.contains(u"[!"_s + kind + u']');
    });
    if (!named)
      continue;

    qsizetype end = head + 1;
    while (end < lines.size() && trimmedBlanks(lines[end]).startsWith(u'>'))
      ++end;
    QStringList content;
    for (qsizetype i = head + 1; i < end; ++i) {
      const QString piece = quotedText(lines[i]);
      if (!piece.isEmpty())
        content << piece;
    }
    // The block keeps its lines exactly as they stand in the input, so that normalizePartBody()
    // can find it there again and cut it out.
    return Callout{lines.mid(head, end - head).join(u'\n'), content.join(u' ')};
  }
  return std::nullopt;
}

QString BriefingAssembler::normalizePartBody(const QString& input, bool fragmentMode) {
  QString result = stripMarkers(text::trimmed(input));
  result = text::trimmed(
      BriefingFenceGuard::transformOutsideMermaid(result, dropInternalDivisionHeadings));
  if (!fragmentMode)
    return result;

  // Titles go before the callout is looked for, since its distance from the start decides whether
  // it opens the part.
  result = text::trimmed(BriefingFenceGuard::transformOutsideMermaid(result, dropTitleLines));
  // A summary callout opening a part repeats the summary the envelope already carries.
  if (const auto callout = findCallout(result, {u"abstract"_s, u"summary"_s})) {
    const qsizetype at = result.indexOf(callout->block);
    // Up to seven characters may come first: "摘要" and two line feeds make four, so the callout
    // below them goes, while one after a full paragraph stays.
    if (at >= 0 && text::graphemeCount(QStringView(result).left(at)) <= 7) {
      result.remove(at, callout->block.size());
      result = text::trimmed(result);
    }
  }
  result = BriefingFenceGuard::transformOutsideMermaid(result, tidyHeadings);
  // Must follow tidyHeadings(): a cleared rule between two blank lines leaves four line feeds in a
  // row, which become two here.
  result.replace(manyLineFeeds(), u"\n\n"_s);
  return text::trimmed(result);
}

QString BriefingAssembler::assemble(const QList<QString>& bodies) {
  // Counts the bodies as given, so a part that turns out empty still puts the others in fragment
  // mode.
  const bool fragmentMode = bodies.size() > 1;
  QStringList kept;
  for (const QString& body : bodies) {
    const QString normalized = normalizePartBody(body, fragmentMode);
    if (!normalized.isEmpty())
      kept << normalized;
  }
  return kept.join(u"\n\n"_s);
}

} // namespace tov
