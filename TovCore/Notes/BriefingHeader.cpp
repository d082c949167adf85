/*
 * Builds the Markdown callouts that stand above a note, in the output language, and joins them to
 * the content. Each callout is one line of a list, and joining the list with blank lines keeps
 * them apart; on adjacent lines, Markdown would run them into a single quote block.
 */
#include "TovCore/Notes/BriefingHeader.h"

#include <QStringList>

namespace tov {

using namespace Qt::Literals::StringLiterals;

// In English, with template "X" and two failed chunks, the info line reads form · detail ·
// Template: X · model · Generated time, and the warning starts "2 audio segments". A zero or
// negative count gives no warning.
QString BriefingHeader::make(NoteForm form, DetailLevel detail, const QString& modelName,
                             const QString& generatedAt, std::int64_t missingChunkCount,
                             bool hasUnderDetailed, const std::optional<QString>& templateName,
                             ResolvedOutputLanguage language) {
  const QString count = QString::number(missingChunkCount);
  QStringList lines;
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    lines << u"> [!info] "_s + chineseTitle(form) + u" · "_s + chineseTitle(detail) + u" · "_s +
                 (templateName ? u"模板："_s + *templateName + u" · "_s : QString()) + modelName +
                 u" · "_s + generatedAt + u" 生成"_s;
    if (missingChunkCount > 0)
      lines << u"> [!warning] 有 "_s + count + u" 段转写失败，纪要可能不完整。补转写后可重新生成。"_s;
    if (hasUnderDetailed)
      lines << u"> [!warning] 部分内容可能概括过度，建议对照转写复核。"_s;
    break;
  case ResolvedOutputLanguage::english:
    lines << u"> [!info] "_s + englishTitle(form) + u" · "_s + englishTitle(detail) + u" · "_s +
                 (templateName ? u"Template: "_s + *templateName + u" · "_s : QString()) +
                 modelName + u" · Generated "_s + generatedAt;
    if (missingChunkCount > 0)
      lines << u"> [!warning] "_s + count + u" audio "_s +
                   (missingChunkCount == 1 ? u"segment"_s : u"segments"_s) +
                   u" failed to transcribe; the notes may be incomplete. Retry transcription and regenerate if needed."_s;
    if (hasUnderDetailed)
      lines << u"> [!warning] Some sections may be overly condensed; consider reviewing against the transcript."_s;
    break;
  }
  return lines.join(u"\n\n"_s);
}

// The blank line ends the last callout, so the content is not read as part of it.
QString BriefingHeader::compose(const QString& header, const QString& content) {
  return header + u"\n\n"_s + content;
}

} // namespace tov
