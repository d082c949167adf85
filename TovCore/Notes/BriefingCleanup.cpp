/*
 * Cleans model-written Markdown with regular expressions and line scans. clean() runs the whole
 * text through comment unwrapping and fence repair, then hands what lies outside Mermaid diagrams
 * to tidyLines(), which removes placeholder fields before empty item lines.
 * dropPlaceholderFields() can also be called with a caller's own pattern and decision.
 * fixAbstract() is a separate pass over the opening lines, and absorbCalloutBody() finishes its
 * work. The patterns that do not vary are function-local statics, compiled on first use and then
 * shared.
 */
#include "TovCore/Notes/BriefingCleanup.h"

#include "TovCore/Notes/BriefingFenceGuard.h"
#include "TovCore/Support/Text.h"

#include <QStringList>

#include <array>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// The labels of owner and due-date fields.
QString fieldLabels() {
  // The groups here must stay non-capturing: PlaceholderFields puts this text in front of its own
  // group 1, and a capturing group would shift that number. Letter case is left to the caller,
  // which wraps the labels in (?i:…).
  return u"(?:责任人|负责人|执行人|截止(?:时间|日期)?|完成时间|时间节点|Owner|Assignee|Responsible|Due(?:[ \\t]+Date)?|Deadline|Timeline)"_s;
}

QRegularExpression wholeLine(const QString& pattern,
                             QRegularExpression::PatternOptions options = {}) {
  // The inner group keeps alternatives inside the anchors; without it "a|b" would tie only a to
  // the start and only b to the end.
  return text::regex(u"\\A(?:"_s + pattern + u")\\z"_s, options);
}

using text::trimmedBlanks;

QString strippedOf(QStringView text, QStringView characters) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && characters.contains(text[start]))
    ++start;
  while (end > start && characters.contains(text[end - 1]))
    --end;
  return text.mid(start, end - start).toString();
}

bool isFound(const QRegularExpression& pattern, const QString& subject) {
  return pattern.match(subject).hasMatch();
}

// The system's own marker comments ("<!-- colloquay-part-… -->") are never unwrapped.
const QRegularExpression& commentedContent() {
  // The inner (?!<!--) stops a match from running across a second opener: in "<!-- a <!-- b -->"
  // only "<!-- b -->" matches. The dot must match line feeds because hidden notes often span
  // lines.
  static const QRegularExpression pattern =
      text::regex(u"<!--(?!\\s*colloquay-)((?:(?!<!--).)*?)-->"_s,
                  QRegularExpression::DotMatchesEverythingOption);
  return pattern;
}

bool looksLikeNotesContent(const QString& content) {
  static const QRegularExpression structure =
      text::regex(u"(?:^|\\n)[ \\t]*(?:#{1,6}[ \\t]+|> \\[!|- \\[[ xX]?\\])"_s);
  static const QRegularExpression whitespace = text::regex(u"\\s+"_s);
  // A single Han character is enough, so a Chinese remark of any length counts as notes. Other
  // text needs a heading, callout or task box, or else the size test below.
  if (text::containsHanScript(content))
    return true;
  const QString trimmed = text::trimmed(content);
  if (isFound(structure, trimmed))
    return true;
  return text::graphemeCount(trimmed) >= 40 &&
         trimmed.split(whitespace, Qt::SkipEmptyParts).size() > 5;
}

// Notes a model hid in an HTML comment become visible; short remarks stay comments.
QString unwrapCommentedContent(const QString& input) {
  QString result = text::replacedMatches(
      input, commentedContent(), [](const QRegularExpressionMatch& match) {
        return looksLikeNotesContent(match.captured(1)) ? text::trimmed(match.capturedView(1))
                                                        : match.captured();
      });

  // The second step handles an opener that was never closed, which would hide the rest of the
  // note. Only the first opener still present is looked at, and it is removed only when no "-->"
  // comes after it. The text behind it stays where it is.
  static const QRegularExpression danglingOpener =
      text::regex(u"<!--(?!\\s*colloquay-)[ \\t]{0,}"_s);
  const QRegularExpressionMatch opener = danglingOpener.match(result);
  if (opener.hasMatch()) {
    const QString after = result.mid(opener.capturedEnd());
    if (!after.contains(u"-->"_s) && looksLikeNotesContent(after))
      result.remove(opener.capturedStart(), opener.capturedLength());
  }
  return result;
}

