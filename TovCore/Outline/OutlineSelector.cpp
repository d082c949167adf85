/*
 * Picks the segments for one outline step and counts how far the outline has come. selectBatch()
 * measures and sorts the segments, numbers those with content, then fills a batch with processed
 * ones as context, followed by pending ones up to the limits. Its working records point into the
 * caller's list and into `measured`, so neither may change while they are in use. Nothing is
 * remembered between calls: progress is known only from the processedIDs passed in.
 */
#include "TovCore/Outline/OutlineSelector.h"

#include "TovCore/Support/Text.h"

#include <algorithm>

namespace tov {

QList<OutlineSegment> OutlineBatch::newSegments() const {
  QList<OutlineSegment> segments;
  for (const OutlineBatchSegment& item : items)
    if (item.isNew)
      segments.append(item.segment);
  return segments;
}

namespace OutlineSelector {

std::int64_t contentLength(const OutlineSegment& segment) {
  return text::graphemeCount(text::trimmed(segment.text));
}

namespace {

struct Measured {
  const OutlineSegment* segment;
  std::int64_t length;
};

// Start time, then gap markers before transcript at the same instant, then identifier.
bool precedes(const Measured& a, const Measured& b) {
  if (a.segment->startMs != b.segment->startMs)
    return a.segment->startMs < b.segment->startMs;
  if (a.segment->isInterruption != b.segment->isInterruption)
    return a.segment->isInterruption;
  return text::compareCodePoints(a.segment->id, b.segment->id) < 0;
}

struct Numbered {
  std::int64_t number;
  const Measured* measured;
};

} // namespace

std::optional<OutlineBatch> selectBatch(const QList<OutlineSegment>& segments,
                                        const QSet<QString>& processedIDs, int maxSegments,
                                        int maxChars, int contextSegments) {
  QList<Measured> measured;
  measured.reserve(segments.size());
  bool anyTranscriptContent = false;
  for (const OutlineSegment& segment : segments) {
    const Measured m{&segment, contentLength(segment)};
    anyTranscriptContent = anyTranscriptContent || (!segment.isInterruption && m.length > 0);
    measured.append(m);
  }
  // Without any spoken content, gap markers alone are neither sent nor acknowledged.
  if (!anyTranscriptContent)
    measured.removeIf([](const Measured& m) { return m.segment->isInterruption; });
  // Must come before the loop below takes pointers into `measured`; sorting or appending later
  // would leave them at the wrong entries.
  std::stable_sort(measured.begin(), measured.end(), precedes);

  QSet<QString> emptyAcknowledgements;
  QList<Numbered> numbered;
  QList<Numbered> pending;
  for (const Measured& m : measured) {
    const bool processed = processedIDs.contains(m.segment->id);
    // A segment without content takes no number, but is acknowledged once so that it does not come
    // back as unprocessed.
    if (m.length == 0) {
      if (!processed)
        emptyAcknowledgements.insert(m.segment->id);
      continue;
    }
    numbered.append({static_cast<std::int64_t>(numbered.size()) + 1, &m});
    if (!processed)
      pending.append(numbered.last());
  }

  // With only blank segments left, the batch has no items and serves just to acknowledge them.
  if (pending.isEmpty()) {
    if (emptyAcknowledgements.isEmpty())
      return std::nullopt;
    OutlineBatch batch;
    batch.acknowledgedIDs = std::move(emptyAcknowledgements);
    batch.omittedBeforeCount = numbered.size();
    return batch;
  }

  OutlineBatch batch;
  // Keeps one place free for a new segment: with maxSegments 10 and contextSegments 12, at most 9
  // are context. Negative arguments count as 0.
  const int allowance = std::min(std::max(maxSegments - 1, 0), std::max(contextSegments, 0));
  const std::int64_t firstPending = pending.first().number;
  // Every numbered segment before the first pending one is processed.
  const qsizetype contextEnd = firstPending - 1;
  // Numbers are 1-based and indexes 0-based: with first pending number 8 and an allowance of 3,
  // indexes 4 to 6 are taken, which are numbers 5 to 7.
  const qsizetype contextBegin = std::max<qsizetype>(contextEnd - allowance, 0);
  std::int64_t runningChars = 0;
  for (qsizetype i = contextBegin; i < contextEnd; ++i) {
    batch.items.append({numbered[i].number, *numbered[i].measured->segment, false});
    runningChars += numbered[i].measured->length;
  }

  qsizetype taken = 0;
  // Processed segments lying between pending ones are passed over, so the numbers in a batch can
  // have gaps.
  for (const Numbered& next : pending) {
    if (batch.items.size() >= maxSegments)
      break;
    const std::int64_t length = next.measured->length;
    // Context counts towards maxChars, but the first pending segment is taken whatever its length,
    // or an oversized one would block progress for good. With maxChars 1000, 300 of context and
    // pending lengths 900 and 50, only the 900 is taken.
    if (taken > 0 && runningChars + length > maxChars)
      break;
    batch.items.append({next.number, *next.measured->segment, true});
    batch.acknowledgedIDs.insert(next.measured->segment->id);
    runningChars += length;
    batch.newChars += length;
    ++taken;
  }
  batch.acknowledgedIDs.unite(emptyAcknowledgements);
  batch.hasRemaining = taken < pending.size();
  batch.omittedBeforeCount = batch.items.isEmpty() ? 0 : batch.items.first().number - 1;
  return batch;
}

// Gap markers are counted here even when there is no transcript content, a case in which
// selectBatch() leaves them out.
OutlineCoverage coverage(const QList<OutlineSegment>& segments, const QSet<QString>& processedIDs) {
  OutlineCoverage result;
  for (const OutlineSegment& segment : segments) {
    const std::int64_t length = contentLength(segment);
    if (length == 0)
      continue;
    const bool processed = processedIDs.contains(segment.id);
    if (segment.isInterruption) {
      if (!processed)
        ++result.pendingInterruptions;
      continue;
    }
    ++result.total;
    if (processed)
      ++result.covered;
    else
      result.pendingChars += length;
  }
  return result;
}

} // namespace OutlineSelector

} // namespace tov
