#include "ColloquayMac/Shell/ScreenRoom.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tov {
namespace {

// The frame a window manager draws round a window, known only once the window is on screen:
// a title bar of about 24 to 37 px and borders of a few.
constexpr QSize frameAllowance(8, 40);

} // namespace

QSize roomOnScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return window.size();
  const QSize available = screen->availableGeometry().size();
  // Never less than the allowance, also for a frame known to be thinner: the window system may
  // not have drawn the title bar yet.
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
  return available - frame.expandedTo(frameAllowance);
}

void fitToScreen(QWidget& window, QSize preferred) {
  const QSize room = roomOnScreen(window);
  window.setMinimumSize(window.minimumSize().boundedTo(room));
  window.resize(preferred.boundedTo(room).expandedTo(window.minimumSize()));
}

} // namespace tov