// Four kinds of line that say nothing: an empty owner or due-date field, "no todos" in
// Chinese or English, and an empty task box saying there is nothing to do.
const std::array<QRegularExpression, 4>& emptyItemPatterns() {
  // The order matters: dropEmptyItemLines() takes entry 0 to be the empty owner or due-date field,
  // the one kind that may survive.
  static const std::array<QRegularExpression, 4> patterns{
      wholeLine(u"[ \\t]*(?:>[ \\t]*)*(?:[-*+][ \\t]*)?(?i:\\*{0,2}"_s + fieldLabels() +
                u"\\*{0,2}[ \\t]*[:：][ \\t]*\\*{0,2})[ \\t]*"_s),
      wholeLine(
          u"[ \\t]*(?:>[ \\t]*)*(?:[-*+][ \\t]*)?\\*{0,2}待办(?:事项)?\\*{0,2}[ \\t]*[:：][ \\t]*(?:无|暂无|没有)[。.]?[ \\t]*"_s),
      wholeLine(
          u"[ \\t]*(?:>[ \\t]*)*(?:[-*+][ \\t]*)?(?i:\\*{0,2}Action(?:[ \\t]+Items?)?\\*{0,2}[ \\t]*:[ \\t]*(?:None|N/?A|No[ \\t]+action[ \\t]+items)[.]?[ \\t]*)"_s),
      wholeLine(
          u"[ \\t]*(?:>[ \\t]*)*(?:[-*+][ \\t]*)?(?i:\\[[ xX]?\\][ \\t]*(?:无|暂无|没有|无待办|None|N/?A|No[ \\t]+action[ \\t]+items)[。.]?[ \\t]*)"_s),
  };
  return patterns;
}

bool isEmptyItemLine(const QString& line) {
  for (const QRegularExpression& pattern : emptyItemPatterns()) {
    if (isFound(pattern, line))
      return true;
  }
  return false;
}

// An empty owner or due-date label stays when a list of names or dates follows it.
QString dropEmptyItemLines(const QString& input) {
  static const QRegularExpression listItem =
      text::regex(u"[ \\t]*(?:>[ \\t]*)*(?:[-*+]|\\d+[.、)）])[ \\t]+\\S"_s);
  const QStringList lines = input.split(u'\n');
  QStringList output;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!isEmptyItemLine(lines[i])) {
      output << lines[i];
      continue;
    }
    if (!isFound(emptyItemPatterns()[0], lines[i]))
      continue;
    // Blank lines between label and list are skipped: "负责人：" stays before "- 张三" even with a gap,
    // but goes before a plain paragraph or at the end of the text.
    qsizetype next = i + 1;
    while (next < lines.size() && trimmedBlanks(lines[next]).isEmpty())
      ++next;
    if (next < lines.size() && text::matchesAtStart(listItem, trimmedBlanks(lines[next])))
      output << lines[i];
  }
  return output.join(u'\n');
}

// The line rules of clean(), on text whose Mermaid blocks are protected.
QString tidyLines(const QString& input) {
  static const QRegularExpression strayFence =
      wholeLine(u"[ \\t]*```[A-Za-z0-9_+-]*[ \\t]{0,}"_s);
  static const QRegularExpression hanInlineCode =
      text::regex(u"`([^`\\n]*\\p{Han}[^`\\n]*)`"_s);

  QStringList kept;
  for (const QString& line : input.split(u'\n')) {
    // Only the fence lines go; the code between them stays as ordinary text.
    if (!isFound(strayFence, line))
      kept << line;
  }
  QString result = kept.join(u'\n');
  result.replace(hanInlineCode, u"\\1"_s);
  // Placeholders go before empty items, because removing one can leave a label without its list:
  // for "负责人：" followed by "- 截止：待定", the second line is dropped here, and the label then falls to
  // dropEmptyItemLines(). In the other order the label would stay.
  result = BriefingCleanup::dropPlaceholderFields(result, BriefingCleanup::builtInPlaceholders(),
                                                  [](const QString&) { return true; });
  return dropEmptyItemLines(result);
}

