#include "ColloquayMac/Shell/Icons.h"

#include <QPainter>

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
  case Symbol::headphones:
    return QStringLiteral("audio-headphones");
  case Symbol::transcript:
    // No theme names a speech bubble with text: always the bundled picture.
    return QStringLiteral("text-bubble");
  case Symbol::trash:
    return QStringLiteral("user-trash");
  case Symbol::play:
    return QStringLiteral("media-playback-start");
  case Symbol::pause:
    return QStringLiteral("media-playback-pause");
  case Symbol::more:
    return QStringLiteral("view-more");
  case Symbol::share:
    return QStringLiteral("document-export");
  }
  return {};
}

QIcon bundled(Symbol symbol) {
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(freedesktopName(symbol)));
}

QIcon icon(Symbol symbol) {
  return QIcon::fromTheme(freedesktopName(symbol), bundled(symbol));
}

QPixmap tinted(const QIcon& symbol, int side, const QColor& colour) {
  const QPixmap shape = symbol.pixmap(side, side);
  QPixmap result(shape.size());
  result.setDevicePixelRatio(shape.devicePixelRatio());
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.drawPixmap(0, 0, shape);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(result.rect(), colour);
  painter.end();
  return result;
}

} // namespace tov::Icons
