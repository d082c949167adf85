/*
 * Turns drafted outline items into nodes with a time anchor. Existing anchored titles are indexed
 * first, then each item is matched against that index, and the unmatched ones share out the new
 * segments' sorted start times. The matching pass must finish first, because the spread needs the
 * total number of unmatched items.
 */
#include "TovCore/Outline/OutlineAnchors.h"

#include "TovCore/Outline/OutlineText.h"

#include <QHash>

#include <algorithm>

namespace tov::OutlineAnchors {

QList<OutlineNode> assign(const QList<OutlineDraftItem>& items, const QList<OutlineNode>& existing,
                          const QList<OutlineSegment>& newSegments) {
  QHash<QString, std::int64_t> knownAnchors;
  for (const OutlineNode& node : existing) {
    if (!node.anchorMs)
      continue;
    const QString key = OutlineText::matchKey(node.title);
    // The first anchored node with a given key wins; later duplicates do not move it.
    if (!key.isEmpty() && !knownAnchors.contains(key))
      knownAnchors.insert(key, *node.anchorMs);
  }

  QList<std::int64_t> starts;
  starts.reserve(newSegments.size());
  for (const OutlineSegment& segment : newSegments)
    starts.append(segment.startMs);
  std::sort(starts.begin(), starts.end());

  QList<std::optional<std::int64_t>> knownPerItem;
  knownPerItem.reserve(items.size());
  qsizetype unmatched = 0;
  for (const OutlineDraftItem& item : items) {
    const QString key = OutlineText::matchKey(item.title);
    const auto found = key.isEmpty() ? knownAnchors.cend() : knownAnchors.constFind(key);
    knownPerItem.append(found == knownAnchors.cend() ? std::nullopt
                                                     : std::optional<std::int64_t>(*found));
    if (!knownPerItem.last())
      ++unmatched;
  }

  QList<OutlineNode> nodes;
  qsizetype seen = 0;
  for (qsizetype i = 0; i < items.size(); ++i) {
    std::optional<std::int64_t> anchor = knownPerItem[i];
    if (!anchor) {
      if (!starts.isEmpty()) {
        // unmatched is at least 1 here, since this item was counted. With 4 starts and 2 unmatched
        // items the positions are 0 and 2; with 2 starts and 3 items they are 0, 0 and 1.
        const qsizetype position = std::min(starts.size() * seen / unmatched, starts.size() - 1);
        anchor = starts[position];
      }
      ++seen;
    }
    const std::int64_t ordinal = existing.size() + i;
    if (auto node = OutlineText::makeNode(items[i].title, anchor, items[i].children, ordinal))
      nodes.append(std::move(*node));
  }
  return nodes;
}

} // namespace tov::OutlineAnchors