QString removedFields(const QString& subject, const QRegularExpression& field,
                      const BriefingCleanup::FieldDecision& decision) {
  return text::replacedMatches(subject, field, [&](const QRegularExpressionMatch& match) {
    // A field the decision keeps is put back as the whole match, including the separator that the
    // pattern took in before it.
    return decision(match.captured(1)) ? QString() : match.captured();
  });
}

bool startsWithQuote(const QString& trimmedLine) {
  return trimmedLine.startsWith(u'>');
}

bool isCalloutLine(const QString& line) {
  static const QRegularExpression callout = text::regex(u"^>[ \\t]*\\[!"_s);
  return isFound(callout, trimmedBlanks(line));
}

bool isSummaryTitleLine(const QString& line, const QString& title) {
  // Quoted lines are left to the other branches of fixAbstract(), which keep their text instead of
  // replacing the line.
  if (line.startsWith(u'>'))
    return false;
  static const QStringList summaryTitles{u"会议梗概"_s, u"梗概"_s,          u"摘要"_s,
                                         u"会议摘要"_s, u"executive summary"_s, u"summary"_s,
                                         u"meeting summary"_s, u"overview"_s};
  // Heading, bold and colon marks are stripped from both ends, so "## 会议梗概：" and "**Summary**"
  // both count as titles.
  const QString bare = strippedOf(line, u"#*:： \t").toLower();
  return bare == title.toLower() || summaryTitles.contains(bare);
}

// Pulls the paragraphs after a callout head into the callout.
void absorbCalloutBody(QStringList& lines, qsizetype head) {
  qsizetype first = head + 1;
  while (first < lines.size() && trimmedBlanks(lines[first]).isEmpty())
    ++first;
  if (first >= lines.size())
    return;
  const QString firstTrimmed = trimmedBlanks(lines[first]);
  // A heading or another callout right after the head means there is no body, and the lines stay
  // as they are.
  if (firstTrimmed.startsWith(u'#') || isCalloutLine(lines[first]))
    return;

  if (!startsWithQuote(firstTrimmed)) {
    // The body was written as plain paragraphs: quote everything up to the next heading.
    qsizetype stop = head + 1;
    while (stop < lines.size() && !trimmedBlanks(lines[stop]).startsWith(u'#') &&
           !isCalloutLine(lines[stop]))
      ++stop;
    // Trailing blank lines stay outside the quote, so the callout remains separated from the next
    // heading. Blank lines between paragraphs become ">", because an unquoted blank line would end
    // the callout.
    qsizetype last = stop - 1;
    while (last > head && trimmedBlanks(lines[last]).isEmpty())
      --last;
    for (qsizetype i = head + 1; i <= last; ++i) {
      const QString trimmed = trimmedBlanks(lines[i]);
      if (trimmed.isEmpty())
        lines[i] = u">"_s;
      else if (!startsWithQuote(trimmed))
        lines[i] = u"> "_s + trimmed;
      else
        lines[i] = trimmed;
    }
    return;
  }

  // The body is quoted but broken by blank lines: join the quoted paragraphs that follow.
  for (qsizetype i = head + 1; i < lines.size(); ++i) {
    const QString trimmed = trimmedBlanks(lines[i]);
    if (trimmed.isEmpty()) {
      // A blank line is bridged only when the next text is quoted and does not open a callout of
      // its own. In a run of blank lines each one passes this test in turn and becomes ">".
      qsizetype next = i + 1;
      while (next < lines.size() && trimmedBlanks(lines[next]).isEmpty())
        ++next;
      if (next < lines.size() && startsWithQuote(trimmedBlanks(lines[next])) &&
          !isCalloutLine(lines[next])) {
        lines[i] = u">"_s;
        continue;
      }
      return;
    }
    if (!startsWithQuote(trimmed) || isCalloutLine(lines[i]))
      return;
  }
}

} // namespace

