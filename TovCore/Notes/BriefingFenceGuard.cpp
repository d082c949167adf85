/*
 * Works on notes line by line, with small predicates that classify a line as a fence, a Mermaid
 * opening or a heading. The two repair functions walk the lines with a flag for being inside a
 * block. The others share one mechanism: closed diagrams are swapped for keys, and the keys are
 * later replaced by the blocks or by nothing. A key map therefore belongs to the one text it was
 * made from.
 */
#include "TovCore/Notes/BriefingFenceGuard.h"

#include "TovCore/Support/Text.h"

#include <QStringList>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// Every fence line holds three backticks; most lines of a note hold none.
bool mayBeFence(const QString& line) {
  return line.contains(u"```"_s);
}

bool isMermaidOpening(const QString& line) {
  if (!mayBeFence(line))
    return false;
  static const QRegularExpression pattern = text::regex(
      u"\\A(?:^[ \\t]*```[ \\t]*mermaid(?:\\s.*)?$)\\z"_s, QRegularExpression::CaseInsensitiveOption);
  return pattern.match(text::trimmed(line, text::TrimSet::whitespace)).hasMatch();
}

// Exactly three backticks with nothing but blanks around them: "```js" and "````" are not bare, so
// neither can close a block.
bool isBareFence(const QString& line) {
  if (!mayBeFence(line))
    return false;
  static const QRegularExpression pattern = text::regex(u"\\A(?:^[ \\t]*```[ \\t]*$)\\z"_s);
  return pattern.match(text::trimmed(line, text::TrimSet::whitespace)).hasMatch();
}

bool isAnyFence(const QString& trimmedLine) {
  if (!mayBeFence(trimmedLine))
    return false;
  static const QRegularExpression pattern = text::regex(u"\\A(?:^[ \\t]*```.*$)\\z"_s);
  return pattern.match(trimmedLine).hasMatch();
}

// Other languages are left out on purpose of the pattern: a note that is one "```python" block
// keeps its fence.
bool isOuterWrapperOpening(const QString& trimmedLine) {
  static const QRegularExpression pattern = text::regex(
      u"\\A(?:```(?:markdown|md|text)?[ \\t]*)\\z"_s, QRegularExpression::CaseInsensitiveOption);
  return pattern.match(trimmedLine).hasMatch();
}

// One to six "#", then a blank and some text, so "#tag" is not a heading.
bool isHeading(const QString& trimmedLine) {
  static const QRegularExpression pattern = text::regex(u"\\A(?:#{1,6}[ \\t]+\\S.*)\\z"_s);
  return pattern.match(trimmedLine).hasMatch();
}

using text::trimmedBlanks;

QStringList linesOf(QStringView text) {
  QString source = text.toString();
  source.replace(u"\r\n"_s, u"\n"_s);
  return source.split(u'\n');
}

void dropTrailingBlankLines(QStringList& lines) {
  while (!lines.isEmpty() && trimmedBlanks(lines.last()).isEmpty())
    lines.removeLast();
}

} // namespace

QString BriefingFenceGuard::unwrapOuterMarkdownFence(QStringView text) {
  QStringList lines = linesOf(text);
  qsizetype first = -1;
  qsizetype last = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!trimmedBlanks(lines[i]).isEmpty()) {
      if (first < 0)
        first = i;
      last = i;
    }
  }
  // A single non-blank line gives first == last and cannot be both opening and closing fence.
  if (first < 0 || first >= last || !isBareFence(lines[last]) ||
      !isOuterWrapperOpening(trimmedBlanks(lines[first])))
    return text.toString();

  bool insideInnerBlock = false;
  for (qsizetype i = first + 1; i < last; ++i) {
    const QString trimmed = trimmedBlanks(lines[i]);
    if (!isAnyFence(trimmed))
      continue;
    const bool bare = isBareFence(trimmed);
    // Blocks do not nest: inside one, a fence with an info string such as "```js" is plain
    // content, and only a bare fence ends it.
    if (insideInnerBlock) {
      if (bare)
        insideInnerBlock = false;
    } else if (bare) {
      return text.toString();  // the wrapper would close here, before its last line
    } else {
      insideInnerBlock = true;
    }
  }
  if (insideInnerBlock)
    return text.toString();

  // The later index goes first; removing `first` before it would shift `last` by one.
  lines.removeAt(last);
  lines.removeAt(first);
  return lines.join(u'\n');
}

