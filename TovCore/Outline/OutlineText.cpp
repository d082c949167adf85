/*
 * Turns model text into outline titles, points and keys, and prepares text for going back into a
 * prompt. clean() is the common base: matchKey() strips its result further, and makeNode() applies
 * it to the title and points before it derives the identifier. compress() and render() do not
 * clean, so they pass marks in their input through. The patterns are function-local statics, built
 * on first use and shared by later calls.
 */
#include "TovCore/Outline/OutlineText.h"

#include "TovCore/Support/StableHash.h"
#include "TovCore/Support/Text.h"

namespace tov::OutlineText {

namespace {

// Removes every match of `pattern` from `text`.
QString removed(QString text, const QRegularExpression& pattern) {
  return text.remove(pattern);
}

// Cuts from a "[[" with no "]" after it to the end of the text: "see [[Budget" becomes "see ",
// while "[[Budget]]" stays.
QString withoutUnfinishedLink(const QString& text) {
  static const QRegularExpression unfinishedLink = text::regex(QStringLiteral(R"(\[\[[^\]]*\z)"));
  return removed(text, unfinishedLink);
}

} // namespace

QString compressionMarker() {
  return QStringLiteral("\n\n……（中间内容已压缩，后续以主题记忆为准）……\n\n");
}

QString clean(QStringView text, qsizetype limit) {
  static const QRegularExpression emphasis = text::regex(QStringLiteral(R"(\*\*|__)"));
  static const QRegularExpression timeLink =
      text::regex(QStringLiteral(R"(\[\[[^\]]+\|\d{1,2}:\d{2}(?::\d{2})?\]\])"));
  // A "-" or "+" directly before a digit is a sign ("-20% 预算", "+1 人"), not a list mark.
  static const QRegularExpression leadingMarks =
      text::regex(QStringLiteral(R"(^(?:[\s*>]|[\-+](?!\d))+)"));
  // The lookahead protects decimals: "3. Budget" loses its number, "3.5 km" keeps it.
  static const QRegularExpression leadingNumber =
      text::regex(QStringLiteral(R"(^\d+[.)、．](?!\d)\s*)"));
  static const QRegularExpression whitespaceRun = text::regex(QStringLiteral(R"(\s+)"));

  QString result = text.toString();
  result.remove(emphasis);
  result.remove(timeLink);
  result = withoutUnfinishedLink(result);
  // Marks go before the number, since the number pattern matches only at the very start: "- 2.
  // Budget" becomes "2. Budget", then "Budget".
  result.remove(leadingMarks);
  result.remove(leadingNumber);
  result.replace(whitespaceRun, QStringLiteral(" "));
  result = text::trimmedBlanks(result);
  if (text::graphemeCount(result) > limit)
    result = text::graphemePrefix(result, limit);
  // The cut to `limit` may have split a link that was complete before, so the open remainder is
  // removed, and then the blank it may leave at the end.
  result = withoutUnfinishedLink(result);
  return text::trimmedBlanks(result);
}

QString matchKey(QStringView text) {
  static const QRegularExpression whitespaceRun = text::regex(QStringLiteral(R"(\s+)"));
  static const QRegularExpression punctuation = text::regex(
      QStringLiteral(R"([，。、；：！？,.;:!?（）()「」【】《》“”‘’"'·…—\-])"));
  // Texts that differ only after 200 cleaned characters share a key. "- Budget: Q3" and "budget
  // q3" both give "budgetq3".
  QString key = clean(text, 200).toLower();
  key.remove(whitespaceRun);
  key.remove(punctuation);
  return key;
}

std::optional<OutlineNode> makeNode(QStringView title, std::optional<std::int64_t> anchorMs,
                                    const QStringList& children, std::int64_t ordinal) {
  const QString cleanTitle = clean(title, OutlineLimits::titleMaxChars);
  if (cleanTitle.isEmpty())
    return std::nullopt;

  QStringList points;
  for (const QString& child : children) {
    // The cap counts kept points, so empty and repeated children use up no place and later ones
    // can still fill it.
    if (points.size() >= OutlineLimits::maxChildren)
      break;
    const QString point = clean(child, OutlineLimits::childMaxChars);
    if (!point.isEmpty() && !points.contains(point))
      points.append(point);
  }

  // A missing anchor gives an empty part, distinct from anchor 0: "|Budget|2" against
  // "0|Budget|2". The ordinal separates equal titles at the same anchor; points are left out, so
  // changing them keeps the identifier.
  const QString anchorText = anchorMs ? QString::number(*anchorMs) : QString();
  const QString identityKey =
      anchorText + u'|' + cleanTitle + u'|' + QString::number(ordinal);
  return OutlineNode{QStringLiteral("on-") + stableHash(identityKey),
                     cleanTitle, anchorMs, points};
}

QString compress(QStringView text, qsizetype limit) {
  static const QRegularExpression trailingWhitespace = text::regex(QStringLiteral(R"(\s+\z)"));
  static const QRegularExpression leadingWhitespace = text::regex(QStringLiteral(R"(^\s+)"));
  static const qsizetype markerLength = text::graphemeCount(compressionMarker());

  // Below this the head and tail would be too short to carry the thread.
  constexpr qsizetype minimumBudget = 800;
  const QString whole = text::trimmed(text);
  const qsizetype budget = std::max(limit, minimumBudget);
  if (text::graphemeCount(whole) <= budget)
    return whole;
  // The marker is paid for from the budget: for 800, room is 773, the head gets 448 and the tail
  // 325. Trimming at the cuts can only shorten the result.
  const qsizetype room = budget - markerLength;
  const auto headLength = static_cast<qsizetype>(static_cast<double>(room) * 0.58);
  const qsizetype tailLength = room - headLength;
  const QString head = removed(text::graphemePrefix(whole, headLength), trailingWhitespace);
  const QString tail = removed(text::graphemeSuffix(whole, tailLength), leadingWhitespace);
  return head + compressionMarker() + tail;
}

QString render(const QList<OutlineNode>& nodes) {
  QStringList lines;
  for (const OutlineNode& node : nodes) {
    lines.append(QStringLiteral("- ") + node.title);
    for (const QString& point : node.children)
      lines.append(QStringLiteral("  - ") + point);
  }
  return lines.join(u'\n');
}

} // namespace tov::OutlineText
