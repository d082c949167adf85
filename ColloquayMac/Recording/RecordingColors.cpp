/*
 * Asks the theme anew on each call, so no colour is kept here.
 */
#include "ColloquayMac/Recording/RecordingColors.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

namespace tov::RecordingColors {

QColor orange() {
  return ColloquayTheme::current(ColloquayTheme::SystemColor::orange);
}

} // namespace tov::RecordingColors
