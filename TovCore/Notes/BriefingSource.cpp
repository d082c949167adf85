#include "TovCore/Notes/BriefingSource.h"

#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/Text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tov::BriefingSource {

namespace {

// Order among segments that start at the same millisecond.
int kindRank(const BriefingSourceSegment& segment) {
  if (segment.interruption)
    return 0;
  return segment.isMissing ? 2 : 1;
}

QString header(const BriefingSourceSegment& segment, ResolvedOutputLanguage language) {
  QString result = QStringLiteral("===SEG ") + QString::number(segment.index + 1) +
                   QStringLiteral(" (") + clock(segment.startMs);
  if (segment.interruption)
    return result + QStringLiteral(")===");
  result += u'-' + clock(segment.endMs) + u')';
  if (segment.speaker)
    result += u' ' + speakerLabel(*segment.speaker, language);
  return result + QStringLiteral("===");
}

QString missingNotice(const BriefingSourceSegment& segment, ResolvedOutputLanguage language) {
  const QString range = clock(segment.startMs) + u'–' + clock(segment.endMs);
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

// 64-bit FNV-1a over the UTF-8 form of text given in pieces, encoded on the fly so that a
// whole rendered source never has to be built or converted at once. Encodes exactly as
// QString::toUtf8: a surrogate pair is one scalar, a lone surrogate becomes "?".
class Fnv1a64 {
public:
  void add(QStringView text) {
    for (const QChar unit : text) {
      const char16_t u = unit.unicode();
      if (m_pendingHigh) {
        const char16_t high = std::exchange(m_pendingHigh, 0);
        if (QChar::isLowSurrogate(u)) {
          addScalar(QChar::surrogateToUcs4(high, u));
          continue;
        }
        addScalar(replacement);
      }
      if (QChar::isHighSurrogate(u))
        m_pendingHigh = u;
      else
        addScalar(QChar::isLowSurrogate(u) ? replacement : char32_t(u));
    }
  }

  QString hex() {
    if (m_pendingHigh) {
      addScalar(replacement);
      m_pendingHigh = 0;
    }
    return QString::asprintf("%016llx", static_cast<unsigned long long>(m_hash));
  }

private:
  static constexpr char32_t replacement = u'?';

  void addByte(std::uint32_t byte) {
    m_hash ^= byte;
    m_hash *= 0x100000001b3ULL;  // FNV-1a 64-bit prime
  }

  void addScalar(char32_t c) {
    if (c < 0x80) {
      addByte(c);
    } else if (c < 0x800) {
      addByte(0xC0 | (c >> 6));
      addByte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      addByte(0xE0 | (c >> 12));
      addByte(0x80 | ((c >> 6) & 0x3F));
      addByte(0x80 | (c & 0x3F));
    } else {
      addByte(0xF0 | (c >> 18));
      addByte(0x80 | ((c >> 12) & 0x3F));
      addByte(0x80 | ((c >> 6) & 0x3F));
      addByte(0x80 | (c & 0x3F));
    }
  }

  std::uint64_t m_hash = 0xcbf29ce484222325ULL;  // FNV-1a 64-bit offset basis
  char16_t m_pendingHigh = 0;
};

} // namespace

QList<BriefingSourceSegment> build(const QList<TranscriptEntry>& transcript,
                                   const QList<MissingRange>& missing,
                                   const QList<InterruptionEntry>& interruptions) {
  QList<BriefingSourceSegment> segments;
  segments.reserve(transcript.size() + missing.size() + interruptions.size());
  for (const TranscriptEntry& entry : transcript) {
    QString text = text::trimmed(entry.text);
    if (text.isEmpty())
      continue;
    segments.append({0, entry.startMs, entry.endMs, entry.speaker, std::move(text), false, {}});
  }
  for (const MissingRange& range : missing)
    segments.append({0, range.startMs, range.endMs, std::nullopt, {}, true, {}});
  for (const InterruptionEntry& gap : interruptions)
    segments.append({0, gap.atMs, gap.atMs, std::nullopt, {}, false,
                     BriefingInterruption{gap.durationSeconds, gap.reasonText}});

  std::stable_sort(segments.begin(), segments.end(),
                   [](const BriefingSourceSegment& a, const BriefingSourceSegment& b) {
                     if (a.startMs != b.startMs)
                       return a.startMs < b.startMs;
                     return kindRank(a) < kindRank(b);
                   });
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
  const QString body = text::trimmed(segment.text);
  return head + u'\n' + (body.isEmpty() ? noSpeechLine(language) : body);
}

QString join(const QList<BriefingSourceSegment>& segments, ResolvedOutputLanguage language) {
  qsizetype estimate = 0;
  for (const BriefingSourceSegment& segment : segments)
    estimate += segment.text.size() + 64;  // header and separator
  QString result;
  result.reserve(estimate);
  for (const BriefingSourceSegment& segment : segments) {
    if (!result.isEmpty())
      result += QStringLiteral("\n\n");
    result += format(segment, language);
  }
  return result;
}

QString clock(std::int64_t offsetMs) {
  const std::int64_t ms = std::max<std::int64_t>(offsetMs, 0);
  const auto seconds = static_cast<long long>((ms / 1000) % 60);
  char buffer[32];
  const int length =
      ms < 3'600'000
          ? std::snprintf(buffer, sizeof buffer, "%02lld:%02lld",
                          static_cast<long long>(ms / 1000 / 60), seconds)
          : std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld",
                          static_cast<long long>(ms / 3'600'000),
                          static_cast<long long>((ms / 60'000) % 60), seconds);
  return QString::fromLatin1(buffer, length);
}

QString stableHash(QStringView text) {
  Fnv1a64 hash;
  hash.add(text);
  return hash.hex();
}

QString sourceHash(const QList<BriefingSourceSegment>& segments) {
  // Hashes the blocks as join() would lay them out, without building the joined text.
  Fnv1a64 hash;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    if (i > 0)
      hash.add(u"\n\n");
    hash.add(format(segments[i], ResolvedOutputLanguage::zhHans));
  }
  return hash.hex();
}

QString speakerLabel(const QString& speaker, ResolvedOutputLanguage language) {
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return speaker;
  case ResolvedOutputLanguage::english:
    if (speaker == u"我")
      return QStringLiteral("Me");
    if (speaker == u"对方")
      return QStringLiteral("Others");
    return speaker;
  }
  return speaker;
}

} // namespace tov::BriefingSource
