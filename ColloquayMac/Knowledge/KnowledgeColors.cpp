/*
 * Gives the knowledge views one shared source for their warning orange.
 */
#include "ColloquayMac/Knowledge/KnowledgeColors.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

namespace tov {

QColor warningColor() {
  // Looked up on each call, so callers fetch it again when the appearance changes.
  return ColloquayTheme::current(ColloquayTheme::SystemColor::orange);
}

} // namespace tov
