#pragma once

#include <QIcon>

namespace tov {

// The symbols of the settings window, from the desktop's icon theme; a shell picture where
// the theme lacks one (an empty icon for "remove", whose button then shows "−").
namespace SettingsSymbols {

enum class Symbol { services, prompts, recording, privacy, add, remove, settings, warning };

[[nodiscard]] QIcon icon(Symbol symbol);

} // namespace SettingsSymbols

} // namespace tov