// The match takes in the separator before the label, so "完成预算，负责人：待定，截止：周五" becomes "完成预算，截止：周五".
// What follows the value is only looked at, never consumed, which leaves it for the next field's
// match. The placeholder pattern itself is case-sensitive unless it sets (?i) itself.
BriefingCleanup::PlaceholderFields::PlaceholderFields(const QString& placeholderPattern)
    : m_field(u"[ \\t]*[，,；;]?[ \\t]*(?i:\\*{0,2}"_s + fieldLabels() +
                  u"\\*{0,2}[ \\t]*[:：][ \\t]*\\*{0,2})【?("_s + placeholderPattern +
                  // The value ends the field; text running on after it is not a placeholder.
                  u")\\*{0,2}】?(?=\\s*\\z|[ \\t]*(?:[，,；;。）)]|(?i:\\*{0,2}"_s + fieldLabels() +
                  u"\\*{0,2}[ \\t]*[:：])))"_s,
              QRegularExpression::UseUnicodePropertiesOption) {}

const BriefingCleanup::PlaceholderFields& BriefingCleanup::builtInPlaceholders() {
  // Dates count only when the masked digits fit one of these shapes: "2025-XX-XX" and "20XX年"
  // match, while "2025-03-XX" does not, so a date whose month is known is kept.
  static const PlaceholderFields fields(
      u"(?i:<?(?:待定|未定|未指定|待确认|待明确|待分配|未提及|未明确|未知|不详|无|暂无|TBD|TBC|N/?A|X{2,}|某某|某人|Unassigned|Unspecified|Unknown|None|Pending)>?|20\\d{0,2}X{1,2}(?:[ \\t]*年(?:[ \\t]*(?:\\d{1,2}|X{1,2}))?(?:[ \\t]*月)?(?:[ \\t]*(?:\\d{1,2}|X{1,2})[ \\t]*日)?)?|(?:\\d{4}[ \\t]*年[ \\t]*)?X{1,2}[ \\t]*月(?:[ \\t]*(?:\\d{1,2}|X{1,2})[ \\t]*日)?|20\\d{2}-[X?]{2}-[X?]{2}|202X[-/][0-9X]{1,2}(?:[-/][0-9X]{1,2})?)"_s);
  return fields;
}

QString BriefingCleanup::dropPlaceholderFields(const QString& text, const PlaceholderFields& fields,
                                               const FieldDecision& decision) {
  if (!fields.isValid())
    return text;
  static const QRegularExpression parenthesised =
      text::regex(u"([（(])([^（）()\\n]*)([）)])"_s);
  static const QRegularExpression emptiedItem = wholeLine(
      u"[ \\t]*(?:>[ \\t]*)*(?:[-*+][ \\t]*)?(?:\\[[ xX]?\\][ \\t]*)?(?i:(?:事项|Action|Task)[:：])?[ \\t]{0,}"_s);

  const QRegularExpression& field = fields.fieldPattern();
  QStringList output;
  for (const QString& line : text.split(u'\n')) {
    if (!isFound(field, line)) {
      output << line;
      continue;
    }
    // Brackets come before the rest of the line, so the separators left inside them can be
    // trimmed: "（负责人：待定，截止：周五）" becomes "（截止：周五）". Working on the whole line first would leave
    // "（，截止：周五）". A bracketed field that the decision keeps is offered to it again below, so its
    // answer should depend on the value alone.
    QString changed = text::replacedMatches(
        line, parenthesised, [&](const QRegularExpressionMatch& group) {
          const QString inner = group.captured(2);
          if (!isFound(field, inner))
            return group.captured();
          const QString rest = strippedOf(removedFields(inner, field, decision), u"，,；; \t");
          return rest.isEmpty() ? QString() : group.captured(1) + rest + group.captured(3);
        });
    changed = text::trimmedEnd(removedFields(changed, field, decision), text::TrimSet::whitespace);
    // A line is dropped only if a removal emptied it: "- [ ] 负责人：待定" shrinks to "- [ ]" and goes.
    if (changed != line && isFound(emptiedItem, changed))
      continue;
    output << changed;
  }
  return output.join(u'\n');
}