// A state machine over the lines. "```mermaid", "graph TD", "", "# Next" becomes "```mermaid",
// "graph TD", "```", "", "# Next". Without the blank line before it, "# Next" would stay in the
// diagram. Dropping trailing blanks cannot reach past the diagram, since its own opening line is
// not blank.
QString BriefingFenceGuard::closeUnclosedMermaidFences(QStringView text) {
  QStringList output;
  bool insideDiagram = false;
  bool previousLineBlank = false;
  for (const QString& line : linesOf(text)) {
    const QString trimmed = trimmedBlanks(line);
    if (!insideDiagram) {
      if (isMermaidOpening(trimmed)) {
        output << u"```mermaid"_s;
        insideDiagram = true;
        previousLineBlank = false;
      } else {
        output << line;
        previousLineBlank = trimmed.isEmpty();
      }
    } else if (isBareFence(trimmed)) {
      output << u"```"_s;
      insideDiagram = false;
      previousLineBlank = false;
    } else if (previousLineBlank && isHeading(trimmed)) {
      // A heading after a blank line starts the notes again: the diagram was never closed.
      dropTrailingBlankLines(output);
      output << u"```"_s << QString() << line;
      insideDiagram = false;
      previousLineBlank = false;
    } else {
      output << line;
      previousLineBlank = trimmed.isEmpty();
    }
  }
  if (insideDiagram) {
    dropTrailingBlankLines(output);
    output << u"```"_s;
  }
  return output.join(u'\n');
}

BriefingFenceGuard::ProtectedText BriefingFenceGuard::protectMermaid(QStringView input) {
  QString source = input.toString();
  source.replace(u"\r\n"_s, u"\n"_s);

  // The prefix grows until the input cannot contain it, so keys never collide with text.
  QString prefix = u"\uE000CQMERMAID"_s;
  while (source.contains(prefix))
    prefix += u'X';

  const QStringList lines = source.split(u'\n');
  // The next bare fence after each line, found in one backward pass, so that a note full of
  // unclosed openings is not scanned again for each of them.
  QList<qsizetype> nextBareFence(lines.size(), -1);
  // The last line keeps -1, as nothing follows it. For "```mermaid", "a", "```", "b" the result is
  // 2, 2, -1, -1.
  for (qsizetype i = lines.size() - 2; i >= 0; --i)
    nextBareFence[i] = isBareFence(lines[i + 1]) ? i + 1 : nextBareFence[i + 1];

  ProtectedText result;
  QStringList output;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (isMermaidOpening(lines[i])) {
      const qsizetype closing = nextBareFence[i];
      if (closing >= 0) {
        QStringList block{u"```mermaid"_s};
        block += lines.mid(i + 1, closing - i - 1);
        block << u"```"_s;
        // Blocks are numbered from 0 by the map's size before the insert. The closing U+E001 keeps
        // key 1 from matching the beginning of key 10 during replacement.
        const QString key = prefix + QString::number(result.blocks.size()) + u'\uE001';
        result.blocks.insert(key, block.join(u'\n'));
        output << key;
        // Resumes at the closing fence, which the loop's own increment then skips.
        i = closing;
        continue;
      }
    }
    output << lines[i];
  }
  result.text = output.join(u'\n');
  return result;
}

// The map iterates in string order (0, 1, 10, 2), which does no harm: keys from protectMermaid do
// not occur inside any of its blocks, so one replacement cannot disturb another.
QString BriefingFenceGuard::restoreMermaid(QString text, const MermaidBlocks& blocks) {
  for (auto it = blocks.cbegin(); it != blocks.cend(); ++it)
    text.replace(it.key(), it.value());
  return text;
}

// The transform sees one key line per closed diagram and must pass it through unchanged: a dropped
// or altered key loses its diagram, and a repeated one repeats it.
QString BriefingFenceGuard::transformOutsideMermaid(
    QStringView text, const std::function<QString(const QString&)>& transform) {
  ProtectedText guarded = protectMermaid(text);
  return restoreMermaid(transform(guarded.text), guarded.blocks);
}

// A diagram without a closing fence was never swapped for a key, so its lines remain in the
// result.
QString BriefingFenceGuard::stripMermaidBlocks(QStringView text) {
  ProtectedText guarded = protectMermaid(text);
  for (auto it = guarded.blocks.cbegin(); it != guarded.blocks.cend(); ++it)
    guarded.text.replace(it.key(), QString());
  return guarded.text;
}

} // namespace tov
