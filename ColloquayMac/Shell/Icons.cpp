#include "ColloquayMac/Shell/Icons.h"

namespace tov::Icons {

QString freedesktopName(Symbol symbol) {
  switch (symbol) {
  case Symbol::microphone:
    return QStringLiteral("audio-input-microphone");
  case Symbol::recording:
    return QStringLiteral("media-record");
  case Symbol::warning:
    return QStringLiteral("dialog-warning");
  case Symbol::application:
    return QStringLiteral("colloquay");
  case Symbol::people:
    return QStringLiteral("system-users");
  case Symbol::idea:
    return QStringLiteral("help-hint");
  case Symbol::checklist:
    return QStringLiteral("view-list-checklist");
  case Symbol::add:
    return QStringLiteral("list-add");
  case Symbol::stack:
    return QStringLiteral("edit-copy");
  }
  return {};
}

QIcon bundled(Symbol symbol) {
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(freedesktopName(symbol)));
}

QIcon icon(Symbol symbol) {
  return QIcon::fromTheme(freedesktopName(symbol), bundled(symbol));
}

} // namespace tov::Icons
