/*
 * Turns timed source segments into parts of roughly equal speech and renders the topic index that
 * says what the parts cover. Planning first expands the input: long speech is cut near sentence
 * ends, each piece receives a share of the segment's time, and the list is renumbered. Parts are
 * then formed greedily over that list and never cut a segment again. Lengths are counted in
 * grapheme clusters once, during expansion, and travel in a list parallel to the segments, so both
 * must stay the same length. Nothing is kept between calls except constants and regular
 * expressions built on first use.
 */
#include "TovCore/Notes/BriefingPlanner.h"

#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Support/Numeric.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/Text.h"

#include <algorithm>

namespace tov::BriefingPlanner {

namespace {

constexpr double splitThreshold = 1.15;  // segments up to 1.15 x the window stay whole
// The search for a cut starts at this share of the limit: at character 1240 for a limit of 2000. A
// cut found there leaves more than 60 % of the limit in the chunk before trimming.
constexpr double searchStartShare = 0.62;
// A part may close only after reaching this share of its even portion, for example 8250 characters
// when the portion is 15000.
constexpr double minimumFillShare = 0.55;
constexpr qsizetype topicPreviewChars = 90;

// Each entry must be a single UTF-16 unit, because isBreakCharacter compares only clusters of size
// 1. The full stop is absent since it counts only before white space.
const QString& breakCharacterSet() {
  static const QString set = QStringLiteral("。！？!?；;，,、：:");
  return set;
}

bool isBreakCharacter(QStringView character) {
  return character.size() == 1 && breakCharacterSet().contains(character.front());
}

// A character made only of white space or line breaks. Those are single BMP scalars that
// join no neighbour into one character, except CR LF.
bool isSpaceCharacter(QStringView character) {
  return (character.size() == 1 &&
          text::isInTrimSet(character.front().unicode(), text::TrimSet::whitespaceAndNewlines)) ||
         character == u"\r\n";
}

// A lone carriage return does not count, so it can neither start nor end a blank line here.
bool isLineFeed(QStringView character) {
  return character == u"\n" || character == u"\r\n";
}

bool isSpaceOrTab(QStringView character) {
  return character == u" " || character == u"\t";
}

// Expects a numerator of at least 0 and a positive denominator. 9000 / 4000 gives 2 + 1 = 3;
// adding denominator - 1 first could overflow for a large numerator.
std::int64_t ceilingDivision(std::int64_t numerator, std::int64_t denominator) {
  return numerator / denominator + (numerator % denominator != 0 ? 1 : 0);
}

// The text of the given language.
QString inLanguage(ResolvedOutputLanguage language, const char16_t* zhHans, const char16_t* english) {
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return QString::fromUtf16(zhHans);
  case ResolvedOutputLanguage::english:
    return QString::fromUtf16(english);
  }
  return {};
}

QString heading(ResolvedOutputLanguage language) {
  return inLanguage(language, u"## 全程议题索引", u"## Meeting Topic Index");
}

QString separator(ResolvedOutputLanguage language) {
  return inLanguage(language, u"：", u": ");
}

QString timeRange(std::int64_t startMs, std::int64_t endMs) {
  return clockText(startMs) + u'–' + clockText(endMs);
}

// The first speech text with white-space runs collapsed, cut to 90 characters. Only as
// much of a long text is collapsed as the preview can show.
QString previewOf(const BriefingPartPlan& plan) {
  static const QRegularExpression whitespaceRun = text::regex(QStringLiteral("\\s+"));
  const auto collapsed = [](QStringView text) {
    return text::trimmed(text.toString().replace(whitespaceRun, QStringLiteral(" ")));
  };
  // The first speech segment decides the preview. A part made only of missing spans or gaps yields
  // an empty string, which programmaticTopicMap replaces with a fixed phrase.
  for (const BriefingSourceSegment& segment : plan.segments) {
    if (!segment.isSpeech())
      continue;
    // Tries the first 1024 UTF-16 units, then 4096, 16384 and so on, because a long run of white
    // space can collapse to very little visible text.
    for (qsizetype prefix = 1024; prefix < segment.text.size(); prefix *= 4) {
      // More characters than shown plus one that the cut may have split: the rest of the
      // text cannot change what is shown.
      const QString head = collapsed(QStringView(segment.text).left(prefix));
      if (text::graphemeCount(head) > topicPreviewChars + 1)
        return text::truncated(head, topicPreviewChars, u"…");
    }
    return text::truncated(collapsed(segment.text), topicPreviewChars, u"…");
  }
  return {};
}

QStringList headingTitles(const QString& markdown) {
  // Accepts levels 2 to 4 only: "### Budget" gives "Budget", while "# Budget" and "##### Budget"
  // are passed over.
  static const QRegularExpression headingLine = text::regex(QStringLiteral("^#{2,4}\\s+(.+)$"));
  constexpr qsizetype maximumTitles = 5;
  QStringList titles;
  for (const QStringView line : QStringView(markdown).split(u'\n', Qt::SkipEmptyParts)) {
    const auto match = headingLine.match(text::trimmed(line, text::TrimSet::whitespace));
    if (!match.hasMatch())
      continue;
    titles.append(text::trimmed(match.capturedView(1), text::TrimSet::whitespace));
    if (titles.size() == maximumTitles)
      break;
  }
  return titles;
}

} // namespace

