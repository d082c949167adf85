/*
 * Finds checkbox items in model-written notes, repairs their layout, merges further items into the
 * action section without duplicates, and checks owner names against the transcript. Splitting puts
 * run-together items on separate lines, which lets attachFieldLines() fold a split-off owner or
 * due date back into its item, so splitting has to come first. Comparisons go through itemKey()
 * and isSimilar(). Mermaid diagrams are kept out, either through BriefingFenceGuard or through
 * diagramLines().
 */
#include "TovCore/Notes/BriefingTodos.h"

#include "TovCore/Notes/BriefingFenceGuard.h"
#include "TovCore/Support/Text.h"

#include <QStringList>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

using text::trimmedBlanks;

// Matches leading blanks even without a quote mark, so withoutQuotePrefix() also removes plain
// indentation: "> > - [ ] x" and "  - [ ] x" both become "- [ ] x".
const QRegularExpression& quotePrefix() {
  static const QRegularExpression pattern = text::regex(u"^[ \\t]*(?:>[ \\t]*){0,}"_s);
  return pattern;
}

// Unanchored on purpose of use: splitCompoundLine() looks for it anywhere in a line, while the
// other callers go through matchesAtStart(). The box may be empty, so "-[]" counts too.
const QRegularExpression& itemMarker() {
  static const QRegularExpression pattern = text::regex(u"-[ \\t]*\\[[ xX]?\\]"_s);
  return pattern;
}

QString withoutQuotePrefix(QString line) {
  return line.remove(quotePrefix());
}

