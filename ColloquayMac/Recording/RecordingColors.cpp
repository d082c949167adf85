#include "ColloquayMac/Recording/RecordingColors.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

namespace tov::RecordingColors {

QColor orange() {
  return ColloquayTheme::dynamicColor(ColloquayTheme::instance().appearance(),
                                      {.light = {255, 149, 0}, .dark = {255, 159, 10}});
}

} // namespace tov::RecordingColors
