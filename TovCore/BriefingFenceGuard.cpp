/*
 * Swaps each closed Mermaid block for a key and keeps the block in a map, so that a transform sees
 * neither its fences nor its diagram lines. The public helpers build on protectMermaid(); a
 * transform must pass the keys through unchanged, or their blocks cannot be put back.
 */
#include "TovCore/BriefingFenceGuard.h"

#include "TovCore/Text.h"

#include <QStringList>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isMermaidOpening(const QString& line) {
  // After "mermaid" the line must end or go on with white space: "``` Mermaid title" opens a
  // block, "```mermaidx" does not.
  static const QRegularExpression pattern = text::regex(
      u"\\A(?:^[ \\t]*```[ \\t]*mermaid(?:\\s.*)?$)\\z"_s, QRegularExpression::CaseInsensitiveOption);
  return pattern.match(text::trimmed(line, text::TrimSet::whitespace)).hasMatch();
}

bool isBareFence(const QString& line) {
  static const QRegularExpression pattern = text::regex(u"\\A(?:^[ \\t]*```[ \\t]*$)\\z"_s);
  return pattern.match(text::trimmed(line, text::TrimSet::whitespace)).hasMatch();
}

} // namespace

BriefingFenceGuard::ProtectedText BriefingFenceGuard::protectMermaid(QStringView input) {
  QString source = input.toString();
  source.replace(u"\r\n"_s, u"\n"_s);

  // The prefix grows until the input cannot contain it, so keys never collide with text.
  QString prefix = u"\uE000CQMERMAID"_s;
  while (source.contains(prefix))
    prefix += u'X';

  const QStringList lines = source.split(u'\n');
  ProtectedText result;
  QStringList output;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (isMermaidOpening(lines[i])) {
      qsizetype closing = -1;
      for (qsizetype j = i + 1; j < lines.size(); ++j) {
        if (isBareFence(lines[j])) {
          closing = j;
          break;
        }
      }
      if (closing >= 0) {
        QStringList block{u"```mermaid"_s};
        block += lines.mid(i + 1, closing - i - 1);
        block << u"```"_s;
        // The final U+E001 ends the number; without it, the key of block 1 would also match the
        // start of block 10's key on restoring.
        const QString key = prefix + QString::number(result.blocks.size()) + u'\uE001';
        result.blocks.insert(key, block.join(u'\n'));
        output << key;
        // The loop's ++i then steps past the closing fence.
        i = closing;
        continue;
      }
    }
    output << lines[i];
  }
  result.text = output.join(u'\n');
  return result;
}

QString BriefingFenceGuard::restoreMermaid(QString text, const MermaidBlocks& blocks) {
  for (auto it = blocks.cbegin(); it != blocks.cend(); ++it)
    text.replace(it.key(), it.value());
  return text;
}

QString BriefingFenceGuard::transformOutsideMermaid(
    QStringView text, const std::function<QString(const QString&)>& transform) {
  ProtectedText guarded = protectMermaid(text);
  return restoreMermaid(transform(guarded.text), guarded.blocks);
}

QString BriefingFenceGuard::stripMermaidBlocks(QStringView text) {
  ProtectedText guarded = protectMermaid(text);
  for (auto it = guarded.blocks.cbegin(); it != guarded.blocks.cend(); ++it)
    guarded.text.replace(it.key(), QString());
  return guarded.text;
}

} // namespace tov
