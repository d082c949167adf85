#pragma once

#include "TovCore/Outline/OutlineModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Folds a step's nodes into the outline. The existing outline is frozen: its nodes keep
// their order, identifiers, titles and anchors and are never removed; only their points
// grow. A new node adds its points to the one node it continues, or is appended; repeats
// are dropped.
namespace tov::OutlineMerger {

[[nodiscard]] QList<OutlineNode> merge(const QList<OutlineNode>& existing,
                                       const QList<OutlineNode>& incoming);
// Existing points first, then new ones while there is room for five; a point whose key
// repeats an earlier one is dropped.
[[nodiscard]] QStringList mergeChildren(const QStringList& existing, const QStringList& incoming);
// The anchor in decimal (empty without one), "|" and the title's match key.
[[nodiscard]] QString anchoredKey(QStringView title, std::optional<std::int64_t> anchorMs);

} // namespace tov::OutlineMerger