QStringList breakCharacters() {
  QStringList characters;
  for (const QChar c : breakCharacterSet())
    characters.append(QString(c));
  return characters;
}

// Synthesis loses 6000 characters for each step of the level number, so a level number of 1 gives
// 22000. The last return covers only values outside the enumerations.
std::int64_t sourceTargetChars(NoteForm form, DetailLevel detail) {
  switch (form) {
  case NoteForm::synthesis:
    return 28000 - 6000 * levelNumber(detail);
  case NoteForm::detailed:
    switch (detail) {
    case DetailLevel::concise:
      return 28000;
    case DetailLevel::balanced:
      return 20000;
    case DetailLevel::detailed:
      return 14000;
    }
    break;
  }
  return 28000;
}

std::int64_t effectiveTargetChars(std::int64_t preferred, std::optional<std::int64_t> ceiling) {
  if (!ceiling || *ceiling <= 0)
    return preferred;
  // A ceiling of 8000 allows 12000, and one of 2000 gives 3000, which is raised to 4000. A
  // `preferred` below the limit is returned as it is, even under 4000; expand and plan apply the
  // minimum themselves.
  const std::int64_t limit = std::max<std::int64_t>(
      numeric::truncatedInt64(static_cast<double>(*ceiling) * 1.5), minimumWindowChars);
  return std::min(preferred, limit);
}

