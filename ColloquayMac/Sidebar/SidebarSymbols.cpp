/*
 * Turns a sidebar symbol into an icon. The new-recording symbol is painted by hand; for the others
 * a table gives a freedesktop theme name and a standard pixmap of the style, and the theme's icon
 * wins when the desktop has one. Nothing is cached here, so a call after a change of theme or
 * style sees the new one.
 */
#include "ColloquayMac/Sidebar/SidebarSymbols.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace tov::SidebarSymbols {
namespace {

struct Choice {
  const char* themeName;
  QStyle::StandardPixmap fallback;
};

Choice choice(Symbol symbol) {
  switch (symbol) {
  case Symbol::systemProject:
    return {"mail-folder-inbox", QStyle::SP_DriveHDIcon};
  case Symbol::project:
    return {"folder", QStyle::SP_DirIcon};
  case Symbol::library:
    return {"accessories-dictionary", QStyle::SP_FileDialogContentsView};
  case Symbol::people:
    return {"system-users", QStyle::SP_FileDialogInfoView};
  case Symbol::todos:
    return {"view-task", QStyle::SP_DialogApplyButton};
  case Symbol::cards:
    return {"dialog-information", QStyle::SP_MessageBoxInformation};
  case Symbol::vocabulary:
    return {"format-text-bold", QStyle::SP_FileDialogDetailedView};
  case Symbol::imported:
    return {"document-import", QStyle::SP_ArrowDown};
  case Symbol::notesGenerating:
    return {"content-loading", QStyle::SP_BrowserReload};
  case Symbol::notesReady:
    return {"text-x-generic", QStyle::SP_FileIcon};
  case Symbol::notesPartial:
    return {"dialog-warning", QStyle::SP_MessageBoxWarning};
  case Symbol::search:
    return {"edit-find", QStyle::SP_FileDialogContentsView};
  case Symbol::searchFailed:
    return {"dialog-error", QStyle::SP_MessageBoxCritical};
  case Symbol::clearSearch:
    return {"edit-clear", QStyle::SP_LineEditClearButton};
  case Symbol::newProject:
    return {"folder-new", QStyle::SP_FileDialogNewFolder};
  case Symbol::newRecording:
    return {"media-record", QStyle::SP_MediaPlay};
  }
  // The switch has no default, so the compiler can warn when a new symbol lacks its entry.
  Q_UNREACHABLE();
  return {"", QStyle::SP_FileIcon};
}

// A red dot in a ring, the same in light and dark.
QIcon recordSymbol() {
  // The ring's stroke of 2.5 is centred on a circle of radius 13, so it covers 11.75 to 14.25 from
  // the centre and stays inside the 16 available. The dot has radius 7, which leaves a clear gap
  // of 4.75.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor red(0xE5, 0x48, 0x3F);
  painter.setPen(QPen(red, 2.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(3, 3, 26, 26));
  painter.setPen(Qt::NoPen);
  painter.setBrush(red);
  painter.drawEllipse(QRectF(9, 9, 14, 14));
  return QIcon(pixmap);
}

} // namespace

QIcon icon(Symbol symbol) {
  if (symbol == Symbol::newRecording)
    return recordSymbol();
  const Choice chosen = choice(symbol);
  const QString name = QString::fromLatin1(chosen.themeName);
  // Asked first because fromTheme gives an empty icon for an unknown name, which would leave the
  // place blank instead of using the style's icon.
  if (QIcon::hasThemeIcon(name))
    return QIcon::fromTheme(name);
  return QApplication::style()->standardIcon(chosen.fallback);
}

} // namespace tov::SidebarSymbols