QString BriefingCleanup::dropPlaceholderFields(const QString& text,
                                               const QString& placeholderPattern,
                                               const FieldDecision& decision) {
  return dropPlaceholderFields(text, PlaceholderFields(placeholderPattern), decision);
}

QString BriefingCleanup::clean(QStringView input) {
  static const QRegularExpression manyLineFeeds = text::regex(u"\\n{3,}"_s);
  // Comments are opened first so that fences hidden in them are repaired too. Mermaid fences must
  // be closed before the split, since tidyLines() would delete a "```mermaid" line handed to it.
  QString result = unwrapCommentedContent(input.toString());
  result = BriefingFenceGuard::unwrapOuterMarkdownFence(result);
  result = BriefingFenceGuard::closeUnclosedMermaidFences(result);
  result = BriefingFenceGuard::transformOutsideMermaid(result, tidyLines);
  // This has to follow tidyLines(): dropping an item that stood between two blank lines brings
  // them together.
  result.replace(manyLineFeeds, u"\n\n"_s);
  return text::trimmed(result);
}

QString BriefingCleanup::abstractTitle(NoteForm form, ResolvedOutputLanguage language) {
  const bool chinese = language == ResolvedOutputLanguage::zhHans;
  switch (form) {
  case NoteForm::synthesis:
    return chinese ? u"会议梗概"_s : u"Executive Summary"_s;
  case NoteForm::detailed:
    return chinese ? u"摘要"_s : u"Summary"_s;
  }
  return {};
}

QString BriefingCleanup::fixAbstract(const QString& text, const QString& title) {
  static const QRegularExpression abstractHead = wholeLine(
      u"(>?)[ \\t]*(\\[?)!abstract(\\]?)[ \\t]*(.*)"_s, QRegularExpression::CaseInsensitiveOption);

  QStringList lines = text.split(u'\n');
  qsizetype at = 0;
  while (at < lines.size() && trimmedBlanks(lines[at]).isEmpty())
    ++at;
  if (at >= lines.size())
    return text;
  const QString head = trimmedBlanks(lines[at]);
  const QString callout = u"> [!abstract] "_s;

  const QRegularExpressionMatch match = abstractHead.match(head);
  if (match.hasMatch()) {
    // Anything after a ">" on the head line is body text: "!abstract 摘要 > 预算已通过" gives the title
    // "摘要" and the tail "预算已通过".
    const QString rest = trimmedBlanks(match.capturedView(4));
    const qsizetype quote = rest.indexOf(u'>');
    QString titlePart = quote < 0 ? rest : trimmedBlanks(QStringView(rest).left(quote));
    QString tail = quote < 0 ? QString() : trimmedBlanks(QStringView(rest).mid(quote + 1));
    // A long "title" is the summary itself, written on the head line.
    if (text::graphemeCount(titlePart) >= 25) {
      tail = tail.isEmpty() ? titlePart : titlePart + u' ' + tail;
      titlePart.clear();
    }
    // A complete head with a short title and nothing after it is kept exactly as written, even
    // when its title differs from `title`.
    if (match.capturedLength(1) == 0 || match.capturedLength(2) == 0 ||
        match.capturedLength(3) == 0 || !tail.isEmpty() || titlePart.isEmpty()) {
      lines[at] = callout + (titlePart.isEmpty() ? title : titlePart);
      if (!tail.isEmpty())
        lines.insert(at + 1, u"> "_s + tail);
    }
  } else if (isSummaryTitleLine(head, title)) {
    lines[at] = callout + title;
  } else if (startsWithQuote(head) && !isCalloutLine(head)) {
    // The new head goes in at `at` and pushes the quote down one line, so `at` is still the
    // callout head for absorbCalloutBody().
    lines.insert(at, callout + title);
  } else {
    return text;
  }
  absorbCalloutBody(lines, at);
  return lines.join(u'\n');
}

} // namespace tov