namespace {

// A chunk of a split text and its length in characters.
struct Chunk {
  QString text;
  std::int64_t chars = 0;
};

// splitAtBoundaries of a trimmed, non-empty text whose grapheme boundaries are known,
// counting each chunk's characters from those boundaries.
QList<Chunk> splitCounting(const QString& whole, const QList<qsizetype>& bounds,
                           std::int64_t maxChars) {
  // `bounds` holds one more entry than there are characters, from 0 to the text's end, so
  // character i spans bounds[i] to bounds[i + 1].
  const qsizetype limit = std::max(maxChars, minimumSplitChars);
  const qsizetype count = bounds.size() - 1;
  if (count <= limit)
    return {{whole, count}};

  const QStringView view(whole);
  // Character i of the whole text.
  const auto at = [&](qsizetype i) { return view.sliced(bounds[i], bounds[i + 1] - bounds[i]); };
  // Characters first..end-1, trimmed. Trimming removes single BMP units only, so a trimmed
  // end normally lies on a character boundary; otherwise the chunk is counted afresh.
  QList<Chunk> chunks;
  const auto appendTrimmed = [&](qsizetype first, qsizetype end) {
    // Half of a surrogate pair is not a character by itself, so it is excluded before the
    // white-space lookup.
    const auto isTrimmed = [](QChar unit) {
      return !unit.isSurrogate() &&
             text::isInTrimSet(unit.unicode(), text::TrimSet::whitespaceAndNewlines);
    };
    qsizetype from = bounds[first];
    qsizetype to = bounds[end];
    while (from < to && isTrimmed(view[from]))
      ++from;
    while (to > from && isTrimmed(view[to - 1]))
      --to;
    if (from == to)
      return;
    // The distance between two exact boundaries is the character count: boundaries 3 and 10 mean 7
    // characters. A space carrying a combining mark is one cluster, and trimming the space alone
    // ends inside it, which is why the match is checked before the distance is used.
    const auto fromIt = std::lower_bound(bounds.cbegin() + first, bounds.cbegin() + end + 1, from);
    const auto toIt = std::lower_bound(fromIt, bounds.cbegin() + end + 1, to);
    const QString chunk = view.sliced(from, to - from).toString();
    const bool onBoundaries = *fromIt == from && *toIt == to;
    chunks.append({chunk, onBoundaries ? toIt - fromIt : text::graphemeCount(chunk)});
  };

  const auto searchStart = static_cast<qsizetype>(static_cast<double>(limit) * searchStartShare);
  qsizetype begin = 0;  // first character of what remains
  while (count - begin > limit) {
    const qsizetype remaining = count - begin;
    // One character past the limit is visible, so a full stop in the last allowed position can
    // still be tested for following white space.
    const qsizetype searchEnd = std::min(limit + 1, remaining);  // relative, exclusive
    qsizetype cut = -1;
    // Moves the cut behind the white space that follows, so the next chunk starts with text. If
    // that run reaches past the limit the candidate is dropped and an earlier one stands. Keeping
    // the maximum makes each chunk as full as possible.
    const auto consider = [&](qsizetype candidate) {
      while (candidate < searchEnd && isSpaceCharacter(at(begin + candidate)))
        ++candidate;
      if (candidate <= limit)
        cut = std::max(cut, candidate);
    };
    for (qsizetype i = searchStart; i < searchEnd; ++i) {
      const QStringView character = at(begin + i);
      if (isBreakCharacter(character)) {
        consider(i + 1);
      } else if (character == u".") {
        // Requiring white space after the full stop keeps "3.5" or a file name in one piece.
        if (i == searchEnd - 1 || isSpaceCharacter(at(begin + i + 1)))
          consider(i + 1);
      } else if (isLineFeed(character)) {
        // A single line break is no cut point. The line between two breaks may hold spaces or
        // tabs, and the cut falls after the second break.
        qsizetype j = i + 1;
        while (j < searchEnd && isSpaceOrTab(at(begin + j)))
          ++j;
        if (j < searchEnd && isLineFeed(at(begin + j)))
          consider(j + 1);
      }
    }
    // Without a candidate the text is cut hard at the limit, possibly inside a word but not inside
    // a grapheme cluster. The cut is thus positive in each round and the loop advances.
    if (cut < 0)
      cut = limit;
    appendTrimmed(begin, begin + cut);
    begin += cut;
    while (begin < count && isSpaceCharacter(at(begin)))
      ++begin;
  }
  appendTrimmed(begin, count);
  return chunks;
}

} // namespace

QStringList splitAtBoundaries(QStringView input, std::int64_t maxChars) {
  // The boundaries below are offsets into this trimmed copy, so trimming has to come first.
  const QString whole = text::trimmed(input);
  if (whole.isEmpty())
    return {};
  QStringList texts;
  for (Chunk& chunk : splitCounting(whole, text::graphemeBoundaries(whole), maxChars))
    texts.append(std::move(chunk.text));
  return texts;
}

