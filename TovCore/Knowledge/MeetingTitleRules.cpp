/*
 * Decides whether a meeting earns an automatic title, builds the request for the language model
 * and reduces the reply to a short title. The three steps share no state: shouldGenerate is the
 * gate, prompt makes the messages, and clean takes the reply text. clean works as a pipeline whose
 * order matters: pick a line, strip marks, strip date and label, strip final punctuation, then cut
 * to length through truncateToUnits.
 */
#include "TovCore/Knowledge/MeetingTitleRules.h"

#include "TovCore/Support/Text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tov::MeetingTitleRules {

namespace {

// The loop runs one step past the last unit, so the end of the reply closes a line just as a break
// does. A line is empty when it has no units; a line of spaces is returned as it is.
QString firstNonEmptyLine(QStringView reply) {
  qsizetype start = 0;
  for (qsizetype i = 0; i <= reply.size(); ++i) {
    // Every line break of the reply is a single BMP unit; CR LF leaves an empty line between.
    if (i < reply.size() && !text::isNewline(reply[i].unicode()))
      continue;
    if (i > start)
      return reply.sliced(start, i - start).toString();
    start = i + 1;
  }
  return {};
}

QString withoutQuotesAndBrackets(QString line) {
  static constexpr char16_t removed[] = {u'"',    u'\'',   u'\u201C', u'\u201D', u'\u2018',
                                         u'\u2019', u'\u300C', u'\u300D', u'\u300E', u'\u300F',
                                         u'\u300A', u'\u300B', u'\u3010', u'\u3011'};
  // The marks go wherever they stand, not just at the ends: “Q4” plan becomes Q4 plan. Each is a
  // single UTF-16 unit, so no surrogate pair is split.
  line.removeIf([](QChar c) {
    return std::find(std::begin(removed), std::end(removed), c.unicode()) != std::end(removed);
  });
  return line;
}

QString withoutFinalPunctuation(QString title) {
  static const QString stops = QStringLiteral("。.！!？?，,；;：:、");
  for (;;) {
    const QString last = text::graphemeSuffix(title, 1);
    // A stop that carries a combining mark forms a cluster of several units and stays. An empty
    // title has a last cluster of size 0, which ends the loop: "?!" is chopped twice and then
    // returned empty.
    if (last.size() != 1 || !stops.contains(last[0]))
      return title;
    title.chop(1);
  }
}

} // namespace

bool shouldGenerate(double transcriptSeconds, QStringView note) {
  // Written so that NaN fails the test.
  if (!(transcriptSeconds >= minTranscriptSeconds))
    return false;
  const QList<qsizetype> boundaries = text::graphemeBoundaries(note);
  std::int64_t characters = 0;
  // N characters have N + 1 boundaries, hence the i + 1 bound. Counting stops at the threshold, so
  // a long note is not classified to its end.
  for (qsizetype i = 0; i + 1 < boundaries.size() && characters < minNoteCharacters; ++i) {
    if (!text::isWhitespaceCharacter(note.sliced(boundaries[i], boundaries[i + 1] - boundaries[i])))
      ++characters;
  }
  return characters >= minNoteCharacters;
}

QList<LLMMessage> prompt(QStringView note) {
  // The limits 16 and 8 in the rules repeat maxChineseCharacters and maxEnglishWords as plain
  // text; change them together, since clean cuts by the constants.
  static const QString system = QStringList{
      QStringLiteral("你是会议助理。根据下面的会议纪要，为这场会议起一个简短的名称。规则："),
      QStringLiteral("1. 用名词短语写这场会议讨论的事情，例如「第四季度预算评审」。"),
      QStringLiteral("2. 中文不超过 16 个字（夹杂的英文单词每个算 1 个字）；全英文不超过 8 个单词。"),
      QStringLiteral("3. 不含日期和时间，不要「会议」「讨论会」「例会」等空泛后缀。"),
      QStringLiteral("4. 不加引号、书名号、句号等标点。"),
      QStringLiteral("5. 语言与纪要一致：纪要是中文就用中文，是英文就用英文。"),
      QStringLiteral("6. 只输出标题本身，不要任何解释或前缀。"),
  }.join(u'\n');
  return {LLMMessage::system(system),
          LLMMessage::user(text::graphemePrefix(note, maxInputCharacters))};
}

std::optional<QString> clean(QStringView reply) {
  static const QRegularExpression leadingDate =
      text::regex(QStringLiteral("^\\d{4}[-/.年]\\d{1,2}[-/.月]\\d{1,2}日?\\s*"),
                  QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression leadingLabel =
      text::regex(QStringLiteral("^(会议|标题|主题|Title|Meeting)\\s*[:：]\\s*"),
                  QRegularExpression::CaseInsensitiveOption);

  QString title = withoutQuotesAndBrackets(firstNonEmptyLine(reply));
  title = text::trimmed(title, text::TrimSet::whitespace);
  // The date goes first, so a date behind a label is part of the title.
  title.remove(leadingDate);
  // Both patterns are anchored at the start, so one label goes at most: "Title: Meeting: Budget"
  // becomes "Meeting: Budget".
  title.remove(leadingLabel);
  title = text::trimmed(withoutFinalPunctuation(std::move(title)), text::TrimSet::whitespace);
  if (title.isEmpty())
    return std::nullopt;

  if (containsCJK(title))
    return truncateToUnits(title, maxChineseCharacters);
  // Titles without a Chinese character come here. Nine words are cut to eight before the units are
  // counted.
  const QStringList words = title.split(u' ', Qt::SkipEmptyParts);
  if (words.size() > maxEnglishWords)
    title = words.first(maxEnglishWords).join(u' ');
  // Words longer than any word count as more than one.
  return truncateToUnits(title, maxEnglishWords);
}

bool containsCJK(QStringView text) {
  return text::containsCjkUnifiedIdeograph(text);
}

QString truncateToUnits(QStringView title, std::int64_t limit) {
  const QList<qsizetype> boundaries = text::graphemeBoundaries(title);
  QString result;
  bool inWord = false;
  std::int64_t units = 0;
  std::int64_t runLength = 0;
  for (qsizetype i = 0; i + 1 < boundaries.size(); ++i) {
    const QStringView character = title.sliced(boundaries[i], boundaries[i + 1] - boundaries[i]);
    const bool chinese = containsCJK(character);
    if (text::isWhitespaceCharacter(character)) {
      // Whitespace costs no unit but ends the run, so the next character opens a new one. In "Q3
      // 预算" the run Q3 is one unit and each Chinese character another, three in total.
      inWord = false;
    } else if (chinese || !inWord || runLength == maxRunCharacters) {
      // A run longer than any word goes on counting, so that no run outgrows the title.
      if (units >= limit)
        break;
      ++units;
      inWord = !chinese;
      runLength = 0;
    }
    if (inWord)
      ++runLength;
    result += character;
  }
  return text::trimmed(result, text::TrimSet::whitespace);
}

} // namespace tov::MeetingTitleRules
