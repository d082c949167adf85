#pragma once

#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/LLM/OutputLanguage.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tov {

// The whole outline of one meeting at one moment. Replaced as a whole: every committed
// step produces a new state, which the outline store saves column by column.
struct OutlineState {
  QList<OutlineNode> nodes;  // display order
  QString memory;  // rolling summary the model rewrites each step; never shown; <= 800 chars
  QSet<QString> processedSegmentIDs;  // taken into the outline, or acknowledged as empty
  std::optional<ResolvedOutputLanguage> resolvedLanguage;  // absent until a step resolved it

  // No nodes, no memory, nothing processed, no language. Safe to call from any thread.
  [[nodiscard]] static OutlineState empty();

  friend bool operator==(const OutlineState&, const OutlineState&) = default;
};

} // namespace tov
