/*
 * Turns a settings symbol into an icon in a single switch. Most names are looked up in the
 * desktop's theme with a shell picture as second choice; that picture is an argument, so it is
 * made even when the theme has the icon. Add and warning come straight from the shell.
 */
#include "ColloquayMac/Settings/SettingsSymbols.h"

#include "ColloquayMac/Shell/Icons.h"

namespace tov::SettingsSymbols {

QIcon icon(Symbol symbol) {
  switch (symbol) {
  case Symbol::services:
    return QIcon::fromTheme(QStringLiteral("network-server"), Icons::icon(Icons::Symbol::application));
  case Symbol::prompts:
    return QIcon::fromTheme(QStringLiteral("format-justify-left"), Icons::icon(Icons::Symbol::idea));
  case Symbol::recording:
    return QIcon::fromTheme(QStringLiteral("audio-x-generic"), Icons::icon(Icons::Symbol::recording));
  case Symbol::privacy:
    return QIcon::fromTheme(QStringLiteral("security-high"), Icons::icon(Icons::Symbol::application));
  case Symbol::add:
    return Icons::icon(Icons::Symbol::add);
  case Symbol::remove:
    return QIcon::fromTheme(QStringLiteral("list-remove"));
  case Symbol::settings:
    return QIcon::fromTheme(QStringLiteral("preferences-system"), Icons::icon(Icons::Symbol::application));
  case Symbol::warning:
    return Icons::icon(Icons::Symbol::warning);
  }
  // Reached only by a value outside the enumeration.
  return {};
}

} // namespace tov::SettingsSymbols
