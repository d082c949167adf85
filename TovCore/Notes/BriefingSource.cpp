/*
 * Turns transcript entries, untranscribed spans and recording gaps into one numbered list of
 * segments and renders them as text blocks. build() filters, sorts and numbers; format() renders
 * one segment, and both join() and sourceHash() go through it. A change to the zhHans wording or
 * to the header layout therefore also changes the hashes. No state is kept between calls.
 */
#include "TovCore/Notes/BriefingSource.h"

#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/StableHash.h"
#include "TovCore/Support/Text.h"

#include <algorithm>
#include <utility>

namespace tov::BriefingSource {

namespace {

// Order among segments that start at the same millisecond.
int kindRank(const BriefingSourceSegment& segment) {
  // Has to be tested before isMissing: a gap carries isMissing false and would otherwise rank as
  // speech.
  if (segment.interruption)
    return 0;
  return segment.isMissing ? 2 : 1;
}

QString header(const BriefingSourceSegment& segment, ResolvedOutputLanguage language) {
  // A gap shows one time because its start and end are equal: index 4 gives "===SEG 5 (12:30)===",
  // while a speech or missing segment gets a range and, if known, the speaker.
  QString result = QStringLiteral("===SEG ") + QString::number(segment.index + 1) +
                   QStringLiteral(" (") + clockText(segment.startMs);
  if (segment.interruption)
    return result + QStringLiteral(")===");
  result += u'-' + clockText(segment.endMs) + u')';
  if (segment.speaker)
    result += u' ' + speakerLabel(*segment.speaker, language);
  return result + QStringLiteral("===");
}

QString missingNotice(const BriefingSourceSegment& segment, ResolvedOutputLanguage language) {
  const QString range = clockText(segment.startMs) + u'–' + clockText(segment.endMs);
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return QStringLiteral("_[此时间段（") + range +
           QStringLiteral("）尚未完成转写；如需引用该时段内容，请标注“待补转写”，不要推测或补写。]_");
  case ResolvedOutputLanguage::english:
    return QStringLiteral("_[This time span (") + range +
           QStringLiteral(") failed to transcribe; if referenced, note \"pending transcription\" "
                          "and do not speculate or fill gaps.]_");
  }
  return {};
}

QString noSpeechLine(ResolvedOutputLanguage language) {
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return QStringLiteral("_[此段无内容]_");
  case ResolvedOutputLanguage::english:
    return QStringLiteral("_[No speech in this segment]_");
  }
  return {};
}

} // namespace

QList<BriefingSourceSegment> build(const QList<TranscriptEntry>& transcript,
                                   const QList<MissingRange>& missing,
                                   const QList<InterruptionEntry>& interruptions) {
  QList<BriefingSourceSegment> segments;
  segments.reserve(transcript.size() + missing.size() + interruptions.size());
  for (const TranscriptEntry& entry : transcript) {
    QString text = text::trimmed(entry.text);
    // Dropping blank entries before numbering keeps the segment numbers free of holes.
    if (text.isEmpty())
      continue;
    // The index 0 is provisional here and in the two loops below; it is set after sorting.
    segments.append({0, entry.startMs, entry.endMs, entry.speaker, std::move(text), false, {}});
  }
  for (const MissingRange& range : missing)
    segments.append({0, range.startMs, range.endMs, std::nullopt, {}, true, {}});
  for (const InterruptionEntry& gap : interruptions)
    segments.append({0, gap.atMs, gap.atMs, std::nullopt, {}, false,
                     BriefingInterruption{gap.durationSeconds, gap.reasonText}});

  // Stability matters: two speech entries with the same start compare equal and must keep their
  // input order.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const BriefingSourceSegment& a, const BriefingSourceSegment& b) {
                     if (a.startMs != b.startMs)
                       return a.startMs < b.startMs;
                     return kindRank(a) < kindRank(b);
                   });
  // Numbering must follow the sort, since headers print these positions.
  for (qsizetype i = 0; i < segments.size(); ++i)
    segments[i].index = i;
  return segments;
}

QString format(const BriefingSourceSegment& segment, ResolvedOutputLanguage language) {
  const QString head = header(segment, language);
  if (segment.interruption)
    return head + u'\n' + segment.interruption->markerText(language);
  if (segment.isMissing)
    return head + u'\n' + missingNotice(segment, language);
  // Speech from build() is already trimmed and not empty, so the no-speech line appears only for a
  // segment made in another way.
  const QString body = text::trimmed(segment.text);
  return head + u'\n' + (body.isEmpty() ? noSpeechLine(language) : body);
}

QString join(const QList<BriefingSourceSegment>& segments, ResolvedOutputLanguage language) {
  qsizetype estimate = 0;
  // Only a reservation hint; notices and gap markers are not counted, and a low estimate costs no
  // more than a reallocation.
  for (const BriefingSourceSegment& segment : segments)
    estimate += segment.text.size() + 64;  // header and separator
  QString result;
  result.reserve(estimate);
  for (const BriefingSourceSegment& segment : segments) {
    // Each block has a header, so the result is empty only before the first one.
    if (!result.isEmpty())
      result += QStringLiteral("\n\n");
    result += format(segment, language);
  }
  return result;
}

QString sourceHash(const QList<BriefingSourceSegment>& segments) {
  // Hashes the blocks as join() would lay them out, without building the joined text.
  StableHash hash;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    // The separator must stay the same as in join().
    if (i > 0)
      hash.add(u"\n\n");
    // Headers are hashed as well, so a changed speaker or segment number gives a new hash even
    // when the spoken words are the same.
    hash.add(format(segments[i], ResolvedOutputLanguage::zhHans));
  }
  return hash.hex();
}

QString speakerLabel(const QString& speaker, ResolvedOutputLanguage language) {
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return speaker;
  case ResolvedOutputLanguage::english:
    // Only an exact match is translated; other labels pass through unchanged.
    if (speaker == u"我")
      return QStringLiteral("Me");
    if (speaker == u"对方")
      return QStringLiteral("Others");
    return speaker;
  }
  return speaker;
}

} // namespace tov::BriefingSource
