#include "ColloquayMac/Knowledge/KnowledgeColors.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

namespace tov {

QColor warningColor() {
  switch (ColloquayTheme::instance().appearance()) {
  case ColloquayTheme::Appearance::light:
    return QColor(0xC8, 0x6A, 0x00);
  case ColloquayTheme::Appearance::dark:
    return QColor(0xFF, 0x9F, 0x0A);
  }
  return QColor(0xFF, 0x95, 0x00);
}

} // namespace tov
