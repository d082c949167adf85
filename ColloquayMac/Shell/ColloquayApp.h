#pragma once

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/StartupError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QApplication;
#include <QWidget>

namespace tov {

class AppDelegate;
class ContentView;
class MainWindow;
class MenuBarExtra;
class MenuBarTicker;
class SingleInstance;
class UpdateFramework;
class Updater;

// The application object: the main window, the settings window and the status item, the
// menu commands, and the start-up that builds the environment and the one AppModel of the
// process, starts its background work, binds the menu-bar clock and creates the updater.
// The start-up runs when the main window comes on screen and does its work at most once
// per process. Main thread.
class ColloquayApp : public QObject {
  Q_OBJECT
public:
  struct Options {
    // Builds the environment; throws on failure (a StartupError, or anything else, which
    // StartupCheck explains). None: AppEnvironment::make().
    std::function<AppEnvironment()> makeEnvironment;
    AppModel::Options model;
    // None: the system package manager's (PackageManagerUpdates).
    std::function<std::unique_ptr<UpdateFramework>()> makeUpdates;
    // Ends the event loop once the delegate lets the quit go ahead; none:
    // QCoreApplication::exit, whatever windows are open.
    std::function<void()> quit;
  };

  explicit ColloquayApp(Options options = {}, QObject* parent = nullptr);
  ~ColloquayApp() override;

  // The program once its QApplication exists: claims the one running copy through
  // `instance` (a later launch hands over and ends here; one that waits for a quitting copy
  // shows a window saying so, whose closing ends it here too; one on a data folder that
  // cannot be used shows its main window with the start-up error), makes the application object,
  // takes SIGTERM and SIGINT as the quit command until its engine has ended, stops taking
  // hand-offs once a quit begins, opens the main window and runs the event loop. Returns
  // the exit status once the application object and its engine have ended.
  [[nodiscard]] static int run(QApplication& application, SingleInstance& instance,
                               Options options = {});

  // Steps once: environment, replacements an exit cut short taken back (on a worker thread,
  // the window showing it is starting), model, background work, model stored, clock,
  // updater. A failing environment shows the start-up error page, for good unless the error
  // can be tried again (the page's retry runs this again).
  void bootstrap();
  // Stops the start with `error` on the window's error page (nothing when the start is past
  // it already).
  void failStart(const StartupError& error);

  [[nodiscard]] AppModel* model() const { return m_model.get(); }
  [[nodiscard]] const std::optional<StartupError>& startupError() const { return m_startupError; }
  [[nodiscard]] Updater* updater() const { return m_updater.get(); }
  [[nodiscard]] MainWindow& mainWindow() const { return *m_window; }
  [[nodiscard]] ContentView* contentView() const;
  [[nodiscard]] MenuBarExtra& menuBarExtra() const { return *m_menuBar; }
  [[nodiscard]] MenuBarTicker& ticker() const { return *m_ticker; }
  [[nodiscard]] QWidget* settingsWindow() const { return m_settings; }
  // Decides every quit (the quit command, the last window closed without a tray, the
  // desktop session's end, termination signals) by the recording rules.
  [[nodiscard]] AppDelegate& delegate() const { return *m_delegate; }

  // The commands.
  [[nodiscard]] QAction& importCommand() const { return *m_importCommand; }
  [[nodiscard]] QAction& settingsCommand() const { return *m_settingsCommand; }
  [[nodiscard]] QAction& aboutCommand() const { return *m_aboutCommand; }
  [[nodiscard]] QAction& checkForUpdatesCommand() const { return *m_updatesCommand; }

  // Opens (or brings forward) the main window and activates the application; nothing once
  // the application object is being destroyed.
  void openMainWindow();
  // A second launch or another reopen request: the main window when none is visible;
  // nothing once the application object is being destroyed (its window is gone then).
  void reopen();
  void openSettings();
  void showAbout();

private:
  static QCoro::Task<void> finishStart(QPointer<ColloquayApp> self, AppEnvironment environment);
  void startModel(AppEnvironment environment);
  // The store of the running model reported damage (SQLite's `finding`): the window says so
  // instead of the content; the store refuses the model's writes from then on.
  void storeDamaged(const QString& finding);
  void buildCommands();
  void updateCommands();
  void mainWindowClosed();
  void fillSettings();
  // The settings window's content (the settings view of its own area plugs in here).
  [[nodiscard]] QWidget* makeSettingsContent();

  Options m_options;
  // The engine and its store from the start-up on, so that the quit waits for whatever
  // still holds either.
  AppEnvironment::EngineWatch m_engine;
  std::unique_ptr<AppDelegate> m_delegate;
  std::unique_ptr<MenuBarTicker> m_ticker;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<MenuBarExtra> m_menuBar;
  std::unique_ptr<AppModel> m_model;
  std::unique_ptr<Updater> m_updater;
  std::optional<StartupError> m_startupError;
  QPointer<QWidget> m_settings;
  QAction* m_importCommand = nullptr;
  QAction* m_settingsCommand = nullptr;
  QAction* m_aboutCommand = nullptr;
  QAction* m_updatesCommand = nullptr;
  QAction* m_quitCommand = nullptr;
};

} // namespace tov
