#pragma once

#include "ColloquayMac/Shell/MenuBarStatus.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tov {

class AppModel;
class MenuBarTicker;

// The status item: a tray icon whose menu starts a new recording, stops the running one and
// opens the main window, and says which project is being recorded for how long. Its icon
// is a microphone, or while recording the red recording symbol, with the running time in
// its tooltip (a tray icon shows no text). Before the model exists the menu holds only
// "打开 Colloquay". Main thread.
class MenuBarExtra : public QObject {
  Q_OBJECT
public:
  // `openMainWindow` opens or brings forward the main window and activates the application.
  MenuBarExtra(MenuBarTicker& ticker, std::function<void()> openMainWindow,
               QObject* parent = nullptr);
  ~MenuBarExtra() override;

  // Once, when the start-up has made the model; it outlives this object.
  void setModel(AppModel& model);
  [[nodiscard]] MenuBarStatus status() const;
  [[nodiscard]] QSystemTrayIcon& trayIcon() const { return *m_tray; }
  [[nodiscard]] QMenu& menu() const { return *m_menu; }

  // The menu's actions.
  void newRecording();
  void stopRecording();
  void openMainWindow();

private:
  // What decides the menu's items; the status line's text is set apart from them.
  struct Shown {
    bool hasModel = false;
    MenuBarStatus::Kind kind = MenuBarStatus::Kind::idle;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  void refresh();
  void rebuild(const Shown& shown);

  MenuBarTicker& m_ticker;
  std::function<void()> m_openMainWindow;
  AppModel* m_model = nullptr;
  std::unique_ptr<QMenu> m_menu;
  QSystemTrayIcon* m_tray;
  // None until the first refresh.
  std::optional<Shown> m_shown;
  // The recording menu's status line; none in the other menus.
  QAction* m_statusLine = nullptr;
  // Stops that are still waiting for the session; dropped once done.
  std::vector<QCoro::Task<void>> m_stops;
};

} // namespace tov
