/*
 * Turns a model reply into outline topics and an optional memory text. parse() removes reasoning
 * blocks and an outer code fence, picks the tagged blocks, then lets normalizeLines() rewrite
 * headings, numbers and chained bullets as plain "- " lines, which readItems() sorts into topics
 * and points by their indentation. Leading spaces therefore carry meaning and must survive the
 * steps before it. A reply without usable outline tags is still read as a bare list.
 */
#include "TovCore/Outline/OutlineResponseParser.h"

#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineText.h"
#include "TovCore/Support/Text.h"


#include <algorithm>
#include <limits>

namespace tov::OutlineResponseParser {

namespace {

using Option = QRegularExpression::PatternOption;

// The dot has to match line feeds, as the blocks span several lines.
QRegularExpression blockPattern(const QString& pattern) {
  return text::regex(pattern, Option::CaseInsensitiveOption | Option::DotMatchesEverythingOption);
}

using text::trimmedBlanks;

// Leading blank lines go, so the first real line keeps its indentation; trailing
// whitespace goes too. A text of only whitespace becomes empty.
QString trimBlankEdges(const QString& text) {
  static const QRegularExpression leadingBlankLines =
      text::regex(QStringLiteral(R"(^(?:[ \t]*\r?\n)+)"));
  if (text::trimmed(text).isEmpty())
    return {};
  QString result = text;
  result.remove(leadingBlankLines);
  return text::trimmedEnd(result);
}

enum class Indentation { keep, drop };

QString trimmedFor(const QString& text, Indentation indentation) {
  switch (indentation) {
  case Indentation::keep:
    return trimBlankEdges(text);
  case Indentation::drop:
    return text::trimmed(text);
  }
  return text;
}

// Trims first, since the opening fence is only recognized at the very start, and again after the
// fences are gone. The two fences are handled separately, so a reply cut off before its closing
// fence still loses the opening one.
QString unwrapFence(const QString& text, Indentation indentation) {
  static const QRegularExpression openingFence = text::regex(
      QStringLiteral(R"(^```(?:xml|markdown|md|text)?[ \t]*(?:\r?\n)*)"), Option::CaseInsensitiveOption);
  static const QString fence = QStringLiteral("```");
  QString result = trimmedFor(text, indentation);
  result.remove(openingFence);
  // The closing fence "\s*```" at the very end.
  if (result.endsWith(fence))
    result = text::trimmedEnd(QStringView(result).chopped(fence.size()));
  return trimmedFor(result, indentation);
}

// Used when there is no outline block or it is blank. The memory block goes so that its hidden
// notes are not read as visible topics.
QString stripBlocks(QString text) {
  static const QRegularExpression memoryBlock =
      blockPattern(QStringLiteral(R"(<colloquay-memory\b[^>]*>.*?<\/colloquay-memory>)"));
  static const QRegularExpression outlineBlock =
      blockPattern(QStringLiteral(R"(<colloquay-outline\b[^>]*>.*?<\/colloquay-outline>)"));
  text.remove(memoryBlock);
  text.remove(outlineBlock);
  return trimBlankEdges(text);
}

// One "- " line per heading, numbered item and bullet; a bullet chaining points with
// " - " becomes a topic with points (or, when indented, points at one level).
QString normalizeLines(QString text) {
  static const QRegularExpression headingLine = text::regex(QStringLiteral(R"(\A ?#{1,6}\s+(.+)\z)"));
  // The digit check after the mark keeps "3.5 million users" from being taken for item 3.
  static const QRegularExpression numberedLine =
      text::regex(QStringLiteral(R"(\A(\s*)\d{1,2}[.)、．](?!\d)\s*(.+)\z)"));
  static const QRegularExpression bulletLine =
      text::regex(QStringLiteral(R"(\A(\s*)[-*+•·▪◦]\s+(.*)\z)"));
  // Whitespace on both sides is required, so "follow-up" stays whole while "Budget - Cap" is
  // split.
  static const QRegularExpression chainSeparator = text::regex(QStringLiteral(R"(\s[\p{Pd}−]\s)"));

  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList output;
  for (QString line : text.split(u'\n')) {
    // A rewritten line goes on to the bullet test, so "## Budget - Cap at 120k" becomes a topic
    // with one point.
    if (const auto heading = headingLine.match(line); heading.hasMatch())
      line = QStringLiteral("- ") + trimmedBlanks(heading.capturedView(1));
    if (const auto numbered = numberedLine.match(line); numbered.hasMatch())
      line = numbered.captured(1) + QStringLiteral("- ") + trimmedBlanks(numbered.capturedView(2));
    const auto bullet = bulletLine.match(line);
    // Other text is kept here and later ignored by readItems(), as it matches neither of its
    // patterns.
    if (!bullet.hasMatch()) {
      output.append(line);
      continue;
    }
    const QString indentation = bullet.captured(1);
    const QString content = bullet.captured(2);
    QStringList pieces;
    for (const QString& piece : content.split(chainSeparator)) {
      QString trimmedPiece = trimmedBlanks(piece);
      if (!trimmedPiece.isEmpty())
        pieces.append(std::move(trimmedPiece));
    }
    if (pieces.size() < 2) {
      output.append(indentation + QStringLiteral("- ") + content);
    } else if (indentation.isEmpty()) {
      output.append(QStringLiteral("- ") + pieces.first());
      for (qsizetype i = 1; i < pieces.size(); ++i)
        output.append(QStringLiteral("  - ") + pieces[i]);
    } else {
      for (const QString& piece : pieces)
        output.append(indentation + QStringLiteral("- ") + piece);
    }
  }
  return output.join(u'\n');
}

// A list indented throughout (topics by two spaces, points by four) is shifted left.
QStringList dedent(QStringList lines) {
  static const QRegularExpression indentedBullet = text::regex(QStringLiteral(R"(\A( *)[-*+]\s+.*\z)"));
  qsizetype bullets = 0;
  qsizetype smallest = std::numeric_limits<qsizetype>::max();
  for (const QString& line : lines) {
    if (const auto match = indentedBullet.match(line); match.hasMatch()) {
      ++bullets;
      smallest = std::min(smallest, match.capturedLength(1));
    }
  }
  // Topics at two spaces and points at four move to none and two. An indent below two is left,
  // because readItems() accepts one space before a topic; a single bullet gives no levels to
  // compare.
  if (bullets < 2 || smallest < 2)
    return lines;
  const QString prefix(smallest, u' ');
  for (QString& line : lines)
    if (line.startsWith(prefix))
      line.remove(0, smallest);
  return lines;
}

QList<OutlineDraftItem> readItems(const QString& text) {
  // Deeper levels are folded: a bullet behind six spaces is a point of the current topic just like
  // one behind two.
  static const QRegularExpression pointLine = text::regex(QStringLiteral(R"(\A {2,}[-*+]\s+(.+)\z)"));
  static const QRegularExpression topicLine = text::regex(QStringLiteral(R"(\A ?[-*+]\s+(.+)\z)"));

  QStringList lines = text.split(u'\n');
  // The patterns below count spaces only, so a tab-indented point has to be converted before
  // dedent() measures it.
  for (QString& line : lines)
    line.replace(u'\t', QStringLiteral("  "));
  lines = dedent(std::move(lines));

  QList<OutlineDraftItem> items;
  // Whether the last topic line gave an item: points under a title that cleaned to
  // nothing must not land under the topic before it.
  bool topicOpen = false;
  for (const QString& line : lines) {
    if (const auto point = pointLine.match(line); point.hasMatch()) {
      if (!topicOpen || items.isEmpty())
        continue;
      QStringList& children = items.last().children;
      const QString child = OutlineText::clean(point.capturedView(1), OutlineLimits::childMaxChars);
      // Repeats are compared as exact text here, while the merger compares by match key. Points
      // after the fifth are dropped.
      if (!child.isEmpty() && !children.contains(child) && children.size() < OutlineLimits::maxChildren)
        children.append(child);
    } else if (const auto topic = topicLine.match(line); topic.hasMatch()) {
      const QString title = OutlineText::clean(topic.capturedView(1), OutlineLimits::titleMaxChars);
      topicOpen = !title.isEmpty();
      if (topicOpen)
        items.append({title, {}});
    }
  }
  return items;
}

} // namespace

std::optional<ParsedOutline> parse(const QString& reply) {
  static const QRegularExpression reasoningBlock = blockPattern(QStringLiteral(R"(<think>.*?<\/think>)"));
  static const QRegularExpression memoryBlockWithCapture =
      blockPattern(QStringLiteral(R"(<colloquay-memory\b[^>]*>(.*?)<\/colloquay-memory>)"));
  static const QRegularExpression outlineBlockWithCapture =
      blockPattern(QStringLiteral(R"(<colloquay-outline\b[^>]*>(.*?)<\/colloquay-outline>)"));

  QString withoutReasoning = reply;
  // Done before the blocks are sought, since reasoning could contain draft tags that would match
  // ahead of the real ones.
  withoutReasoning.remove(reasoningBlock);
  const QString cleaned = unwrapFence(withoutReasoning, Indentation::keep);

  std::optional<QString> rawMemory;
  if (const auto memory = memoryBlockWithCapture.match(cleaned); memory.hasMatch())
    rawMemory = memory.captured(1);

  QString body;
  if (const auto outline = outlineBlockWithCapture.match(cleaned); outline.hasMatch())
    body = trimBlankEdges(outline.captured(1));
  if (body.isEmpty())
    body = stripBlocks(cleaned);

  ParsedOutline parsed;
  parsed.items = readItems(normalizeLines(unwrapFence(body, Indentation::keep)));
  // A reply that brings only memory gives no result, so its memory is dropped with it.
  if (parsed.items.isEmpty())
    return std::nullopt;
  if (rawMemory) {
    // Memory is read as prose, so its outer indentation may go, unlike that of the list. A blank
    // block leaves the field as if no block had been sent.
    QString memory = OutlineText::compress(unwrapFence(*rawMemory, Indentation::drop),
                                           OutlineLimits::memoryChars);
    if (!memory.isEmpty())
      parsed.memory = std::move(memory);
  }
  return parsed;
}

} // namespace tov::OutlineResponseParser