namespace {

// The expanded segments with the speech characters of each, counted once.
struct Expansion {
  QList<BriefingSourceSegment> segments;
  QList<std::int64_t> speechChars;
};

Expansion expandCounting(const QList<BriefingSourceSegment>& segments, std::int64_t targetChars) {
  const std::int64_t window = std::max(targetChars, minimumWindowChars);
  Expansion result;
  result.segments.reserve(segments.size());
  result.speechChars.reserve(segments.size());
  for (const BriefingSourceSegment& segment : segments) {
    if (!segment.isSpeech()) {
      result.segments.append(segment);
      result.speechChars.append(0);
      continue;
    }
    // Speech with nothing but white space adds no entry to either list, which also keeps it out of
    // the numbering.
    const QString body = text::trimmed(segment.text);
    if (body.isEmpty())
      continue;
    // Times are put in order before being shared out: -50..200 becomes 0..200, and 500..300
    // becomes the empty span 500..500.
    const std::int64_t startMs = std::max<std::int64_t>(segment.startMs, 0);
    const std::int64_t endMs = std::max(segment.endMs, startMs);
    const std::int64_t spanMs = endMs - startMs;  // both >= 0: cannot overflow

    // With a window of 4000, a text of 4500 characters stays whole and one of 5000 is split at
    // 4000, not at the threshold.
    const double splitAbove = static_cast<double>(window) * splitThreshold;
    QStringList pieces{body};
    QList<std::int64_t> lengths;
    // A text of no more UTF-16 units than the threshold cannot have more characters.
    if (static_cast<double>(body.size()) <= splitAbove) {
      lengths.append(text::graphemeCount(body));
    } else {
      const QList<qsizetype> bounds = text::graphemeBoundaries(body);
      lengths.append(bounds.size() - 1);
      if (static_cast<double>(lengths.front()) > splitAbove) {
        pieces.clear();
        lengths.clear();
        for (Chunk& chunk : splitCounting(body, bounds, window)) {
          pieces.append(std::move(chunk.text));
          lengths.append(chunk.chars);
        }
      }
    }
    // The total is summed over the trimmed pieces rather than taken from the body, so the last
    // piece ends exactly at the span's end.
    std::int64_t total = 0;
    for (const std::int64_t pieceLength : std::as_const(lengths))
      total += pieceLength;
    // Rounded offsets into the span; a product rounded past the span (possible near the
    // 64-bit limit) is held at its end.
    const auto offset = [spanMs](double fraction) {
      return std::clamp<std::int64_t>(
          numeric::roundedInt64(fraction * static_cast<double>(spanMs)), 0, spanMs);
    };
    std::int64_t before = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      // Pieces of 3000 and 1000 characters in a span of 60000 ms get 0..45000 and 45000..60000.
      // One piece's end and the next one's start come from the same quotient, so no time is lost
      // between them.
      const double from = total == 0 ? 0.0 : static_cast<double>(before) / total;
      const double to =
          total == 0 ? 1.0 : std::min(static_cast<double>(before + lengths[i]) / total, 1.0);
      BriefingSourceSegment piece = segment;
      piece.startMs = startMs + offset(from);
      piece.endMs = startMs + offset(to);
      piece.text = pieces[i];
      result.segments.append(std::move(piece));
      result.speechChars.append(lengths[i]);
      before += lengths[i];
    }
  }
  // Numbered last, because dropping and splitting shift positions; afterwards `index` equals the
  // list position that plan reports as segmentStart and segmentEnd.
  for (qsizetype i = 0; i < result.segments.size(); ++i)
    result.segments[i].index = i;
  return result;
}

} // namespace

QList<BriefingSourceSegment> expand(const QList<BriefingSourceSegment>& segments,
                                    std::int64_t targetChars) {
  return expandCounting(segments, targetChars).segments;
}

