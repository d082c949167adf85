#include "ColloquayMac/Shell/ColloquayApp.h"

#include "ColloquayMac/AppLog.h"
#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/AppDelegate.h"
#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/SingleInstance.h"
#include "ColloquayMac/Model/StartupCheck.h"
#include "ColloquayMac/Model/TerminationSignals.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/BusyPage.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/MainWindow.h"
#include "ColloquayMac/Shell/MenuBarExtra.h"
#include "ColloquayMac/Shell/MenuBarTicker.h"
#include "ColloquayMac/Shell/PackageManagerUpdates.h"
#include "ColloquayMac/Shell/PlatformTexts.h"
#include "ColloquayMac/Shell/RecordingNotice.h"
#include "ColloquayMac/Settings/SettingsView.h"
#include "ColloquayMac/Shell/Updater.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QSessionManager>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QAbstractButton>
#include <QMessageBox>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace tov {

namespace {

// Closes the window it watches on an Escape that no widget in the window took.
class EscapeCloses : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && watched->isWidgetType()) {
        static_cast<QWidget*>(watched)->close();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// How long quitting waits for the engine's work to end (a rename across many meetings, say).
constexpr std::chrono::seconds engineEndPatience{10};

// The window of a launch that waits for the copy before it to quit; closing it deletes it.
QWidget* makeCopyWaitWindow() {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("copyWaitWindow"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(MainWindow::displayName());
  window->setWindowIcon(Icons::icon(Icons::Symbol::application));
  auto* page = new BusyPage(window);
  page->setTexts(localized("正在等待上一个 Colloquay 退出…"), localized("它退出后，Colloquay 会自动打开。"));
  auto* column = new QVBoxLayout(window);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(page);
  window->resize(window->sizeHint().expandedTo(QSize(360, 180)));
  return window;
}

} // namespace

ColloquayApp::ColloquayApp(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_delegate(std::make_unique<AppDelegate>()),
      m_ticker(std::make_unique<MenuBarTicker>()),
      m_window(std::make_unique<MainWindow>()),
      m_menuBar(std::make_unique<MenuBarExtra>(*m_ticker, [this] { openMainWindow(); })) {
  if (!m_options.makeEnvironment)
    m_options.makeEnvironment = [] { return AppEnvironment::make(); };
  if (!m_options.makeUpdates)
    m_options.makeUpdates = [] { return std::make_unique<PackageManagerUpdates>(); };
  if (!m_options.quit)
    // Not quit(): that asks every window to close first and gives up at the first that
    // refuses (the onboarding sheet cannot be dismissed), so the process would live on.
    m_options.quit = [] { QCoreApplication::exit(0); };
  connect(m_delegate.get(), &AppDelegate::quitMayProceed, this, [this] { m_options.quit(); });
  m_delegate->hasVisibleMainWindow = [this] { return m_window && m_window->isVisible(); };
  m_delegate->confirmQuitWhileRecording = [this]() -> QCoro::Task<bool> {
    const QPointer<QMessageBox> question = new QMessageBox(m_window.get());
    question->setObjectName(QStringLiteral("quitWhileRecording"));
    question->setIcon(QMessageBox::Question);
    setAlertText(*question, AppDelegate::quitWhileRecordingTitle(),
                 AppDelegate::quitWhileRecordingText());
    QPushButton* accept =
        question->addButton(AppDelegate::quitWhileRecordingAcceptButton(), QMessageBox::AcceptRole);
    question->addButton(AppDelegate::quitWhileRecordingCancelButton(), QMessageBox::RejectRole);
    question->setWindowModality(Qt::WindowModal);
    question->open();
    co_await qCoro(question.data(), &QMessageBox::finished);
    const bool quit = question && question->clickedButton() == accept;
    if (question)
      question->deleteLater();
    co_return quit;
  };
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { m_delegate->requestQuit(QuitOrigin::sessionEnd); });
  buildCommands();
  // The start-up task: each time the window comes on screen; from then on the delegate can
  // bring the window back.
  connect(m_window.get(), &MainWindow::shown, this, [this] {
    m_delegate->reopenMainWindow = [this] { openMainWindow(); };
    bootstrap();
  });
  connect(m_window.get(), &MainWindow::closed, this, &ColloquayApp::mainWindowClosed);
  connect(m_window.get(), &MainWindow::retryRequested, this, [this] {
    if (!m_startupError || !m_startupError->canRetry())
      return;
    m_startupError.reset();
    m_window->showStarting();
    bootstrap();
  });
  if (QSystemTrayIcon::isSystemTrayAvailable())
    m_menuBar->trayIcon().show();
}

ColloquayApp::~ColloquayApp() {
  // The wait for the engine below runs the thread's events: from here on nothing may reach
  // the windows or the model that go first (a second launch, a termination signal, the
  // session's end, a question still open).
  disconnect(qApp, nullptr, this, nullptr);
  if (const std::shared_ptr<AppDatabase> store = m_engine.store.lock())
    store->onDamage(nullptr);
  m_delegate->disconnect(this);
  m_delegate->reopenMainWindow = nullptr;
  m_delegate->hasVisibleMainWindow = nullptr;
  m_delegate->confirmQuitWhileRecording = nullptr;
  // The views and the updater hold the model: they go first.
  m_updater.reset();
  m_delegate->setModel(nullptr);
  m_menuBar.reset();
  m_window.reset();
  delete m_settings.data();
  m_model.reset();
  if (m_engine.ended())
    return;
  // The engine ends with the model's last task that holds it (or with the start-up's
  // recovery); its threads must not outlive the process's own objects.
  if (!AppEnvironment::awaitEngineEnd(m_engine, engineEndPatience))
    qCWarning(appLog) << "the engine's work did not end in time; quitting with it running";
}

int ColloquayApp::run(QApplication& application, SingleInstance& instance, Options options) {
  // A launch that waits for a quitting copy says so in a small window, which the user may
  // close to give the launch up.
  QPointer<QWidget> waitWindow;
  const QMetaObject::Connection waiting =
      connect(&instance, &SingleInstance::waitingForOtherCopy, &instance, [&] {
        ColloquayTheme::instance().followSystem();
        waitWindow = makeCopyWaitWindow();
        connect(waitWindow, &QObject::destroyed, &instance, &SingleInstance::abandonWait);
        waitWindow->show();
      });
  const SingleInstance::Claim claim = instance.claim();
  disconnect(waiting);
  if (waitWindow) {
    waitWindow->disconnect(&instance);
    delete waitWindow.data();
  }
  switch (claim) {
  case SingleInstance::Claim::handedOver:
  case SingleInstance::Claim::abandoned:
    return 0;
  case SingleInstance::Claim::failed:
    qCritical("Colloquay is already running but does not answer; not starting a second copy");
    return 1;
  case SingleInstance::Claim::unusable: // the window says why
  case SingleInstance::Claim::primary:
    break;
  }
  ColloquayTheme::instance().followSystem();
  (void)PlatformTexts::install(application);
  // Made before the application object, so gone after it: its destructor runs the events
  // until the engine has ended, and a signal meanwhile must reach the quit under way, not
  // the default action, which would end the process in the middle of that wait.
  TerminationSignals terminationSignals;
  ColloquayApp colloquay(std::move(options));
  connect(&instance, &SingleInstance::activationRequested, &colloquay,
          [&colloquay] { colloquay.reopen(); });
  // A quitting copy must not swallow a later launch: that launch waits for it to end.
  connect(&colloquay.delegate(), &AppDelegate::quitBegan, &instance,
          &SingleInstance::stopTakingHandOffs);
  colloquay.delegate().followTerminationSignals(terminationSignals);
  if (const std::optional<StartupError>& problem = instance.problem())
    colloquay.failStart(*problem);
  colloquay.openMainWindow();
  return QApplication::exec();
}

ContentView* ColloquayApp::contentView() const {
  return qobject_cast<ContentView*>(m_window->content());
}

void ColloquayApp::bootstrap() {
  if (!m_engine.ended() || m_model || m_startupError)
    return;
  std::optional<AppEnvironment> environment;
  try {
    environment = m_options.makeEnvironment();
  } catch (const std::exception& error) {
    failStart(StartupCheck::explain(error, AppEnvironment::storePath(StartupCheck::dataFolder()),
                                    StartupCheck::dataFolder()));
    return;
  }
  m_engine = AppEnvironment::watch(environment->engine);
  m_window->showStartingStep(localized("正在检查上次未完成的替换…"));
  const QPointer<ColloquayApp> self(this);
  AppEnvironment& built = *environment; // named: see the model's coroutines
  (void)finishStart(self, std::move(built));
}

void ColloquayApp::failStart(const StartupError& error) {
  if (m_model)
    return;
  m_startupError = error;
  qCWarning(appLog) << "start-up failed:" << error.description() << error.detail();
  m_window->showStartupError(error);
  // A settings window opened while the start went on would stay empty for good.
  if (m_settings && m_settings->layout()->count() == 0)
    m_settings->close();
  updateCommands();
}

QCoro::Task<void> ColloquayApp::finishStart(QPointer<ColloquayApp> self,
                                            AppEnvironment environment) {
  // Before the model, whose work and user may write the same texts. An undo of hundreds of
  // meetings takes many seconds, which the window spends on its progress indicator.
  environment.recoveredReplacement =
      co_await AppEnvironment::recoverReplacements(environment.engine->database());
  // The window goes first when the application object does (a quit during the recovery),
  // and this frame, holding the engine, is what the quit then waits for.
  if (!self || !self->m_window)
    co_return;
  self->startModel(std::move(environment));
}

void ColloquayApp::startModel(AppEnvironment environment) {
  // Told on the store's thread that heard it; the window hears it through its events.
  environment.engine->database()->onDamage([this](const QString& message) {
    QMetaObject::invokeMethod(
        this, [this, message] { storeDamaged(message); }, Qt::QueuedConnection);
  });
  m_model = std::make_unique<AppModel>(std::move(environment), m_options.model);
  m_model->startBackgroundWork();

  auto* content = new ContentView(*m_model);
  connect(content, &ContentView::settingsRequested, this, &ColloquayApp::openSettings);
  m_window->showContent(content);
  m_delegate->setModel(m_model.get());
  m_menuBar->setModel(*m_model);
  m_ticker->bind(m_model->session());
  // The shortcut reaches the import command without its menu opening: follow the sheet.
  connect(m_model.get(), &AppModel::importSheetChanged, this, &ColloquayApp::updateCommands);
  m_updater = std::make_unique<Updater>(m_model->session(), m_options.makeUpdates());
  fillSettings();
  updateCommands();
}

void ColloquayApp::storeDamaged(const QString& finding) {
  if (!m_model || !m_window)
    return;
  qCWarning(appLog) << "the store reported damage while the application runs:" << finding;
  const QString root = m_model->environment().rootDirectory();
  m_startupError = StartupCheck::damagedStore(AppEnvironment::storePath(root), root,
                                              localized("Colloquay 读写数据库时发现文件内容已损坏。"));
  // The page says what is wrong; the reads and writes that fail from now on say no more.
  if (ContentView* content = contentView())
    content->stopErrorAlerts();
  // A recording goes on under the page (its audio needs no store): the page tells of it
  // and ends it.
  m_window->showStoreDamaged(*m_startupError, new RecordingNotice(*m_model, *m_ticker));
}

// ---- Commands ----

void ColloquayApp::buildCommands() {
  QMenuBar* bar = m_window->menuBar();
  QMenu* file = bar->addMenu(localized("文件"));
  m_importCommand = file->addAction(localized("导入录音…"));
  m_importCommand->setObjectName(QStringLiteral("importCommand"));
  m_importCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
  connect(m_importCommand, &QAction::triggered, this, [this] {
    if (m_model)
      m_model->presentImportPanel(std::nullopt);
  });
  m_settingsCommand = file->addAction(localized("设置…"));
  m_settingsCommand->setObjectName(QStringLiteral("settingsCommand"));
  m_settingsCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  connect(m_settingsCommand, &QAction::triggered, this, &ColloquayApp::openSettings);
  file->addSeparator();
  m_quitCommand = file->addAction(localized("退出"));
  m_quitCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  m_quitCommand->setMenuRole(QAction::QuitRole);
  connect(m_quitCommand, &QAction::triggered, this,
          [this] { m_delegate->requestQuit(QuitOrigin::user); });

  QMenu* help = bar->addMenu(localized("帮助"));
  m_aboutCommand = help->addAction(localized("关于 Colloquay"));
  m_aboutCommand->setObjectName(QStringLiteral("aboutCommand"));
  connect(m_aboutCommand, &QAction::triggered, this, &ColloquayApp::showAbout);
  m_updatesCommand = help->addAction(localized("检查更新…"));
  m_updatesCommand->setObjectName(QStringLiteral("checkForUpdatesCommand"));
  connect(m_updatesCommand, &QAction::triggered, this, [this] {
    if (m_updater)
      m_updater->checkForUpdates();
  });
  // The enabled states are read each time a menu opens.
  connect(file, &QMenu::aboutToShow, this, &ColloquayApp::updateCommands);
  connect(help, &QMenu::aboutToShow, this, &ColloquayApp::updateCommands);
  updateCommands();
}

void ColloquayApp::updateCommands() {
  m_updatesCommand->setEnabled(m_updater && m_updater->canCheckForUpdates());
  // One import sheet at a time.
  m_importCommand->setEnabled(m_model && !m_model->importSheet().has_value());
  // A start that failed has no settings to show: the window says why on its error page.
  m_settingsCommand->setEnabled(m_model || !m_startupError);
}

void ColloquayApp::openMainWindow() {
  if (!m_window)
    return; // quitting
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

void ColloquayApp::reopen() {
  if (!m_window)
    return; // quitting: a later launch finds no window to bring forward
  m_delegate->handleReopen(m_window->isVisible());
}

void ColloquayApp::openSettings() {
  if (!m_model && m_startupError)
    return;
  if (!m_settings) {
    m_settings = new QWidget(nullptr, Qt::Window);
    m_settings->setObjectName(QStringLiteral("settingsWindow"));
    m_settings->setAttribute(Qt::WA_DeleteOnClose);
    m_settings->setWindowTitle(localized("设置"));
    // A window of its own, with no parent to take the icon from.
    m_settings->setWindowIcon(Icons::icon(Icons::Symbol::application));
    auto* column = new QVBoxLayout(m_settings);
    column->setContentsMargins(0, 0, 0, 0);
    m_settings->resize(640, 480);
    // Closed from the keyboard as every other window and sheet is. A sheet the window opens
    // is a window of its own and takes its keys first. Escape closes the window as a dialog's
    // does, once nothing in it took the key: an open drop-down's list closes alone (a
    // window-wide shortcut would close the window with it).
    auto* close = new QShortcut(QKeySequence(QKeySequence::Close), m_settings);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, m_settings, &QWidget::close);
    m_settings->installEventFilter(new EscapeCloses(m_settings));
  }
  fillSettings();
  m_settings->show();
  m_settings->raise();
  m_settings->activateWindow();
}

void ColloquayApp::fillSettings() {
  // Without a model the window stays empty; it gets its content once the model exists.
  if (!m_settings || !m_model || m_settings->layout()->count() > 0)
    return;
  // From now on the window takes the size of the content, one for every tab.
  m_settings->layout()->setSizeConstraint(QLayout::SetFixedSize);
  m_settings->layout()->addWidget(makeSettingsContent());
}

QWidget* ColloquayApp::makeSettingsContent() {
  return new SettingsView(*m_model);
}

void ColloquayApp::showAbout() {
  auto* about = new QMessageBox(m_window.get());
  about->setObjectName(QStringLiteral("aboutPanel"));
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->setWindowTitle(localized("关于 Colloquay"));
  // The mark in the accent of the appearance, also after a change of it while the panel is open.
  const auto showMark = [about] { about->setIconPixmap(Icons::icon(Icons::Symbol::application).pixmap(64, 64)); };
  showMark();
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, about, showMark);
  about->setTextFormat(Qt::RichText);
  about->setText(QStringLiteral("<b>%1</b><br>%2 (%3)")
                     .arg(appDisplayName().toHtmlEscaped(), appVersionText().toHtmlEscaped(),
                          appBuildLine().toHtmlEscaped()));
  about->setInformativeText(aboutCredits().html());
  about->setStandardButtons(QMessageBox::Ok);
  about->button(QMessageBox::Ok)->setText(localized("好"));
  about->open();
  m_window->activateWindow();
}

void ColloquayApp::mainWindowClosed() {
  // With a status item the program goes on; without one, closing the last window quits,
  // through the recording rules.
  if (AppDelegate::quitsAfterLastWindowClosed(m_menuBar->trayIcon().isVisible()))
    m_delegate->requestQuit(QuitOrigin::user);
}

} // namespace tov