// A substring test without word boundaries; case is ignored only for names without Han characters.
bool sourceMentions(const QString& name, const QString& source) {
  return source.contains(name, text::containsHanScript(name) ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Marks the lines of Mermaid diagrams, fences included, the way sectionEnd reads them.
QList<bool> diagramLines(const QList<QString>& lines, qsizetype start) {
  // The result has one flag per line of the whole list; lines before `start` stay false. A fence
  // that is never closed marks everything to the end.
  QList<bool> inside(lines.size(), false);
  bool open = false;
  for (qsizetype i = start; i < lines.size(); ++i) {
    const QString trimmed = trimmedBlanks(lines[i]);
    if (open) {
      // Set before the closing test so that the closing fence itself is marked.
      inside[i] = true;
      if (trimmed == u"```"_s)
        open = false;
    } else if (trimmed.toLower().startsWith(u"```mermaid"_s)) {
      inside[i] = true;
      open = true;
    }
  }
  return inside;
}

// One generic owner role, as a case-insensitive group.
QString genericRole() {
  // The group is unanchored; a caller that needs the whole name to be a role has to add anchors,
  // as ungroundedOwners() does. Examples are "产品团队", "the design team" and "everyone".
  return u"(?i:(?:相关[\\p{Han}]{1,4}|主讲人|发言人|演示者|项目组长|组长|全体|大家|各方|技术|[\\p{Han}A-Za-z]{0,6}?(?:团队|人员|负责人|责任人|主持人|组织者)|[\\p{Han}A-Za-z]{2,6}?(?:方|组)|(?:the[ \\t]+)?(?:[A-Za-z-]+[ \\t]+)?(?:team|group|staff|committee|department)|presenter|speaker|host|organizer|moderator|all|everyone|stakeholders?))"_s;
}

QList<QString> itemKeys(const QList<QString>& items) {
  QList<QString> keys;
  keys.reserve(items.size());
  for (const QString& item : items)
    keys << BriefingTodos::itemKey(item);
  return keys;
}

bool similarToAny(const QString& key, const QList<QString>& keys) {
  for (const QString& other : keys) {
    if (BriefingTodos::isSimilar(key, other))
      return true;
  }
  return false;
}

} // namespace

const QRegularExpression& BriefingTodos::fieldLinePattern() {
  // Group 1 is the field without its checkbox, which attachFieldLines() relies on. Something must
  // follow the colon, so a bare "- [ ] Owner:" does not match.
  static const QRegularExpression pattern = text::regex(
      u"-[ \\t]*\\[[ xX]?\\][ \\t]*((?i:\\*{0,2}(?:责任人|负责人|执行人|截止(?:时间|日期)?|完成时间|Owner|Assignee|Responsible|Due(?:[ \\t]+Date)?|Deadline)\\*{0,2}[ \\t]*[:：].+))"_s);
  return pattern;
}

bool BriefingTodos::isItemLine(QStringView line) {
  return text::matchesAtStart(itemMarker(), withoutQuotePrefix(line.toString()));
}

// Puts each item of a line on its own line and repeats the quote prefix: "> Plan: - [ ] A - [ ] B"
// becomes "> Plan:", "> - [ ] A" and "> - [ ] B". A line with fewer than two markers is returned
// untouched.
QList<QString> BriefingTodos::splitCompoundLine(const QString& line) {
  QList<qsizetype> markers;
  for (auto it = itemMarker().globalMatch(line); it.hasNext();)
    markers << it.next().capturedStart();
  if (markers.size() < 2)
    return {line};

  static const QRegularExpression unanchoredPrefix = text::regex(u"[ \\t]*(?:>[ \\t]*){0,}"_s);
  static const QRegularExpression trailingBlanks = text::regex(u"[ \\t]+$"_s);
  // The pattern can match nothing at all, so this match succeeds on every line and capturedEnd()
  // is a usable offset.
  const QRegularExpressionMatch prefixMatch = unanchoredPrefix.match(
      line, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
  const qsizetype prefixEnd = prefixMatch.capturedEnd();
  QString prefix = prefixMatch.captured();
  // Quote prefixes are normalized to end in one blank; plain indentation is kept, so nested items
  // stay nested.
  if (prefix.contains(u'>'))
    prefix = prefix.remove(trailingBlanks) + u' ';

  QList<QString> result;
  const QString head = trimmedBlanks(QStringView(line).mid(prefixEnd, markers[0] - prefixEnd));
  if (!head.isEmpty())
    result << prefix + head;
  for (qsizetype i = 0; i < markers.size(); ++i) {
    const qsizetype end = i + 1 < markers.size() ? markers[i + 1] : line.size();
    result << prefix + trimmedBlanks(QStringView(line).mid(markers[i], end - markers[i]));
  }
  return result;
}

QString BriefingTodos::splitCompoundItems(const QString& text) {
  QStringList output;
  for (const QString& line : text.split(u'\n'))
    output << splitCompoundLine(line);
  return output.join(u'\n');
}

// Joins a field that stands as its own checkbox to the item above: "- [ ] Send report" and "- [ ]
// Owner: Bob" become "- [ ] Send report Owner: Bob". `pattern` must capture the field text in
// group 1.
QString BriefingTodos::attachFieldLines(const QString& text, const QRegularExpression& pattern) {
  // The field has to fill the whole line. The options are passed on because pattern() returns only
  // the text of the expression.
  const QRegularExpression whole(u"\\A(?:"_s + pattern.pattern() + u")\\z"_s,
                                 pattern.patternOptions());
  QStringList output;
  for (const QString& line : text.split(u'\n')) {
    const QRegularExpressionMatch match = whole.match(withoutQuotePrefix(line));
    // Only a directly preceding item line takes the field; a blank line between them prevents it.
    // Several field lines in a row all land on the same item, as it remains the last output line.
    if (match.hasMatch() && !output.isEmpty() && isItemLine(output.last())) {
      output.last() += u' ' + trimmedBlanks(match.captured(1));
      continue;
    }
    output << line;
  }
  return output.join(u'\n');
}

QString BriefingTodos::splitCompoundItemsOutsideDiagrams(const QString& text) {
  return BriefingFenceGuard::transformOutsideMermaid(text, splitCompoundItems);
}

QString BriefingTodos::attachFieldLinesOutsideDiagrams(const QString& text) {
  return BriefingFenceGuard::transformOutsideMermaid(
      text, [](const QString& guarded) { return attachFieldLines(guarded, fieldLinePattern()); });
}

QList<QString> BriefingTodos::extractItems(const QString& text) {
  // Diagrams go first, so that task-like lines in them are neither split nor collected.
  const QString split = splitCompoundItems(BriefingFenceGuard::stripMermaidBlocks(text));
  QList<QString> items;
  for (const QString& line : split.split(u'\n')) {
    // Items are returned without quote marks or indentation.
    const QString rest = trimmedBlanks(withoutQuotePrefix(line));
    if (text::matchesAtStart(itemMarker(), rest))
      items << rest;
  }
  return items;
}

// Reduces an item to what identifies the task, so that checkbox state, notes in parentheses, owner
// and punctuation do not matter: "- [x] Task: Send report (draft) Owner: Bob" gives "sendreport".
// An item made only of such parts gives an empty key.
QString BriefingTodos::itemKey(const QString& item) {
  static const QRegularExpression leadingMarker = text::regex(u"^-[ \\t]*\\[[ xX]?\\][ \\t]{0,}"_s);
  static const QRegularExpression taskLabel =
      text::regex(u"^(?i:(?:事项|Action|Task)[:：][ \\t]{0,})"_s);
  static const QRegularExpression parenthetical = text::regex(u"[（(][^（）()]*[）)]"_s);
  static const QRegularExpression field = text::regex(
      u"(?i:(?:责任人|负责人|执行人|截止(?:时间|日期)?|Owner|Assignee|Responsible|Due(?:[ \\t]+Date)?|Deadline)\\*{0,2}[ \\t]*[:：][ \\t]*\\S{0,})"_s);
  QString rest = item;
  // Must come before the task label is removed, because that pattern is anchored to the start of
  // the text.
  rest.remove(leadingMarker);
  rest.remove(taskLabel);
  rest.remove(parenthetical);
  rest.remove(field);
  rest = rest.toLower();

  QString key;
  // Walks code points rather than UTF-16 units, so characters outside the basic plane are not torn
  // into surrogates.
  for (char32_t scalar : rest.toUcs4()) {
    if (text::isLetterMarkOrNumber(scalar))
      key += QString::fromUcs4(&scalar, 1);
  }
  return key;
}

// Looks for the word alone and needs no colon after it.
bool BriefingTodos::hasFieldLabel(const QString& item) {
  static const QRegularExpression label =
      text::regex(u"(?i:责任人|负责人|执行人|截止|Owner|Assignee|Responsible|Due|Deadline)"_s);
  return label.match(item).hasMatch();
}

QSet<QString> BriefingTodos::bigrams(const QString& key) {
  const QList<qsizetype> bounds = text::graphemeBoundaries(key);
  QSet<QString> result;
  // Pairs neighbouring graphemes: boundaries 0, 1, 2, 3 for "abc" give "ab" and "bc". A single
  // grapheme gives no pair, and repeated pairs count once.
  for (qsizetype i = 0; i + 2 < bounds.size(); ++i)
    result.insert(key.mid(bounds[i], bounds[i + 2] - bounds[i]));
  return result;
}

bool BriefingTodos::isSimilar(const QString& a, const QString& b) {
  if (a == b)
    return true;
  // The minimum of four graphemes on both sides keeps a very short key from absorbing each longer
  // one that contains it.
  if (text::graphemeCount(a) >= 4 && text::graphemeCount(b) >= 4 &&
      (a.contains(b) || b.contains(a)))
    return true;
  const QSet<QString> first = bigrams(a);
  const QSet<QString> second = bigrams(b);
  // Keys too short for a pair match only when equal; this also keeps two empty sets from passing
  // the test below as 0 >= 0.
  if (first.isEmpty() || second.isEmpty())
    return false;
  // intersect() changes its object, hence the copy. Example: "abcde" and "abcdx" have 4 pairs each
  // and share 3, so 8·3 = 24 >= 3·8 = 24 and they are similar.
  const qsizetype shared = QSet<QString>(first).intersect(second).size();
  // 2·|A∩B| / (|A|+|B|) >= 0.75, in integers.
  return 8 * shared >= 3 * (first.size() + second.size());
}

// Keeps the first of similar items in input order and drops items whose key is empty. Similarity
// is not transitive, so the input order can affect the result.
QList<QString> BriefingTodos::dedupe(const QList<QString>& items) {
  QList<QString> texts;
  QList<QString> keys;
  for (const QString& item : items) {
    const QString key = itemKey(item);
    if (key.isEmpty())
      continue;
    qsizetype found = -1;
    for (qsizetype i = 0; i < keys.size(); ++i) {
      if (isSimilar(keys[i], key)) {
        found = i;
        break;
      }
    }
    if (found < 0) {
      texts << item;
      keys << key;
    } else if (hasFieldLabel(item) && !hasFieldLabel(texts[found])) {
      // The version with an owner or due date takes over the earlier place. The stored key stays
      // that of the first wording, and later items are compared with it.
      texts[found] = item;
    }
  }
  return texts;
}

// `start` is the first line after the section's heading. A heading of any level ends the section,
// deeper ones included; without one it runs to the end of the list.
qsizetype BriefingTodos::sectionEnd(const QList<QString>& lines, qsizetype start) {
  static const QRegularExpression anyHeading = text::regex(u"^#{1,6}[ \\t]+\\S"_s);
  const QList<bool> diagram = diagramLines(lines, start);
  for (qsizetype i = start; i < lines.size(); ++i) {
    if (!diagram[i] && anyHeading.match(lines[i]).hasMatch())
      return i;
  }
  return lines.size();
}

// Both texts must keep matching actionHeading in mergeIntoSection(); otherwise a later merge would
// not find the section and would append a second one.
QString BriefingTodos::sectionHeading(ResolvedOutputLanguage language) {
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return u"## 待办与未决问题"_s;
  case ResolvedOutputLanguage::english:
    return u"## Action Items & Open Questions"_s;
  }
  return {};
}

// Adds the items that the notes do not hold yet, either to the last action section or to a new one
// at the end. Items already in the section are deduplicated and gathered together on the way.
QString BriefingTodos::mergeIntoSection(const QList<QString>& items, const QString& notes,
                                        ResolvedOutputLanguage language) {
  if (items.isEmpty())
    return notes;
  static const QRegularExpression actionHeading = text::regex(
      u"\\A(?:#{2,3}[ \\t]+(?:\\d+[.、．][ \\t]*)?(?i:(?:待办|行动项|Action[ \\t]+Items?|Next[ \\t]+Steps?)).{0,})\\z"_s);

  QList<QString> lines = notes.split(u'\n');
  qsizetype heading = -1;
  // Searches backwards, so the last matching heading of level 2 or 3 is used when there are
  // several.
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    if (actionHeading.match(lines[i]).hasMatch()) {
      heading = i;
      break;
    }
  }

  if (heading < 0) {
    // Without a section, items anywhere in the notes count as present, and the notes come back
    // unchanged if nothing new remains.
    const QList<QString> keys = itemKeys(extractItems(notes));
    QList<QString> candidates;
    for (const QString& item : items) {
      if (!similarToAny(itemKey(item), keys))
        candidates << item;
    }
    const QList<QString> fresh = dedupe(candidates);
    if (fresh.isEmpty())
      return notes;
    return text::trimmed(notes, text::TrimSet::whitespaceAndNewlines) + u"\n\n"_s +
           sectionHeading(language) + u'\n' + fresh.join(u'\n');
  }

  const qsizetype bodyStart = heading + 1;
  const qsizetype end = sectionEnd(lines, bodyStart);
  const QList<QString> body = lines.mid(bodyStart, end - bodyStart);
  const QList<bool> diagram = diagramLines(body, 0);

  // Covers everything but the section body. New items found here are skipped, but the section's
  // own items stay even if they also appear elsewhere.
  const QString outside = (lines.mid(0, bodyStart) + lines.mid(end)).join(u'\n');
  const QList<QString> outsideKeys = itemKeys(extractItems(outside));
  // The section's items go in first, so dedupe() prefers their wording unless only the new one has
  // a field label.
  QList<QString> merged = extractItems(body.join(u'\n'));
  for (const QString& item : items) {
    if (!similarToAny(itemKey(item), outsideKeys))
      merged << item;
  }
  merged = dedupe(merged);

  // Task-like lines inside a diagram belong to the diagram and stay where they are.
  QList<QString> newBody;
  // Position in newBody where the first removed item stood. A body of intro, A, note, B becomes
  // intro, A, B, note: the rest is intro and note, and the items go in at 1.
  qsizetype firstItem = -1;
  for (qsizetype i = 0; i < body.size(); ++i) {
    if (!diagram[i] && isItemLine(body[i])) {
      if (firstItem < 0)
        firstItem = newBody.size();
      continue;
    }
    newBody << body[i];
  }
  // With no earlier item, the merged ones go directly under the heading.
  const qsizetype insertAt = firstItem < 0 ? 0 : firstItem;
  for (qsizetype i = 0; i < merged.size(); ++i)
    newBody.insert(insertAt + i, merged[i]);

  return (lines.mid(0, bodyStart) + newBody + lines.mid(end)).join(u'\n');
}

