#include "TovEngine/MarkdownBlocks.h"

#include "TovCore/Support/Text.h"

#include <QRegularExpression>

#include <vector>

namespace tov::MarkdownBlocks {

namespace {

// Each pattern matches a whole line (or its trimmed form) or nothing.
const QRegularExpression& headingPattern() {
  static const QRegularExpression pattern =
      text::regex(QRegularExpression::anchoredPattern(QStringLiteral(R"((#{1,6})\s+(.+))")));
  return pattern;
}

const QRegularExpression& rulePattern() {
  static const QRegularExpression pattern =
      text::regex(QRegularExpression::anchoredPattern(QStringLiteral(R"(([-*_])(\s*\1){2,})")));
  return pattern;
}

const QRegularExpression& listItemPattern() {
  static const QRegularExpression pattern = text::regex(QRegularExpression::anchoredPattern(
      QStringLiteral(R"((\s*)([-*+]|\d+[.)])\s+(?:\[([ xX])\]\s+)?(.*))")));
  return pattern;
}

const QRegularExpression& tableSeparatorPattern() {
  static const QRegularExpression pattern = text::regex(QRegularExpression::anchoredPattern(
      QStringLiteral(R"(\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?)")));
  return pattern;
}

const QRegularExpression& calloutHeaderPattern() {
  static const QRegularExpression pattern =
      text::regex(QRegularExpression::anchoredPattern(QStringLiteral(R"(\[!(\w+)\]\s*(.*))")));
  return pattern;
}

const QString& fence() {
  static const QString backticks = QStringLiteral("```");
  return backticks;
}

QStringView trimmedLine(QStringView line) {
  return text::trimmedView(line, text::TrimSet::whitespace);
}

// The lines of the text: "\r\n" is one break, a lone "\r" stays in its line, and a text
// ending with a line feed ends with an empty line.
std::vector<QStringView> splitLines(QStringView text) {
  std::vector<QStringView> lines;
  lines.reserve(static_cast<std::size_t>(text.count(u'\n')) + 1);
  qsizetype start = 0;
  while (true) {
    const qsizetype feed = text.indexOf(u'\n', start);
    if (feed < 0) {
      lines.push_back(text.sliced(start));
      return lines;
    }
    qsizetype end = feed;
    if (end > start && text[end - 1] == u'\r')
      --end;
    lines.push_back(text.sliced(start, end - start));
    start = feed + 1;
  }
}

// Whether a list marker can follow the line's indentation: the patterns are tried only on
// lines where they could match, which keeps paragraphs of plain text free of them.
bool mayBeListItem(QStringView line) {
  for (const QChar c : line) {
    if (c.isSpace())
      continue;
    // A surrogate may start a digit outside the Basic Multilingual Plane.
    return c == u'-' || c == u'*' || c == u'+' || c.isDigit() || c.isHighSurrogate();
  }
  return false;
}

// The line without its leading ">" and at most one white space after it (the pattern
// "^>\s?" removed once, written out: it runs on every quoted line).
QStringView withoutQuoteMarker(QStringView quoted) {
  QStringView rest = quoted.sliced(1);
  if (!rest.isEmpty() && rest.front().isSpace())
    rest = rest.sliced(1);
  return rest;
}

// A rule repeats its first character after nothing but white space, so list lines such as
// "- item" never reach the pattern.
bool mayBeRule(QStringView trimmed) {
  const QChar first = trimmed.front();
  if (first != u'-' && first != u'*' && first != u'_')
    return false;
  for (const QChar c : trimmed.sliced(1)) {
    if (!c.isSpace())
      return c == first;
  }
  return false;
}

QStringList cells(QStringView trimmedRow) {
  QStringView row = trimmedRow.sliced(1);  // the leading pipe
  if (row.endsWith(u'|'))
    row.chop(1);
  QStringList result;
  result.reserve(row.count(u'|') + 1);
  qsizetype start = 0;
  while (true) {
    const qsizetype pipe = row.indexOf(u'|', start);
    result.append(trimmedLine(row.sliced(start, (pipe < 0 ? row.size() : pipe) - start)).toString());
    if (pipe < 0)
      return result;
    start = pipe + 1;
  }
}

QString joined(const std::vector<QStringView>& lines, qsizetype from, qsizetype to) {
  qsizetype size = 0;
  for (qsizetype i = from; i < to; ++i)
    size += lines[i].size() + 1;
  QString text;
  text.reserve(size);
  for (qsizetype i = from; i < to; ++i) {
    if (i > from)
      text += u'\n';
    text += lines[i];
  }
  return text;
}

std::optional<std::int64_t> ordinalOf(QStringView marker) {
  const QStringView digits = marker.chopped(1);
  for (const QChar c : digits) {
    // Only ASCII digits read as a number; other decimal digits give no ordinal.
    if (c < u'0' || c > u'9')
      return std::nullopt;
  }
  bool ok = false;
  const std::int64_t value = digits.toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

MarkdownListItem listItem(const QRegularExpressionMatch& match) {
  MarkdownListItem item;
  const QStringView marker = match.capturedView(2);
  if (marker.front().isDigit() || marker.front().isHighSurrogate())
    item.ordinal = ordinalOf(marker);
  const QStringView indentation = match.capturedView(1);
  const qsizetype indent = indentation.isEmpty() ? 0 : text::graphemeCount(indentation);
  item.depth = static_cast<int>(std::min<qsizetype>(indent / 2, 2));
  const QStringView box = match.capturedView(3);
  if (!box.isEmpty())
    item.task = box != u" ";
  item.text = match.capturedView(4).toString();
  return item;
}

MarkdownBlock quoteBlock(const QList<QStringView>& quoted) {
  const QRegularExpressionMatch header = calloutHeaderPattern().match(quoted.front());
  if (header.hasMatch()) {
    MarkdownCallout callout;
    callout.kind = header.capturedView(1).toString().toLower();
    callout.title = header.capturedView(2).toString();
    for (qsizetype i = 1; i < quoted.size(); ++i) {
      if (!trimmedLine(quoted[i]).isEmpty())
        callout.body.append(quoted[i].toString());
    }
    return callout;
  }
  QString text;
  for (qsizetype i = 0; i < quoted.size(); ++i) {
    if (i > 0)
      text += u'\n';
    text += quoted[i];
  }
  return MarkdownQuote{text};
}

} // namespace

QList<MarkdownBlock> parse(QStringView text) {
  const std::vector<QStringView> lines = splitLines(text);
  const auto count = static_cast<qsizetype>(lines.size());
  QList<MarkdownBlock> blocks;
  blocks.reserve(count / 2 + 1);
  std::vector<QStringView> paragraph;  // the buffered paragraph lines

  const auto flush = [&] {
    if (paragraph.empty())
      return;
    blocks.append(MarkdownParagraph{joined(paragraph, 0, static_cast<qsizetype>(paragraph.size()))});
    paragraph.clear();
  };

  qsizetype i = 0;
  while (i < count) {
    const QStringView line = lines[i];
    const QStringView trimmed = trimmedLine(line);

    if (trimmed.startsWith(fence())) {
      flush();
      const QString language = trimmedLine(trimmed.sliced(3)).toString();
      qsizetype end = i + 1;
      while (end < count && !trimmedLine(lines[end]).startsWith(fence()))
        ++end;
      blocks.append(MarkdownCode{language, joined(lines, i + 1, end)});
      i = end + 1;  // past the closing fence, or past the end
      continue;
    }

    if (trimmed.isEmpty()) {
      flush();
      ++i;
      continue;
    }

    if (trimmed.front() == u'#') {
      const QRegularExpressionMatch match = headingPattern().match(trimmed);
      if (match.hasMatch()) {
        flush();
        blocks.append(MarkdownHeading{static_cast<int>(match.capturedLength(1)),
                                      trimmedLine(match.capturedView(2)).toString()});
        ++i;
        continue;
      }
    }

    if (mayBeRule(trimmed) && rulePattern().match(trimmed).hasMatch()) {
      flush();
      blocks.append(MarkdownRule{});
      ++i;
      continue;
    }

    if (trimmed.front() == u'>') {
      flush();
      QList<QStringView> quoted;
      while (i < count) {
        const QStringView quotedLine = trimmedLine(lines[i]);
        if (!quotedLine.startsWith(u'>'))
          break;
        quoted.append(withoutQuoteMarker(quotedLine));
        ++i;
      }
      blocks.append(quoteBlock(quoted));
      continue;
    }

    if (trimmed.front() == u'|' && i + 1 < count &&
        tableSeparatorPattern().match(trimmedLine(lines[i + 1])).hasMatch()) {
      flush();
      MarkdownTable table;
      table.header = cells(trimmed);
      i += 2;
      while (i < count) {
        const QStringView row = trimmedLine(lines[i]);
        if (!row.startsWith(u'|'))
          break;
        table.rows.append(cells(row));
        ++i;
      }
      blocks.append(std::move(table));
      continue;
    }

    if (mayBeListItem(line)) {
      const QRegularExpressionMatch match = listItemPattern().match(line);
      if (match.hasMatch()) {
        flush();
        blocks.append(listItem(match));
        ++i;
        continue;
      }
    }

    paragraph.push_back(line);
    ++i;
  }
  flush();
  return blocks;
}

} // namespace tov::MarkdownBlocks
