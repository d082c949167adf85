#pragma once

#include "TovCore/Outline/OutlineModel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tov {

struct OutlineBatchSegment {
  std::int64_t number = 0;  // 1-based among the content-bearing segments in outline order
  OutlineSegment segment;
  bool isNew = false;       // clear for a context segment repeated from earlier steps

  friend bool operator==(const OutlineBatchSegment&, const OutlineBatchSegment&) = default;
};

struct OutlineBatch {
  QList<OutlineBatchSegment> items;  // context first, then new items, in outline order
  QSet<QString> acknowledgedIDs;     // new items and unprocessed segments without content
  std::int64_t newChars = 0;
  bool hasRemaining = false;         // pending content left for a later batch
  std::int64_t omittedBeforeCount = 0;  // content-bearing segments before the first item

  // The segments of the new items, in item order.
  [[nodiscard]] QList<OutlineSegment> newSegments() const;

  friend bool operator==(const OutlineBatch&, const OutlineBatch&) = default;
};

struct OutlineCoverage {
  std::int64_t covered = 0;  // processed transcript segments with content
  std::int64_t total = 0;    // transcript segments with content (gap markers excluded)
  std::int64_t pendingChars = 0;
  std::int64_t pendingInterruptions = 0;  // unprocessed gap markers with content

  friend bool operator==(const OutlineCoverage&, const OutlineCoverage&) = default;
};

// Pure selection over a meeting's segments (any order; the caller's list is not changed).
namespace OutlineSelector {
// No batch when there is nothing to send and nothing to acknowledge.
[[nodiscard]] std::optional<OutlineBatch> selectBatch(const QList<OutlineSegment>& segments,
                                                      const QSet<QString>& processedIDs,
                                                      int maxSegments, int maxChars,
                                                      int contextSegments);
[[nodiscard]] OutlineCoverage coverage(const QList<OutlineSegment>& segments,
                                       const QSet<QString>& processedIDs);
// Characters of the text trimmed of whitespace and newlines; 0 means no content.
[[nodiscard]] std::int64_t contentLength(const OutlineSegment& segment);
} // namespace OutlineSelector

} // namespace tov