// Returns expression text for use inside a larger pattern. It accepts alternatives and optional
// angle brackets, as in "<team/everyone>".
QString BriefingTodos::genericOwnerPattern() {
  return u"<?"_s + genericRole() + u"(?:[/／、或]"_s + genericRole() + u")*>?"_s;
}

// Splits a field that names several owners: "<Ann>/Bob" gives "Ann" and "Bob".
QList<QString> BriefingTodos::ownerNames(const QString& owner) {
  static const QRegularExpression quoteMarks = text::regex(u"[<>《》“”\"']"_s);
  static const QRegularExpression separators = text::regex(u"[\\/／、或]"_s);
  QString rest = owner;
  rest.remove(quoteMarks);
  QList<QString> names;
  for (const QString& piece : rest.split(separators, Qt::SkipEmptyParts)) {
    const QString name = trimmedBlanks(piece);
    if (!name.isEmpty())
      names << name;
  }
  return names;
}

// One name found in the source is enough to count as grounded; an owner field that yields no name
// is ungrounded.
bool BriefingTodos::isOwnerUngrounded(const QString& owner, const QString& source) {
  for (const QString& name : ownerNames(owner)) {
    if (sourceMentions(name, source))
      return false;
  }
  return true;
}

// Lists each owner named in the notes but not in the transcript once, in order of appearance.
// Generic roles and texts too long for a name are left out.
QList<QString> BriefingTodos::ungroundedOwners(const QString& notes, const QString& transcript) {
  static const QRegularExpression ownerField = text::regex(
      u"(?i:(?:责任人|负责人|执行人|Owner|Assignee|Responsible)\\*{0,2}[ \\t]*[:：][ \\t]*\\*{0,2}【?([^，,；;。）)】\\r\\n]+))"_s);
  static const QRegularExpression trailingDue =
      text::regex(u"[ \\t]+(?i:(?:截止|Due|Deadline).*)$"_s);
  static const QRegularExpression genericOwner =
      text::regex(u"\\A(?:"_s + genericRole() + u")\\z"_s);
  static const QRegularExpression spaces = text::regex(u"\\s+"_s);

  QList<QString> result;
  const QString stripped = BriefingFenceGuard::stripMermaidBlocks(notes);
  for (auto it = ownerField.globalMatch(stripped); it.hasNext();) {
    QString owner = it.next().captured(1);
    // The limit applies to the raw capture, before a trailing due date is cut off.
    if (text::graphemeCount(owner) > 24)
      continue;
    // The capture runs on to the next punctuation mark or line end, so "Owner: Ann Due: Friday"
    // yields "Ann Due: Friday", which is cut to "Ann" here.
    owner.remove(trailingDue);
    for (const QString& name : ownerNames(owner)) {
      if (genericOwner.match(name).hasMatch())
        continue;
      bool qualifies = false;
      // Han names are limited by graphemes, at most 6; other names by words, at most 3.
      if (text::containsHanScript(name)) {
        qualifies = text::graphemeCount(name) < 7;
      } else {
        if (name.split(spaces, Qt::SkipEmptyParts).size() > 3)
          continue;
        qualifies = text::graphemeCount(name) < 25;
      }
      if (qualifies && !sourceMentions(name, transcript) && !result.contains(name))
        result << name;
    }
  }
  return result;
}

} // namespace tov
