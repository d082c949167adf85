#pragma once

#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineResponseParser.h"

#include <QList>

namespace tov::OutlineAnchors {

// Nodes for this step's items, in item order. An item that continues an anchored existing
// topic (same title key) takes its anchor; the others are spread evenly, in reply order,
// over the start times of the step's new segments (any order), or get no anchor without
// any. Items whose title cleans to nothing are left out.
[[nodiscard]] QList<OutlineNode> assign(const QList<OutlineDraftItem>& items,
                                        const QList<OutlineNode>& existing,
                                        const QList<OutlineSegment>& newSegments);

} // namespace tov::OutlineAnchors
