/*
 * Pairs incoming outline nodes with existing ones through lookup tables by title key and by
 * anchor, which merge() fills before it walks the existing list. A title match is tried first,
 * then an unambiguous anchor; the set of used positions keeps an incoming node from feeding two
 * existing ones. What is left over goes through a second loop, which drops repeats and appends the
 * rest at the end. mergeChildren() joins the points of a matched pair.
 */
#include "TovCore/Outline/OutlineMerger.h"

#include "TovCore/Outline/OutlineText.h"

#include <QHash>
#include <QSet>

namespace tov::OutlineMerger {

QString anchoredKey(QStringView title, std::optional<std::int64_t> anchorMs) {
  const QString anchorText = anchorMs ? QString::number(*anchorMs) : QString();
  return anchorText + u'|' + OutlineText::matchKey(title);
}

// Four distinct existing points and three distinct new ones give five: the room check stops the
// loop after the first new one. Existing points are cleaned again too.
QStringList mergeChildren(const QStringList& existing, const QStringList& incoming) {
  QStringList taken;
  QSet<QString> takenKeys;
  for (const QStringList* source : {&existing, &incoming}) {
    for (const QString& point : *source) {
      if (taken.size() >= OutlineLimits::maxChildren)
        return taken;
      const QString cleaned = OutlineText::clean(point, OutlineLimits::childMaxChars);
      const QString key = OutlineText::matchKey(cleaned);
      if (cleaned.isEmpty() || key.isEmpty() || takenKeys.contains(key))
        continue;
      takenKeys.insert(key);
      taken.append(cleaned);
    }
  }
  return taken;
}

QList<OutlineNode> merge(const QList<OutlineNode>& existing, const QList<OutlineNode>& incoming) {
  QList<QString> incomingTitleKeys;
  QHash<QString, qsizetype> incomingByTitle;
  QHash<std::int64_t, QList<qsizetype>> incomingByAnchor;
  for (qsizetype i = 0; i < incoming.size(); ++i) {
    incomingTitleKeys.append(OutlineText::matchKey(incoming[i].title));
    const QString& key = incomingTitleKeys.last();
    // The first incoming node with a title stands for it; a later one with the same title stays
    // out of this table and may be judged by the append loop.
    if (!key.isEmpty() && !incomingByTitle.contains(key))
      incomingByTitle.insert(key, i);
    if (incoming[i].anchorMs)
      incomingByAnchor[*incoming[i].anchorMs].append(i);
  }

  QList<QString> existingTitleKeys;
  QSet<QString> existingTitleKeySet;
  QHash<std::int64_t, qsizetype> existingPerAnchor;
  QSet<QString> existingAnchoredKeys;
  for (const OutlineNode& node : existing) {
    existingTitleKeys.append(OutlineText::matchKey(node.title));
    if (!existingTitleKeys.last().isEmpty())
      existingTitleKeySet.insert(existingTitleKeys.last());
    if (node.anchorMs)
      ++existingPerAnchor[*node.anchorMs];
    existingAnchoredKeys.insert(anchoredKey(node.title, node.anchorMs));
  }

  QList<OutlineNode> output;
  QSet<qsizetype> used;
  for (qsizetype e = 0; e < existing.size(); ++e) {
    const OutlineNode& node = existing[e];
    std::optional<qsizetype> partner;
    const QString& key = existingTitleKeys[e];
    if (const auto found = incomingByTitle.constFind(key);
        !key.isEmpty() && found != incomingByTitle.cend() && !used.contains(*found))
      partner = *found;
    // An anchor shared by several existing nodes, or by several unused incoming ones, is
    // ambiguous and merges nothing.
    if (!partner && node.anchorMs && existingPerAnchor.value(*node.anchorMs) == 1) {
      std::optional<qsizetype> only;
      qsizetype unused = 0;
      for (qsizetype position : incomingByAnchor.value(*node.anchorMs)) {
        if (!used.contains(position)) {
          ++unused;
          only = position;
        }
      }
      if (unused == 1)
        partner = only;
    }
    if (!partner) {
      output.append(node);
      continue;
    }
    used.insert(*partner);
    // Starts from the existing node, so an incoming node matched by anchor loses its own title.
    OutlineNode merged = node;
    merged.children = mergeChildren(node.children, incoming[*partner].children);
    output.append(std::move(merged));
  }

  QSet<QString> appendedAnchoredKeys;
  for (qsizetype i = 0; i < incoming.size(); ++i) {
    const OutlineNode& node = incoming[i];
    const QString& key = incomingTitleKeys[i];
    if (used.contains(i) || key.isEmpty())
      continue;
    const QString anchored = anchoredKey(node.title, node.anchorMs);
    if (existingAnchoredKeys.contains(anchored) || appendedAnchoredKeys.contains(anchored))
      continue;
    // With "Budget" existing at 1000 and incoming at 5000 and 9000, the first joins the existing
    // node and the second is appended as a further occurrence. Without an anchor nothing tells the
    // second from a repeat, so it is dropped.
    if (!node.anchorMs && existingTitleKeySet.contains(key))
      continue;
    appendedAnchoredKeys.insert(anchored);
    output.append(node);
  }
  return output;
}

} // namespace tov::OutlineMerger
