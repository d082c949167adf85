/*
 * Provides the text building blocks of exported notes: YAML front matter values, wiki links,
 * one-line texts, times, and Markdown bodies fitted under a note's own title. Values for the front
 * matter pass through quoted() or inlineList() before frontMatter() joins them, while singleLine()
 * serves text in the body. The functions share no state and return new values, so they can be
 * called in any order.
 */
#include "TovExport/ExportMarkdown.h"

#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/Text.h"
#include "TovExport/ExportMeeting.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace tov::ExportPlanner {

namespace {

using text::isBlank;

bool isWhiteSpace(QChar c) {
  const char16_t unit = c.unicode();
  if (unit < 0x80)
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
  // Every White_Space character lies in the BMP, so surrogate halves never match.
  return text::isInTrimSet(unit, text::TrimSet::whitespaceAndNewlines);
}

// Characters a YAML reader refuses raw or reads as a line break inside a quoted scalar.
bool needsUnicodeEscape(char16_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029 ||
         unit == 0xFFFE || unit == 0xFFFF;
}

enum class Fence { none, backtick, tilde };

} // namespace

// Values go in raw and in list order, so callers must pass text that is already valid YAML, such
// as a result of quoted() or inlineList().
QString frontMatter(const QList<FrontMatterEntry>& entries) {
  QString block = QStringLiteral("---\n");
  for (const FrontMatterEntry& entry : entries)
    block += entry.key + QStringLiteral(": ") + entry.value + QLatin1Char('\n');
  block += QStringLiteral("---\n");
  return block;
}

QString quoted(QStringView text) {
  QString result;
  result.reserve(text.size() + 2);
  result += QLatin1Char('"');
  for (const QChar c : text) {
    switch (c.unicode()) {
    case u'\t':
      result += QStringLiteral("\\t");
      break;
    case u'\n':
      // A line feed becomes a space instead of an escape, so a text of several lines reads as one.
      result += QLatin1Char(' ');
      break;
    case u'\r':
      result += QStringLiteral("\\r");
      break;
    case u'"':
      result += QStringLiteral("\\\"");
      break;
    case u'\\':
      result += QStringLiteral("\\\\");
      break;
    default:
      if (needsUnicodeEscape(c.unicode()))
        result += QStringLiteral("\\u") +
                  QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper();
      else
        result += c;
    }
  }
  result += QLatin1Char('"');
  return result;
}

QString inlineList(const QStringList& items) {
  QString list = QStringLiteral("[");
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0)
      list += QStringLiteral(", ");
    list += quoted(items[i]);
  }
  list += QLatin1Char(']');
  return list;
}

QString wikiLink(QStringView fileName) {
  QString link = QStringLiteral("[[");
  link.append(fileName).append(QStringLiteral("]]"));
  return link;
}

// Keeps the order and the repeats of ids; an id without a name gives no link.
QStringList wikiLinks(const QStringList& ids, const QHash<QString, QString>& names) {
  QStringList links;
  for (const QString& id : ids) {
    const auto name = names.constFind(id);
    if (name != names.cend())
      links.append(wikiLink(*name));
  }
  return links;
}

QString singleLine(QStringView text) {
  QString line;
  line.reserve(text.size());
  const qsizetype size = text.size();
  for (qsizetype at = 0; at < size;) {
    while (at < size && isWhiteSpace(text[at]))
      ++at;
    const qsizetype start = at;
    while (at < size && !isWhiteSpace(text[at]))
      ++at;
    // Only trailing white space was left, so no separator is added for it.
    if (start == at)
      break;
    if (!line.isEmpty())
      line += QLatin1Char(' ');
    line.append(text.sliced(start, at - start));
  }
  return line;
}

QString clockText(std::chrono::milliseconds offset) {
  // The qualifier is needed: a plain clockText would find this function, which does not accept a
  // bare count.
  return tov::clockText(offset.count());
}

QString formatDuration(std::chrono::seconds duration) {
  // Negative durations count as zero. Hours don't wrap: 3725 seconds give "01:02:05", 360000 give
  // "100:00:00".
  const qint64 s = std::max<qint64>(duration.count(), 0);
  return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString demoteHeadings(QStringView markdown, QStringView title) {
  QList<QStringView> lines = markdown.split(QLatin1Char('\n'));

  // A first heading that repeats the title is removed along with the blank lines around it: under
  // the title "Plan", "# Plan\n\n## Goals" ends up as "### Goals". Without a match, leading blank
  // lines stay.
  const auto firstText =
      std::find_if(lines.cbegin(), lines.cend(), [](QStringView line) { return !isBlank(line); });
  if (firstText != lines.cend() && firstText->startsWith(QStringLiteral("# ")) &&
      text::canonicallyEqual(text::trimmedView(firstText->sliced(2)), text::trimmedView(title))) {
    lines.erase(firstText);
    while (!lines.isEmpty() && isBlank(lines.first()))
      lines.removeFirst();
  }

  QString result;
  result.reserve(markdown.size() + 16);
  Fence fence = Fence::none;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringView line = lines[i];
    if (i > 0)
      result += QLatin1Char('\n');
    const QStringView t = text::trimmedView(line);
    // Only the kind of marker that opened a fence closes it, so "~~~" inside a backtick fence is
    // content. An unclosed fence leaves all later lines unchanged.
    if (t.startsWith(QStringLiteral("```"))) {
      if (fence == Fence::none)
        fence = Fence::backtick;
      else if (fence == Fence::backtick)
        fence = Fence::none;
    } else if (t.startsWith(QStringLiteral("~~~"))) {
      if (fence == Fence::none)
        fence = Fence::tilde;
      else if (fence == Fence::tilde)
        fence = Fence::none;
    } else if (fence == Fence::none) {
      qsizetype level = 0;
      while (level < line.size() && line[level] == QLatin1Char('#'))
        ++level;
      // Level six stays, as Markdown has no level seven, and so does "#tag", which has no space
      // after the sign. The size check guards the read of line[level].
      if (level >= 1 && level <= 5 && level < line.size() && line[level] == QLatin1Char(' '))
        result += QLatin1Char('#');
    }
    result += line;
  }
  return result;
}

QList<ExportSegment> orderedSegments(const QList<ExportSegment>& segments) {
  // Sorting positions keeps equal offsets in list order without moving the segments.
  std::vector<qsizetype> positions(segments.size());
  std::iota(positions.begin(), positions.end(), 0);
  // Start offsets 200, 100, 100 give the positions 1, 2, 0.
  std::stable_sort(positions.begin(), positions.end(), [&segments](qsizetype a, qsizetype b) {
    return segments[a].startMs < segments[b].startMs;
  });
  QList<ExportSegment> ordered;
  ordered.reserve(segments.size());
  for (const qsizetype position : positions)
    ordered.append(segments[position]);
  return ordered;
}

} // namespace tov::ExportPlanner