QList<BriefingPartPlan> plan(const QList<BriefingSourceSegment>& segments,
                             std::int64_t targetChars) {
  const std::int64_t window = std::max(targetChars, minimumWindowChars);
  const auto [expanded, chars] = expandCounting(segments, window);
  if (expanded.isEmpty())
    return {};
  std::int64_t total = 0;
  for (const std::int64_t c : chars)
    total += c;
  // A total of 45000 with a window of 20000 gives 3 parts of 15000 each. Input holding only gaps
  // has a total of 0 and still gets one part.
  const std::int64_t partCount = std::max<std::int64_t>(1, ceilingDivision(total, window));
  const std::int64_t perPart = std::max<std::int64_t>(1, ceilingDivision(total, partCount));
  const double minimumFill = static_cast<double>(perPart) * minimumFillShare;

  // Each part is the range [first, end) of expanded segments.
  struct Range {
    qsizetype first;
    qsizetype end;
  };
  QList<Range> ranges;
  const auto n = static_cast<std::int64_t>(expanded.size());
  qsizetype currentFirst = 0;
  std::int64_t filled = 0;
  for (qsizetype j = 0; j < expanded.size(); ++j) {
    const auto closed = static_cast<std::int64_t>(ranges.size());
    const bool currentIsEmpty = currentFirst == j;
    // A part closes before segment j only if another part may follow, enough segments remain to
    // fill the later parts, j would exceed the even portion, and the part is full enough. With a
    // portion of 15000, 14000 + 2000 closes at 14000, but 8000 + 9000 goes on to 17000 since 8000
    // is under 8250. The result can therefore have fewer parts than partCount.
    if (!currentIsEmpty && closed < partCount - 1 && n - j >= partCount - 1 - closed &&
        filled + chars[j] > perPart && static_cast<double>(filled) >= minimumFill) {
      ranges.append({currentFirst, j});
      currentFirst = j;
      filled = 0;
    }
    filled += chars[j];
  }
  // currentFirst is at most the last segment's position, so this range is not empty either and
  // front() and back() below are valid.
  ranges.append({currentFirst, expanded.size()});

  QList<BriefingPartPlan> plans;
  plans.reserve(ranges.size());
  for (const Range& range : std::as_const(ranges)) {
    BriefingPartPlan part;
    part.index = plans.size();
    part.segments = expanded.mid(range.first, range.end - range.first);
    const BriefingSourceSegment& first = part.segments.front();
    const BriefingSourceSegment& last = part.segments.back();
    part.segmentStart = first.index;
    part.segmentEnd = last.index;
    part.startMs = first.startMs;
    // Missing spans and gaps keep their times unchecked, so an end before the start is possible
    // and is held at the start.
    part.endMs = std::max(first.startMs, last.endMs);
    for (qsizetype j = range.first; j < range.end; ++j)
      part.chars += chars[j];
    part.sourceHash = BriefingSource::sourceHash(part.segments);
    plans.append(std::move(part));
  }
  return plans;
}

QString programmaticTopicMap(const QList<BriefingPartPlan>& plans,
                             ResolvedOutputLanguage language) {
  QStringList lines{heading(language)};
  for (const BriefingPartPlan& part : plans) {
    QString preview = previewOf(part);
    if (preview.isEmpty())
      preview = inLanguage(language, u"本时段转写内容", u"Transcript segment content");
    lines.append(QStringLiteral("- ") + timeRange(part.startMs, part.endMs) + separator(language) +
                 preview);
  }
  return lines.join(u'\n');
}

QString summaryTopicMap(const QList<PartDigest>& digests, ResolvedOutputLanguage language) {
  QStringList lines{heading(language)};
  for (const PartDigest& digest : digests) {
    QStringList topics;
    // The summary comes first, followed by up to five headings. Exact repeats and empty entries
    // are dropped, so a heading equal to the summary appears once.
    for (const QString& topic : QStringList{text::trimmed(digest.summary)} + headingTitles(digest.text))
      if (!topic.isEmpty() && !topics.contains(topic))
        topics.append(topic);
    const QString listed = topics.isEmpty()
                               ? inLanguage(language, u"本时段已整理", u"Section organized")
                               : topics.join(inLanguage(language, u"；", u"; "));
    lines.append(QStringLiteral("- ") + timeRange(digest.startMs, digest.endMs) +
                 separator(language) + listed);
  }
  return lines.join(u'\n');
}

} // namespace tov::BriefingPlanner
