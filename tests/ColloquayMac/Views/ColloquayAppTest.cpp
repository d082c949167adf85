#include "ColloquayMac/Diagrams/MermaidDrawings.h"
#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/AppDelegate.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/SingleInstance.h"
#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Shell/AppNotifications.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/BusyPage.h"
#include "ColloquayMac/Settings/SettingsView.h"
#include "ColloquayMac/Shell/ColloquayApp.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/MainWindow.h"
#include "ColloquayMac/Shell/MenuBarExtra.h"
#include "ColloquayMac/Shell/MenuBarTicker.h"
#include "ColloquayMac/Library/LibraryView.h"
#include "ColloquayMac/Library/TodosPage.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "ColloquayMac/Shell/PlaceholderPage.h"
#include "ColloquayMac/Shell/UndoToastView.h"
#include "ColloquayMac/Shell/Updater.h"
#include "ColloquayMac/Recording/NewRecordingView.h"
#include "ColloquayMac/Recording/RecordingView.h"
#include "ColloquayMac/Onboarding/OnboardingView.h"
#include "ColloquayMac/Model/SidebarTreeModel.h"
#include "ColloquayMac/Sidebar/ProjectEditSheet.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovCore/Support/NewestBuffer.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Values/ReplacementUndo.h"
#include "tests/ColloquayMac/ExportTestSupport.h"
#include "tests/TovEngine/ScriptedCapture.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/ColloquayMac/Views/WebPageTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TalkingProcess.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tov {
namespace {

using namespace std::chrono_literals;

void storeConsent(bool given) {
  QSettings defaults;
  ConsentStore::clear(defaults);
  if (given)
    ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
}

QStringList menuTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions())
    texts << (action->isSeparator() ? QStringLiteral("—")
                                    : action->text() + (action->isEnabled() ? "" : " (off)"));
  return texts;
}

// The application on a seeded home, with captures the test scripts and the test's own
// monotonic clock; the consent is stored unless a test says otherwise.
class AppTest : public testing::Test {
protected:
  void start(bool consent = true) {
    storeConsent(consent);
    ColloquayApp::Options options;
    options.model.makeCapture = m_captures.factory();
    options.model.clock = &m_clock;
    options.quit = [this] { m_quits << QStringLiteral("quit"); };
    m_app = std::make_unique<ColloquayApp>(std::move(options));
    m_app->openMainWindow();
    ASSERT_TRUE(test::eventually([&] { return m_app->model() != nullptr; }));
    m_drive = std::make_unique<test::SessionDriver>(m_app->model()->session());
  }
  void TearDown() override {
    m_drive.reset();
    m_app.reset();
    storeConsent(false);
  }

  AppModel& model() { return *m_app->model(); }
  ContentView& content() { return *m_app->contentView(); }

  test::SeededHome m_home;
  test::ScriptedCaptures m_captures;
  // Shared by every test's model and never destroyed: a model's loops may still sleep on
  // it after the model has gone.
  static inline ManualClock& m_clock = *new ManualClock;
  QStringList m_quits;
  std::unique_ptr<ColloquayApp> m_app;
  std::unique_ptr<test::SessionDriver> m_drive;
};

// Coming on screen builds the environment and the model once; closing and opening the
// window again builds no second model or updater.
TEST_F(AppTest, startsOnceAndShowsTheContent) {
  start();
  AppModel* first = m_app->model();
  Updater* updater = m_app->updater();
  EXPECT_EQ(m_app->mainWindow().state(), MainWindow::State::running);
  ASSERT_NE(m_app->contentView(), nullptr);
  EXPECT_NE(updater, nullptr);
  EXPECT_EQ(m_app->mainWindow().windowTitle(), QStringLiteral("Colloquay"));

  m_app->mainWindow().close();
  m_app->openMainWindow();
  EXPECT_EQ(m_app->model(), first);
  EXPECT_EQ(m_app->updater(), updater);
  EXPECT_EQ(m_app->mainWindow().state(), MainWindow::State::running);
}

// Where the keyboard is once the window shows: in its page, where its main action is (the
// new-recording form, the meeting shown), never in the sidebar's search field, where a key
// typed would start a search. The window's own focus is read, so that a sheet over it or an
// inactive window counts as well: what the window gives back when the user returns to it.
void expectKeyboardInThePage(ColloquayApp& app, const char* when) {
  SCOPED_TRACE(when);
  QApplication::processEvents();
  const ContentView* content = app.contentView();
  ASSERT_NE(content, nullptr);
  const QWidget* page = content->page();
  ASSERT_NE(page, nullptr);
  const QWidget* focused = app.mainWindow().focusWidget();
  ASSERT_NE(focused, nullptr) << "no focus in the window";
  EXPECT_TRUE(focused == page || page->isAncestorOf(focused))
      << focused->metaObject()->className() << " " << focused->objectName().toStdString()
      << " has the focus, not the page " << page->metaObject()->className();
}

TEST_F(AppTest, theKeyboardStartsInThePage) {
  start();
  ASSERT_TRUE(test::eventually([&] { return content().page() != nullptr; }));
  expectKeyboardInThePage(*m_app, "a start with consent");
  EXPECT_EQ(content().route().page, DetailRoute::Page::newRecording);
}

TEST_F(AppTest, theKeyboardIsInThePageWhenTheOnboardingCloses) {
  start(false);
  ASSERT_TRUE(test::eventually([&] { return content().isShowingOnboarding(); }));
  auto* onboarding = m_app->mainWindow().findChild<OnboardingView*>(QStringLiteral("onboarding"));
  ASSERT_NE(onboarding, nullptr);
  onboarding->primaryButton()->click();
  onboarding->primaryButton()->click();
  ASSERT_TRUE(test::eventually([&] { return !content().isShowingOnboarding(); }));
  expectKeyboardInThePage(*m_app, "the onboarding closed");
}

// The diagrams' web engine holds the window's thread while it starts: it starts, with a page to
// draw on, once the window shows its content, so that the first diagram of a note waits for
// none of it; under the first-run guide, only once the guide has closed.
TEST_F(AppTest, theDiagramsPageStartsOnceTheContentShows) {
  start();
  EXPECT_TRUE(test::eventually([] { return MermaidDrawings::instance().drawingPage() != nullptr; }, test::pageTimeout));
}

TEST_F(AppTest, theDiagramsPageStartsOnceTheFirstRunGuideCloses) {
  const int pagesBefore = MermaidDrawings::instance().pagesMade();
  start(false);
  ASSERT_TRUE(test::eventually([&] { return content().isShowingOnboarding(); }));
  QApplication::processEvents();
  EXPECT_EQ(MermaidDrawings::instance().pagesMade(), pagesBefore) << "the guide waits for no web engine";
  auto* onboarding = m_app->mainWindow().findChild<OnboardingView*>(QStringLiteral("onboarding"));
  ASSERT_NE(onboarding, nullptr);
  onboarding->primaryButton()->click();
  onboarding->primaryButton()->click();
  ASSERT_TRUE(test::eventually([&] { return !content().isShowingOnboarding(); }));
  EXPECT_TRUE(test::eventually([] { return MermaidDrawings::instance().drawingPage() != nullptr; }, test::pageTimeout));
}

TEST_F(AppTest, theKeyboardIsInTheMeetingPageAfterTheRecordingEnds) {
  start();
  content().showNewRecording();
  m_drive->startRecording();
  auto* live = qobject_cast<RecordingView*>(content().page());
  ASSERT_NE(live, nullptr);
  auto* stop = live->findChild<QPushButton*>(QStringLiteral("stopButton"));
  ASSERT_NE(stop, nullptr);
  stop->setFocus(Qt::TabFocusReason);
  stop->click();
  QMessageBox* confirmation = live->stopConfirmation();
  ASSERT_NE(confirmation, nullptr);
  confirmation->findChild<QPushButton*>(QStringLiteral("endRecordingButton"))->click();
  ASSERT_TRUE(test::eventually([&] { return content().route().page == DetailRoute::Page::meeting; }));
  expectKeyboardInThePage(*m_app, "结束录音");
}

// The model's tasks hold the engine until their results come back through events, which no
// loop runs once the application's loop has returned; the engine still ends with the
// application, its threads stopped and the database closed.
TEST_F(AppTest, theEngineEndsWithTheApplication) {
  start();
  const std::weak_ptr<EngineEnvironment> engine = model().environment().engine;
  ASSERT_TRUE(model().backgroundWorkStarted());
  m_drive.reset();
  m_app.reset();
  EXPECT_TRUE(engine.expired());
}

// A later launch while the application quits: the quit's wait for the engine runs the
// events, and the activation arrives with the window gone. It is ignored, and the wait
// ends with the engine.
TEST_F(AppTest, aLaterLaunchDuringTheQuitFindsNoWindowAndNoCrash) {
  start();
  const QString folder = QDir(m_home.home()).filePath(QStringLiteral("instance"));
  SingleInstance first(folder);
  ASSERT_EQ(first.claim(), SingleInstance::Claim::primary);
  ColloquayApp* app = m_app.get();
  QObject::connect(&first, &SingleInstance::activationRequested, app, [app] { app->reopen(); });
  // Held as a model's task would, until the activation has been handled.
  std::shared_ptr<EngineEnvironment> held = model().environment().engine;
  const std::weak_ptr<EngineEnvironment> engine = held;
  int activations = 0;
  QObject::connect(&first, &SingleInstance::activationRequested, &first, [&] {
    ++activations;
    held.reset();
  });
  // Its request waits in the socket until the quit runs the events.
  SingleInstance later(folder);
  ASSERT_EQ(later.claim(), SingleInstance::Claim::handedOver);
  ASSERT_EQ(activations, 0);

  m_drive.reset();
  m_app.reset();
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(engine.expired());
}

// ---- The program's run, copies of it in processes of their own

void useApplicationNames() {
  QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
  QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
}

void say(const char* word) {
  std::printf("copy: %s\n", word);
  std::fflush(stdout);
}

// The window a waiting launch shows, while it is on screen.
QWidget* shownCopyWait() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == QStringLiteral("copyWaitWindow") && window->isVisible())
      return window;
  return nullptr;
}

// Run by the tests below in processes of their own on their home (empty: the onboarding is
// up, and nothing opens the microphone): the application as the program runs it, its
// engine held, as a model's task holding it would, until its standard input closes. It
// says "started" once its environment is built (it runs as the first copy then; "started
// with the wait shown" if the window of its wait is still up), "waiting" when its launch
// waits for another copy to end, then "shows " and the texts of the window that says so
// (which it closes when COLLOQUAY_TEST_CLOSE_WAIT is set), and "quitting" once its event
// loop has returned and the quit waits for the engine.
TEST(AppCopyChild, DISABLED_runsUntilItsEngineIsLetGo) {
  useApplicationNames();
  SingleInstance instance(
      QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Colloquay")));
  QObject::connect(&instance, &SingleInstance::waitingForOtherCopy, [] {
    say("waiting");
    // Once the launch has put up its window, in the events its wait runs.
    QTimer::singleShot(0, [] {
      QWidget* window = shownCopyWait();
      const auto* page = window ? window->findChild<BusyPage*>() : nullptr;
      if (!page)
        return;
      say(("shows " + page->waitingFor() + ' ' + page->next() + " (" + window->windowTitle() +
           ')')
              .toUtf8()
              .constData());
      if (qEnvironmentVariableIsSet("COLLOQUAY_TEST_CLOSE_WAIT"))
        window->close();
      else
        test::saveShot(*window, QStringLiteral("copy-wait"));
    });
  });
  std::shared_ptr<EngineEnvironment> held;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    input.setEnabled(false);
    held.reset();
  });
  // After the loop has returned, only the quit's wait for the engine runs events.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                   [] { QTimer::singleShot(0, qApp, [] { say("quitting"); }); });
  ColloquayApp::Options options;
  options.makeEnvironment = [&held] {
    AppEnvironment environment = AppEnvironment::make();
    held = environment.engine;
    say(shownCopyWait() ? "started with the wait shown" : "started");
    return environment;
  };
  EXPECT_EQ(ColloquayApp::run(*qobject_cast<QApplication*>(qApp), instance, std::move(options)), 0);
}

// One copy of the program on the test's home.
class AppCopy {
public:
  enum class Wait { sit, close };  // what it does with the window of a wait for another copy

  explicit AppCopy(Wait wait = Wait::sit) {
    if (wait == Wait::close) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("COLLOQUAY_TEST_CLOSE_WAIT"), QStringLiteral("1"));
      m_copy.process().setProcessEnvironment(environment);
    }
    test::startChildTest(m_copy.process(),
                         QStringLiteral("AppCopyChild.DISABLED_runsUntilItsEngineIsLetGo"));
  }

  // Whether the copy has said `word`; waits for it while the copy runs, for a minute at most.
  bool waitFor(const char* word) { return m_copy.waitFor(QString::fromUtf8(word)); }
  [[nodiscard]] bool hasSaid(const char* word) const {
    return m_copy.hasSaid(QString::fromUtf8(word));
  }
  void signal(int number) { m_copy.signal(number); }
  void letTheEngineGo() { m_copy.process().closeWriteChannel(); }
  // Whether the copy ended on its own terms, with exit code 0 and its test passed.
  bool endsWell() {
    return m_copy.waitForEnd() && m_copy.process().exitStatus() == QProcess::NormalExit &&
           m_copy.process().exitCode() == 0 && m_copy.wrote(QStringLiteral("[  PASSED  ] 1 test"));
  }
  // What it said, and how it ended once it has.
  [[nodiscard]] std::string said() const { return m_copy.said(); }

private:
  test::TalkingProcess m_copy{"copy: "};
};

// Waits until `copy` has started, and quits it: its quit then waits for its engine.
void startThenQuit(AppCopy& copy) {
  ASSERT_TRUE(copy.waitFor("started")) << copy.said();
  copy.signal(SIGTERM);
  ASSERT_TRUE(copy.waitFor("quitting")) << copy.said();
}

// The quit waits for the engine to end; a second SIGTERM meanwhile joins the quit under
// way instead of ending the process in the middle of that wait (SIGKILL is the way to
// force it).
TEST(AppQuit, aSecondTerminationSignalLetsTheEngineEnd) {
  test::SeededHome home(test::SeededHome::Contents::empty);
  AppCopy copy;
  ASSERT_NO_FATAL_FAILURE(startThenQuit(copy));

  copy.signal(SIGTERM);
  copy.letTheEngineGo();
  EXPECT_TRUE(copy.endsWell()) << copy.said();
}

// A launch while a copy quits is not handed to that copy, which would drop it: it waits for
// the copy to end and then runs as the first copy, never beside it. Meanwhile a window says
// what it waits for; it goes once the launch goes on.
TEST(AppQuit, aLaunchDuringAQuitWaitsForItAndThenStarts) {
  test::SeededHome home(test::SeededHome::Contents::empty);
  AppCopy first;
  ASSERT_NO_FATAL_FAILURE(startThenQuit(first));

  AppCopy second;
  ASSERT_TRUE(second.waitFor("waiting")) << second.said();
  EXPECT_TRUE(second.waitFor("shows 正在等待上一个 Colloquay 退出… 它退出后，Colloquay 会自动打开。 "
                             "(Colloquay)"))
      << second.said();
  EXPECT_FALSE(second.hasSaid("started"));
  first.letTheEngineGo();
  EXPECT_TRUE(first.endsWell()) << first.said();
  ASSERT_TRUE(second.waitFor("started")) << second.said();

  second.signal(SIGTERM);
  ASSERT_TRUE(second.waitFor("quitting")) << second.said();
  second.letTheEngineGo();
  EXPECT_TRUE(second.endsWell()) << second.said();
}

// Closing the window of a launch's wait gives the launch up: it ends, and the quitting copy
// ends as it would have.
TEST(AppQuit, closingTheWaitsWindowGivesTheLaunchUp) {
  test::SeededHome home(test::SeededHome::Contents::empty);
  AppCopy first;
  ASSERT_NO_FATAL_FAILURE(startThenQuit(first));

  AppCopy second(AppCopy::Wait::close);
  ASSERT_TRUE(second.waitFor("waiting")) << second.said();
  EXPECT_TRUE(second.endsWell()) << second.said();
  EXPECT_FALSE(second.hasSaid("started"));
  first.letTheEngineGo();
  EXPECT_TRUE(first.endsWell()) << first.said();
}

// The settings window, a window of its own, shows the application's icon as the main
// window does, not the window system's blank one.
TEST_F(AppTest, theSettingsWindowCarriesTheApplicationsIcon) {
  start();
  m_app->openSettings();
  ASSERT_NE(m_app->settingsWindow(), nullptr);
  const QImage expected = m_app->mainWindow().windowIcon().pixmap(32).toImage();
  ASSERT_FALSE(expected.isNull());
  EXPECT_EQ(m_app->settingsWindow()->windowIcon().pixmap(32).toImage(), expected);
  m_app->settingsWindow()->close();
}

// The settings window closes from the keyboard as every other window and sheet does: Escape,
// and the platform's close shortcut (Ctrl+W).
TEST_F(AppTest, theSettingsWindowClosesFromTheKeyboard) {
  start();
  const QKeySequence keys[] = {QKeySequence(Qt::Key_Escape), QKeySequence::Close};
  for (const QKeySequence& key : keys) {
    SCOPED_TRACE(key.toString().toStdString());
    m_app->openSettings();
    QPointer<QWidget> settings = m_app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    QTest::keySequence(settings->focusWidget() ? settings->focusWidget() : settings.data(), key);
    // Closed, the window deletes itself.
    ASSERT_TRUE(test::eventually([&] { return settings.isNull(); }));
  }
}

// With a drop-down open in the settings window, Escape closes the drop-down only; the next
// Escape closes the window.
TEST_F(AppTest, anEscapeClosesTheOpenDropDownBeforeTheSettingsWindow) {
  start();
  m_app->openSettings();
  QPointer<QWidget> settings = m_app->settingsWindow();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
  auto* view = settings->findChild<SettingsView*>();
  ASSERT_NE(view, nullptr);
  view->tabBar()->setCurrentIndex(static_cast<int>(SettingsView::Tab::recording));
  QWidget* pane = view->pane(SettingsView::Tab::recording);
  ASSERT_NE(pane, nullptr);
  auto* dropDown = pane->findChild<QComboBox*>();
  ASSERT_NE(dropDown, nullptr);
  ASSERT_TRUE(test::eventually([&] { return dropDown->isVisible(); }));
  dropDown->setFocus(Qt::MouseFocusReason);
  dropDown->showPopup();
  ASSERT_TRUE(test::eventually([] { return QApplication::activePopupWidget() != nullptr; }));
  QWidget* popup = QApplication::activePopupWidget();
  QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
  ASSERT_TRUE(test::eventually([] { return QApplication::activePopupWidget() == nullptr; }));
  QApplication::processEvents();
  ASSERT_FALSE(settings.isNull()) << "the window closed with the drop-down";
  EXPECT_TRUE(settings->isVisible());

  QTest::keyClick(settings->focusWidget() ? settings->focusWidget() : settings.data(), Qt::Key_Escape);
  EXPECT_TRUE(test::eventually([&] { return settings.isNull(); }));
}

// The settings window opens with its tab bar free of a focus ring: the current tab is filled,
// and that is all of the accent there (a ring 2 px outside it came with the focus the window
// gives its first control). Tab, into the bar from the keyboard, rings it.
TEST_F(AppTest, theSettingsTabBarIsRingedOnlyForTheKeyboard) {
  start();
  m_app->openSettings();
  QWidget* settings = m_app->settingsWindow();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
  auto* view = settings->findChild<SettingsView*>();
  ASSERT_NE(view, nullptr);
  QTabBar& bar = *view->tabBar();
  QApplication::processEvents();
  // The accent painted beyond the current tab's fill (the largest area of it).
  const auto ringed = [&] {
    const QList<test::AccentArea> areas =
        test::accentAreas(bar.grab().toImage(), ColloquayTheme::current(ColloquayTheme::Color::accent));
    if (areas.isEmpty())
      return -1;
    const auto fill = std::max_element(areas.cbegin(), areas.cend(), [](const auto& a, const auto& b) {
      return a.pixels < b.pixels;
    });
    return int(std::count_if(areas.cbegin(), areas.cend(), [&](const test::AccentArea& area) {
      return !fill->bounds.contains(area.bounds);
    }));
  };
  EXPECT_EQ(ringed(), 0) << "a ring round the current tab as the window opens";
  bar.clearFocus();
  bar.setFocus(Qt::BacktabFocusReason);
  QApplication::processEvents();
  EXPECT_GT(ringed(), 0) << "no ring for the keyboard's focus";
  settings->close();
}

// The settings window opened before the model exists is empty, and gets its content once
// the model is there.
TEST(AppStartup, settingsWindowIsEmptyUntilTheModelExists) {
  test::SeededHome home;
  ColloquayApp app;
  app.openSettings();
  ASSERT_NE(app.settingsWindow(), nullptr);
  EXPECT_EQ(app.settingsWindow()->layout()->count(), 0);
  app.openMainWindow();
  ASSERT_TRUE(test::eventually([&] { return app.model() != nullptr; }));
  EXPECT_EQ(app.settingsWindow()->layout()->count(), 1);
  auto* settings = app.settingsWindow()->findChild<SettingsView*>();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->tab(), SettingsView::Tab::services);
  EXPECT_EQ(settings->tabBar()->tabText(0), QStringLiteral("服务"));
}

// A rename that completed just before an exit, its undo never offered: the next start's
// recovery hands it over, and writes to do so. Held up by another writer, it waits on a
// worker thread: the window stays on its turning progress indicator, the window's thread
// free; once the store is free the content comes, and the undo with it.
TEST(AppStartup, aRenameAnExitLeftIsRecoveredOffTheWindowsThread) {
  test::SeededHome home;
  storeConsent(true);
  (void)home.database()->applyReplacements({home.weekly.id},
                                           {{QStringLiteral("张三"), QStringLiteral("张伟")}}, {},
                                           NoteSource::nameUpdate, std::nullopt,
                                           QDateTime::currentDateTimeUtc());
  home.closeDatabase();
  // The writer is taken once the environment is built, and let go after the checks below,
  // or by itself after 10 s if the start blocked the window's thread.
  std::promise<void> release;
  std::atomic<bool> writerHeld = false;
  std::atomic<bool> gaveUpWaiting = false;
  std::thread holder;
  test::ScriptedCaptures captures;
  ColloquayApp::Options options;
  options.model.makeCapture = captures.factory();
  options.makeEnvironment = [&] {
    AppEnvironment environment = AppEnvironment::make();
    holder = std::thread([&, store = environment.engine->database(), released = release.get_future()] {
      store->write([&](Transaction&) {
        writerHeld = true;
        gaveUpWaiting = released.wait_for(10s) == std::future_status::timeout;
      });
    });
    test::processEventsUntil([&] { return writerHeld.load(); });
    return environment;
  };
  ColloquayApp app(std::move(options));
  app.openMainWindow();

  EXPECT_FALSE(gaveUpWaiting) << "the start blocked the window's thread until the store was free";
  EXPECT_EQ(app.mainWindow().state(), MainWindow::State::starting);
  EXPECT_EQ(app.model(), nullptr);
  const auto* spinner = app.mainWindow().findChild<BusyIndicator*>();
  ASSERT_NE(spinner, nullptr);
  const int leading = spinner->leadingSpoke();
  EXPECT_TRUE(test::eventually([&] { return spinner->leadingSpoke() != leading; }));
  // And it says what it waits for.
  const auto* waitingFor = app.mainWindow().findChild<QLabel*>(QStringLiteral("waitingFor"));
  ASSERT_NE(waitingFor, nullptr);
  EXPECT_TRUE(waitingFor->isVisible());
  EXPECT_EQ(waitingFor->text(), QStringLiteral("正在检查上次未完成的替换…"));
  test::saveShot(app.mainWindow(), QStringLiteral("starting-replacements"));
  release.set_value();
  holder.join();

  ASSERT_TRUE(test::eventually([&] { return app.model() != nullptr; }));
  EXPECT_EQ(app.mainWindow().state(), MainWindow::State::running);
  ASSERT_TRUE(app.model()->undoToast());
  EXPECT_EQ(app.model()->undoToast()->message, QStringLiteral("已更新 1 场会议"));
  storeConsent(false);
}

// The window cannot be made smaller than 860 × 540, or, on a screen with less room than
// that (the tests' offscreen one is 800 px wide), than it fits.
TEST_F(AppTest, windowCannotShrinkBelowItsMinimum) {
  start();
  MainWindow& window = m_app->mainWindow();
  window.resize(400, 300);
  QApplication::processEvents();
  const QSize minimum = window.minimumSize();
  EXPECT_EQ(window.size(), minimum);
  const QRect available = window.screen()->availableGeometry();
  // With room for a frame and a title bar, exactly the window's own minimum.
  if (available.width() >= 900 && available.height() >= 600) {
    EXPECT_EQ(minimum, QSize(860, 540));
  }
  EXPECT_LE(minimum.width(), 860);
  EXPECT_LE(minimum.height(), 540);
  EXPECT_TRUE(available.contains(window.frameGeometry()))
      << testing::PrintToString(window.frameGeometry());
}

// A data folder the program cannot write stops the start-up: the error page says so, for
// good, and the model-less parts stay model-less.
TEST(AppStartup, unwritableDataFolderShowsTheStartupErrorPage) {
  test::SeededHome home(test::SeededHome::Contents::empty);
  const QString dataHome = QFileInfo(home.dataFolder()).path();
  QDir(dataHome).removeRecursively();
  test::SmallDisk disk;
  if (!disk.mount(dataHome, "size=64k", MS_RDONLY))
    GTEST_SKIP() << "mounting a read-only file system needs root";

  ColloquayApp app;
  app.openMainWindow();
  ASSERT_TRUE(test::eventually([&] { return app.mainWindow().state() != MainWindow::State::starting; }));
  EXPECT_EQ(app.mainWindow().state(), MainWindow::State::failed);
  EXPECT_EQ(app.model(), nullptr);
  ASSERT_TRUE(app.startupError().has_value());
  const auto* title = app.mainWindow().findChild<QLabel*>(QStringLiteral("startupErrorTitle"));
  const auto* description = app.mainWindow().findChild<QLabel*>(QStringLiteral("startupErrorDescription"));
  const auto* detail = app.mainWindow().findChild<QLabel*>(QStringLiteral("startupErrorDetail"));
  ASSERT_NE(title, nullptr);
  ASSERT_NE(description, nullptr);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("无法启动"));
  EXPECT_EQ(test::shownText(*description), QStringLiteral("无法创建数据文件夹 %1：它所在的磁盘是只读的。")
                                     .arg(home.dataFolder()));
  EXPECT_EQ(test::shownText(*description), app.startupError()->description());
  EXPECT_EQ(test::shownText(*detail), QString::fromLocal8Bit(std::strerror(EROFS)));
  EXPECT_FALSE(app.mainWindow().findChild<QPushButton*>(QStringLiteral("retryStartButton"))->isVisible());
  test::saveShot(app.mainWindow(), QStringLiteral("startup-error-read-only"));
  EXPECT_EQ(menuTexts(app.menuBarExtra().menu()), QStringList{QStringLiteral("打开 Colloquay")});
  EXPECT_FALSE(app.checkForUpdatesCommand().isEnabled());

  app.mainWindow().close();
  app.openMainWindow();
  EXPECT_EQ(app.mainWindow().state(), MainWindow::State::failed);
  disk.unmount();
}

// An empty home shows the onboarding, and nothing has opened the microphone: the test
// sound server has no capture stream.
TEST(AppStartup, emptyHomeShowsOnboardingWithoutOpeningTheMicrophone) {
  REQUIRE_SERVICE(test::Service::pulseAudio);
  test::SeededHome home(test::SeededHome::Contents::empty);
  storeConsent(false);
  ColloquayApp app;
  app.openMainWindow();
  ASSERT_TRUE(test::eventually([&] { return app.contentView() != nullptr; }));
  ASSERT_TRUE(test::eventually([&] { return app.contentView()->isShowingOnboarding(); }));
  const auto* onboarding = app.mainWindow().findChild<QDialog*>(QStringLiteral("onboarding"));
  ASSERT_NE(onboarding, nullptr);
  EXPECT_TRUE(onboarding->isVisible());
  EXPECT_EQ(app.contentView()->route().page, DetailRoute::Page::newRecording);
  EXPECT_EQ(app.contentView()->page()->property("monitoringAllowed"), QVariant(false));
  // Asking for the microphone moves the session out of idle at once, before its stream
  // opens: still idle, nothing asked, and no stream of an earlier ask is left to come.
  EXPECT_EQ(app.model()->session().phase().kind, RecordingPhase::Kind::idle);

  QProcess pactl;
  pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                        QStringLiteral("source-outputs")});
  ASSERT_TRUE(pactl.waitForFinished(10000));
  EXPECT_EQ(pactl.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(pactl.readAllStandardOutput()).trimmed(), QString());
  test::saveShot(app.mainWindow(), QStringLiteral("main-window-onboarding"));
}

// A quit the delegate lets through ends the application's event loop even while the
// onboarding sheet, which cannot be dismissed, is up (as on SIGTERM at first start).
TEST(AppQuit, aQuitLetThroughEndsTheEventLoopWhileOnboardingIsUp) {
  test::SeededHome home(test::SeededHome::Contents::empty);
  storeConsent(false);
  test::ScriptedCaptures captures;
  ColloquayApp::Options options;
  options.model.makeCapture = captures.factory();
  ColloquayApp app(std::move(options));
  app.openMainWindow();
  ASSERT_TRUE(test::eventually([&] {
    const auto* onboarding = app.mainWindow().findChild<QDialog*>(QStringLiteral("onboarding"));
    return onboarding && onboarding->isVisible();
  }));
  QTimer::singleShot(0, &app, [&app] { (void)app.delegate().requestQuit(QuitOrigin::user); });
  // Ends a loop the quit left running, so that the test fails instead of hanging.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(10s);
  EXPECT_EQ(QApplication::exec(), 0);
}

// The status item while the fake session records: the status line, "停止录音" and
// "打开 Colloquay"; stopping selects the recorded meeting and brings back the idle menu.
TEST_F(AppTest, trayMenuFollowsTheRecording) {
  start();
  MenuBarExtra& tray = m_app->menuBarExtra();
  EXPECT_EQ(menuTexts(tray.menu()), (QStringList{QStringLiteral("新建录音"), QStringLiteral("打开 Colloquay")}));
  EXPECT_EQ(tray.trayIcon().toolTip(), QStringLiteral("Colloquay"));

  m_drive->startRecording();
  const QString meetingID = model().session().phase().meetingID;
  EXPECT_EQ(menuTexts(tray.menu()),
            (QStringList{QStringLiteral("录音中 · 未分类 · 00:00:00 (off)"), QStringLiteral("停止录音"),
                         QStringLiteral("—"), QStringLiteral("打开 Colloquay")}));
  EXPECT_EQ(tray.trayIcon().toolTip(), QStringLiteral("录音中 · 未分类 · 00:00:00"));
  // The page of the recording shows whatever is selected.
  EXPECT_EQ(content().route().page, DetailRoute::Page::recording);

  // While the capture takes its time to stop, the menu offers no new recording and says so
  // in an item that does nothing.
  const auto stopGate = std::make_shared<NewestBuffer<bool, 1>>();
  m_captures.newest()->stopGate = stopGate;
  tray.menu().actions().at(1)->trigger();
  EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting(meetingID)});
  ASSERT_TRUE(test::eventually([&] {
    return model().session().phase().kind == RecordingPhase::Kind::stopping;
  }));
  EXPECT_EQ(menuTexts(tray.menu()),
            (QStringList{QStringLiteral("正在结束录音… (off)"), QStringLiteral("—"),
                         QStringLiteral("打开 Colloquay")}));
  EXPECT_EQ(tray.trayIcon().toolTip(), QStringLiteral("Colloquay"));
  stopGate->push(true);
  ASSERT_TRUE(test::eventually([&] {
    return model().session().phase().kind == RecordingPhase::Kind::idle;
  }));
  EXPECT_EQ(menuTexts(tray.menu()), (QStringList{QStringLiteral("新建录音"), QStringLiteral("打开 Colloquay")}));
  EXPECT_EQ(content().route().page, DetailRoute::Page::meeting);
  EXPECT_EQ(content().route().meetingID, meetingID);
}

// The running time changes only the status line: the menu keeps its items, so that one
// open under the pointer stays as it is.
TEST_F(AppTest, trayMenuKeepsItsItemsWhileTheTimeRuns) {
  start();
  MenuBarExtra& tray = m_app->menuBarExtra();
  m_drive->startRecording();
  const QString first = QStringLiteral("录音中 · 未分类 · 00:00:00");
  ASSERT_EQ(tray.trayIcon().toolTip(), first);
  QList<QPointer<QAction>> items;
  for (QAction* action : tray.menu().actions())
    items << action;

  ASSERT_TRUE(test::eventually([&] { return tray.trayIcon().toolTip() != first; }, 10s));
  QList<QPointer<QAction>> now;
  for (QAction* action : tray.menu().actions())
    now << action;
  EXPECT_EQ(now, items);
  ASSERT_FALSE(items.isEmpty());
  ASSERT_FALSE(items.first().isNull());
  EXPECT_EQ(items.first()->text(), tray.trayIcon().toolTip());
  EXPECT_FALSE(items.first()->isEnabled());
}

// "导入录音…" waits while an import sheet is up, whether the menu is opened or its
// shortcut pressed.
TEST_F(AppTest, theImportCommandWaitsWhileAnImportSheetIsUp) {
  start();
  QAction& command = m_app->importCommand();
  EXPECT_TRUE(command.isEnabled());
  model().setImportSheet(ImportSheetState{.projectID = m_home.project.id});
  EXPECT_FALSE(command.isEnabled());
  model().setImportSheet(std::nullopt);
  EXPECT_TRUE(command.isEnabled());
}

TEST_F(AppTest, newRecordingFromTheTrayClearsTheSelectionAndOpensTheWindow) {
  start();
  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  m_app->mainWindow().close();
  m_app->menuBarExtra().newRecording();
  EXPECT_TRUE(model().sidebarSelections().isEmpty());
  EXPECT_TRUE(m_app->mainWindow().isVisible());
  EXPECT_EQ(content().route().page, DetailRoute::Page::newRecording);
}

// Without a status item closing the window quits (through the application's quit path);
// with one the program goes on.
TEST_F(AppTest, closingTheWindowQuitsOnlyWithoutAStatusItem) {
  start();
  m_app->menuBarExtra().trayIcon().hide();
  m_app->mainWindow().close();
  EXPECT_EQ(m_quits, QStringList{QStringLiteral("quit")});
}

// The quit command while recording asks first; going on keeps recording, quitting stops
// the recording before the application may end.
TEST_F(AppTest, quitCommandWhileRecordingAsksThenStopsBeforeQuitting) {
  start();
  m_drive->startRecording();
  const auto question = [] {
    for (QWidget* widget : QApplication::allWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget);
          box && box->objectName() == QLatin1String("quitWhileRecording") && box->isVisible())
        return box;
    return static_cast<QMessageBox*>(nullptr);
  };
  const auto press = [](QMessageBox* box, const QString& label) {
    for (QAbstractButton* button : box->buttons())
      if (button->text() == label)
        button->click();
  };

  for (QAction* action : m_app->mainWindow().findChildren<QAction*>())
    if (action->text() == QStringLiteral("退出"))
      action->trigger();
  ASSERT_TRUE(test::eventually([&] { return question() != nullptr; }));
  EXPECT_EQ(question()->text(), AppDelegate::quitWhileRecordingTitle());
  press(question(), AppDelegate::quitWhileRecordingCancelButton());
  QApplication::processEvents();
  EXPECT_EQ(m_quits, QStringList());
  EXPECT_EQ(model().session().phase().kind, RecordingPhase::Kind::recording);

  for (QAction* action : m_app->mainWindow().findChildren<QAction*>())
    if (action->text() == QStringLiteral("退出"))
      action->trigger();
  ASSERT_TRUE(test::eventually([&] { return question() != nullptr; }));
  press(question(), AppDelegate::quitWhileRecordingAcceptButton());
  ASSERT_TRUE(test::eventually([&] { return !m_quits.isEmpty(); }));
  EXPECT_EQ(m_quits, QStringList{QStringLiteral("quit")});
  EXPECT_NE(model().session().phase().kind, RecordingPhase::Kind::recording);
}

// The store turns out damaged while a recording runs (here a read of a meeting's transcript
// finds it, as opening that meeting would): the page that takes the content's place says so under a
// title of its own, with no alert over it, and tells of the recording, which goes on under
// it, for how long and where its audio goes; its stop ends the recording and then says
// where the audio is kept, and the quit that follows asks nothing more.
TEST_F(AppTest, damageFoundDuringARecordingShowsTheRecordingAndEndsIt) {
  // The disk fails under the running program: the start's own check would find damage
  // already there.
  const test::TablePage transcripts = test::tablePage(*m_home.database(), QStringLiteral("segment"));
  m_home.closeDatabase();
  start();
  ASSERT_EQ(m_app->mainWindow().state(), MainWindow::State::running);
  m_drive->startRecording();
  ASSERT_NO_FATAL_FAILURE(test::overwritePage(m_home.databasePath(), transcripts));
  const QString meetingID = model().session().phase().meetingID;
  EXPECT_THROW((void)model().environment().engine->database()->fetchMeetingSnapshot(m_home.weekly.id),
               DatabaseError);
  ASSERT_TRUE(test::eventually([&] { return m_app->mainWindow().state() == MainWindow::State::failed; }, 30s));
  MainWindow& window = m_app->mainWindow();
  const auto text = [&](const char* name) {
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(&window) ? test::shownText(*label) : QStringLiteral("(none)");
  };
  EXPECT_EQ(text("startupErrorTitle"), QStringLiteral("数据库已损坏"));
  EXPECT_TRUE(text("startupErrorDescription").startsWith(
      QStringLiteral("数据库文件 %1 已损坏。").arg(m_home.databasePath())))
      << text("startupErrorDescription").toStdString();
  EXPECT_EQ(text("startupErrorDetail"), QStringLiteral("Colloquay 读写数据库时发现文件内容已损坏。"));
  // The reads that fail under the page raise no alert over it.
  model().setErrorMessage(QStringLiteral("读取转写失败：数据库文件已损坏"));
  QApplication::processEvents();
  EXPECT_TRUE(content().errorAlert() == nullptr || !content().errorAlert()->isVisible())
      << content().errorAlert()->text().toStdString();
  EXPECT_FALSE(model().errorMessage().has_value());

  EXPECT_EQ(model().session().phase().kind, RecordingPhase::Kind::recording);
  const QString folder = m_home.dataFolder() + QStringLiteral("/meetings/") + meetingID;
  EXPECT_EQ(text("recordingNoticeText"),
            QStringLiteral("仍在录音（%1）。录下的音频照常保存在 %2，不受数据库损坏的影响。")
                .arg(formatElapsed(model().session().phase().startedAt, m_app->ticker().now()), folder));
  auto* stop = window.findChild<QPushButton*>(QStringLiteral("stopRecordingButton"));
  ASSERT_NE(stop, nullptr);
  ASSERT_TRUE(stop->isVisibleTo(&window));
  test::saveShot(window, QStringLiteral("store-damaged-while-recording"));
  stop->click();
  ASSERT_TRUE(test::eventually(
      [&] { return model().session().phase().kind == RecordingPhase::Kind::idle; }, 30s));
  EXPECT_EQ(text("recordingNoticeText"), QStringLiteral("录音已停止。录下的音频保存在 %1。").arg(folder));
  EXPECT_FALSE(stop->isVisibleTo(&window));
  EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting(meetingID)});
  EXPECT_FALSE(content().errorAlert() != nullptr && content().errorAlert()->isVisible());

  m_app->delegate().requestQuit(QuitOrigin::user);
  ASSERT_TRUE(test::eventually([&] { return !m_quits.isEmpty(); }));
}

// A tone of `seconds` at 16 kHz, as a capture hands it over.
PcmBuffer toneBuffer(double seconds) {
  const auto frames = static_cast<std::int64_t>(seconds * 16000);
  PcmBuffer buffer(AudioFormat{16000, 1, SampleType::float32, Interleaving::interleaved}, frames);
  buffer.setFrameLength(frames);
  auto samples = buffer.samples<float>(0);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.1));
  return buffer;
}

// The data folder, store and all, fills up during a recording and the stop cannot store
// that the recording has ended: the meeting's page and its row say it is finishing, as it
// is (its audio kept, its chunks waiting for room), not that it is still being recorded;
// once room is freed the store says so too.
TEST_F(AppTest, aRecordingStoppedOnAFullDiskIsNotShownAsRecording) {
  m_home.closeDatabase();
  const QString folder = m_home.dataFolder();
  QTemporaryDir aside;
  for (const QString& name : QDir(folder).entryList(QDir::Files))
    ASSERT_TRUE(QFile::rename(folder + u'/' + name, aside.filePath(name)));
  test::SmallDisk disk;
  if (!disk.mount(folder, "size=8m,mode=0700"))
    GTEST_SKIP() << "mounting a small file system needs root";
  for (const QString& name : QDir(aside.path()).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(aside.filePath(name), folder + u'/' + name));
  start();
  ASSERT_TRUE(test::SmallDisk::fill(folder, 30));
  RecordingSession& session = model().session();
  ProviderCapabilities chunksOfTwoSeconds;
  chunksOfTwoSeconds.maxChunkDuration = std::chrono::seconds(2);
  chunksOfTwoSeconds.maxUploadBytes = 25'000'000;
  chunksOfTwoSeconds.preferredFormat = AudioFormatSpec::speech16kMono;
  test::runToEnd(session.startRecording(CaptureMode::micOnly, QStringLiteral("CONFIG"), chunksOfTwoSeconds,
                                        false, QStringLiteral("project-uncategorized"), false));
  ASSERT_EQ(session.phase().kind, RecordingPhase::Kind::recording);
  const QString meetingID = session.phase().meetingID;
  for (int i = 0; i < 400 && !session.storageFull(); ++i) {
    session.routeBuffer(Track::mic, toneBuffer(0.25));
    QApplication::processEvents();
  }
  ASSERT_TRUE(test::eventually([&] { return session.storageFull(); }))
      << session.recordedMs() << " ms recorded; " << session.captureWarning().toStdString();
  (void)test::runToEnd(model().stopRecordingAndWait());
  ASSERT_EQ(session.phase().kind, RecordingPhase::Kind::idle);
  ASSERT_TRUE(session.awaitsFinishingMark(meetingID)) << "the store took the mark on a full disk";
  ASSERT_EQ(model().environment().engine->database()->fetchMeetingSnapshot(meetingID)->meeting.status,
            MeetingStatus::recording);

  model().setSidebarSelections({SidebarItem::meeting(meetingID)});
  const auto meta = [&] {
    const auto* label = m_app->mainWindow().findChild<QLabel*>(QStringLiteral("meetingMeta"));
    return label && label->isVisibleTo(&m_app->mainWindow()) ? label->text() : QStringLiteral("(none)");
  };
  const auto caption = [&] {
    for (const QTreeView* tree : m_app->mainWindow().findChildren<QTreeView*>())
      if (const auto* sidebar = dynamic_cast<const SidebarTreeModel*>(tree->model()))
        return sidebar->indexOf(SidebarItem::meeting(meetingID)).data(SidebarTreeModel::captionRole).toString();
    return QStringLiteral("(none)");
  };
  ASSERT_TRUE(test::eventually([&] { return meta() != QStringLiteral("(none)"); }));
  EXPECT_TRUE(meta().endsWith(QStringLiteral("转写收尾中"))) << meta().toStdString();
  EXPECT_TRUE(caption().endsWith(QStringLiteral(" · 转写收尾中"))) << caption().toStdString();
  EXPECT_EQ(std::find_if(model().meetings().begin(), model().meetings().end(),
                         [&](const MeetingRecord& m) { return m.id == meetingID; })
                ->status,
            MeetingStatus::finishing);

  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
  ASSERT_TRUE(test::eventually([&] {
    return model().environment().engine->database()->fetchMeetingSnapshot(meetingID)->meeting.status !=
           MeetingStatus::recording;
  }, 30s));
  EXPECT_FALSE(session.awaitsFinishingMark(meetingID));
  EXPECT_FALSE(meta().endsWith(QStringLiteral("录音中"))) << meta().toStdString();
  EXPECT_FALSE(caption().endsWith(QStringLiteral("录音中"))) << caption().toStdString();

  m_drive.reset();
  m_app.reset();
}

// The banner shows the model's offer, goes after 8 s on the model's clock, and at once
// after "撤销", which runs the offer's action once.
TEST_F(AppTest, undoBannerGoesAfterEightSecondsOrAtOnceAfterUndo) {
  start();
  UndoToastView& banner = *content().undoBanner();
  QStringList undone;
  model().showUndoToast(QStringLiteral("已忽略 2 条"), [&] { undone << QStringLiteral("undo"); });
  EXPECT_TRUE(banner.isVisible());
  EXPECT_EQ(banner.message(), QStringLiteral("已忽略 2 条"));
  // It comes in from the bottom edge and rests over it, in the middle.
  EXPECT_GT(banner.geometry().top(), content().height() - banner.height() - 16);
  EXPECT_TRUE(test::eventually(
      [&] { return content().height() - banner.geometry().bottom() - 1 == 16; }));
  EXPECT_NEAR(banner.geometry().center().x(), content().width() / 2, 2);
  test::saveShot(m_app->mainWindow(), QStringLiteral("main-window-undo-banner"));
  ASSERT_TRUE(test::eventually([&] { return m_clock.sleeperCount() > 0; }));
  m_clock.advance(7s);
  QApplication::processEvents();
  EXPECT_TRUE(banner.isVisible());
  m_clock.advance(1s);
  EXPECT_TRUE(test::eventually([&] { return !banner.isVisible(); }));
  EXPECT_FALSE(model().undoToast().has_value());

  model().showUndoToast(QStringLiteral("已更新 3 场会议"), [&] { undone << QStringLiteral("undo"); });
  ASSERT_TRUE(banner.isVisible());
  QTest::mouseClick(banner.undoButton(), Qt::LeftButton);
  EXPECT_EQ(undone, QStringList{QStringLiteral("undo")});
  // It leaves downwards, then hides.
  EXPECT_TRUE(test::eventually([&] { return !banner.isVisible(); }));
  EXPECT_GE(banner.geometry().top(), content().height());
  EXPECT_FALSE(model().undoToast().has_value());
}

TEST_F(AppTest, errorAlertShowsTheStoredMessageUntilConfirmed) {
  start();
  model().setErrorMessage(QStringLiteral("移动会议失败"));
  QMessageBox* alert = content().errorAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->text(), QStringLiteral("出错了"));
  EXPECT_EQ(alert->informativeText(), QStringLiteral("移动会议失败"));
  ASSERT_EQ(alert->buttons().size(), 1);
  EXPECT_EQ(alert->buttons().at(0)->text(), QStringLiteral("好"));
  test::saveShot(m_app->mainWindow(), QStringLiteral("main-window-error"));
  alert->buttons().at(0)->click();
  EXPECT_TRUE(test::eventually([&] { return !model().errorMessage().has_value(); }));
}

// A recording's problem report is a long Chinese sentence without a space to wrap at: the
// alert gives it lines of thirty characters, so it takes three lines at most, not a narrow
// column, and its one button carries only its text.
TEST_F(AppTest, errorAlertGivesAChineseSentenceRoomAndItsButtonNoIcon) {
  start();
  const QString report = QStringLiteral(
      "录音过程中出现问题：电脑忙不过来，麦克风约 256 毫秒的声音没能录下（已用静音补齐）。已录下的内容已保存。");
  model().setErrorMessage(report);
  QMessageBox* alert = content().errorAlert();
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(test::eventually([&] { return alert->isVisible(); }));
  auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QString(30, QChar(0x4E2D))));
  EXPECT_LE(test::labelLines(*label).size(), 3) << label->text().toStdString();
  EXPECT_TRUE(alert->buttons().at(0)->icon().isNull());
  test::saveShot(*alert, QStringLiteral("recording-problem-alert"));
  alert->buttons().at(0)->click();
  EXPECT_TRUE(test::eventually([&] { return !model().errorMessage().has_value(); }));
}

// Selection and phase move the detail column: the new-recording form first, a selected
// meeting's page, the form again once asked for, the recording page over everything while
// recording and stopping, then the selection's page again.
TEST_F(AppTest, detailColumnFollowsSelectionAndRecording) {
  start();
  EXPECT_TRUE(content().isShowingNewRecording());
  EXPECT_EQ(content().route().page, DetailRoute::Page::newRecording);
  EXPECT_EQ(content().page()->property("monitoringAllowed"), QVariant(true));

  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  EXPECT_FALSE(content().isShowingNewRecording());
  EXPECT_EQ(content().route().meetingID, m_home.weekly.id);
  QWidget* weeklyPage = content().page();
  // Another change of the model keeps the page.
  model().setSearchText(QStringLiteral("预算"));
  EXPECT_EQ(content().page(), weeklyPage);

  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id),
                                SidebarItem::meeting(m_home.interview.id)});
  EXPECT_EQ(content().route().page, DetailRoute::Page::multiSelection);
  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id),
                                SidebarItem::library(m_home.project.id, LibraryKind::todos)});
  EXPECT_EQ(content().route().page, DetailRoute::Page::newRecording);

  content().showNewRecording();
  EXPECT_EQ(content().route().page, DetailRoute::Page::newRecording);
  model().setSidebarSelections({SidebarItem::library(m_home.project.id, LibraryKind::todos)});
  EXPECT_EQ(content().route().page, DetailRoute::Page::library);
  EXPECT_EQ(content().route().identity(), m_home.project.id + QStringLiteral("-todos"));
  const auto* library = qobject_cast<const LibraryView*>(content().page());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->kind(), LibraryKind::todos);
  EXPECT_EQ(library->projectID(), m_home.project.id);

  m_drive->startRecording();
  EXPECT_EQ(content().route().page, DetailRoute::Page::recording);
  EXPECT_FALSE(content().route().isStopping);
  ASSERT_TRUE(content().activeRecording().has_value());
  // The recording selects its meeting; a selection made meanwhile is what the stop returns to.
  model().setSidebarSelections({SidebarItem::library(m_home.project.id, LibraryKind::todos)});
  EXPECT_EQ(content().route().page, DetailRoute::Page::recording);
  m_drive->stop();
  EXPECT_EQ(content().route().page, DetailRoute::Page::library);
  EXPECT_FALSE(content().activeRecording().has_value());
}

// A recording started from the form selects its meeting's row while its page is shown, and
// leaves the keyboard focus on that page rather than in the sidebar's search field; after
// the stop the meeting's own page follows.
TEST_F(AppTest, aRecordingSelectsItsMeetingAndKeepsTheFocusOnItsPage) {
  m_home.addSpeechService();
  start();
  MainWindow& window = m_app->mainWindow();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_EQ(content().route().page, DetailRoute::Page::newRecording);
  auto* form = qobject_cast<NewRecordingView*>(content().page());
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(test::eventually([&] { return form->startButton().isEnabled(); }));
  form->startButton().setFocus();
  QTest::mouseClick(&form->startButton(), Qt::LeftButton);
  ASSERT_TRUE(test::eventually(
      [&] { return model().session().phase().kind == RecordingPhase::Kind::recording; }));
  const QString meetingID = model().session().phase().meetingID;
  ASSERT_EQ(content().route().page, DetailRoute::Page::recording);
  EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting(meetingID)});
  QApplication::processEvents();
  const QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_NE(focused->objectName(), QStringLiteral("searchField"));
  EXPECT_TRUE(focused == content().page() || content().page()->isAncestorOf(focused))
      << focused->objectName().toStdString();

  m_drive->stop();
  EXPECT_EQ(content().route().page, DetailRoute::Page::meeting);
  EXPECT_EQ(content().route().meetingID, meetingID);
}

// Switching the shown todo page to another project keeps its status filter and search
// text, so that done todos do not seem to vanish.
TEST_F(AppTest, theTodoPageKeepsItsStatusAndSearchAcrossProjects) {
  start();
  const auto todosPage = [&]() -> TodosPage* {
    const auto* library = qobject_cast<const LibraryView*>(content().page());
    return library ? qobject_cast<TodosPage*>(library->page()) : nullptr;
  };
  model().setSidebarSelections({SidebarItem::library(m_home.project.id, LibraryKind::todos)});
  ASSERT_NE(todosPage(), nullptr);
  todosPage()->setStatus(TodoStatusFilter::done);
  todosPage()->setQuery(QStringLiteral("周报"));
  const TodosPage* before = todosPage();

  ASSERT_TRUE(test::eventually([&] { return model().projects().size() >= 2; }));
  const QString other = model().projects().last().id;
  ASSERT_NE(other, m_home.project.id);
  model().setSidebarSelections({SidebarItem::library(other, LibraryKind::todos)});
  TodosPage* after = todosPage();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(qobject_cast<const LibraryView*>(content().page())->projectID(), other);
  EXPECT_EQ(after->status(), TodoStatusFilter::done);
  EXPECT_EQ(after->findChild<SegmentedPicker*>(QStringLiteral("statusPicker"))->currentIndex(), 1);
  EXPECT_EQ(after->query(), QStringLiteral("周报"));
  EXPECT_EQ(after->findChild<QLineEdit*>(QStringLiteral("searchField"))->text(), QStringLiteral("周报"));
  EXPECT_EQ(after->ownerID(), std::nullopt);
}

// The detail column shows one page at a time: building the first form (which starts the
// level monitoring and so changes the phase) makes no second form, and the form a selection
// replaces does not stay on screen under the meeting's page.
TEST_F(AppTest, theDetailColumnShowsOnePageAtATime) {
  start();
  ASSERT_TRUE(test::eventually([&] {
    return model().session().phase().kind == RecordingPhase::Kind::monitoring;
  }));
  const auto shownForms = [&] {
    int shown = 0;
    for (const NewRecordingView* form : content().findChildren<NewRecordingView*>())
      shown += form->isVisible() ? 1 : 0;
    return shown;
  };
  EXPECT_EQ(content().findChildren<NewRecordingView*>().size(), 1);
  EXPECT_EQ(shownForms(), 1);

  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  EXPECT_EQ(content().route().page, DetailRoute::Page::meeting);
  EXPECT_EQ(shownForms(), 0);
}

// "新建项目…" on the main window's form opens the project sheet; the project it saves is
// stored and becomes the form's project.
TEST_F(AppTest, newProjectFromTheFormBecomesItsProject) {
  start();
  auto* form = qobject_cast<NewRecordingView*>(content().page());
  ASSERT_NE(form, nullptr);
  auto* button = form->findChild<QPushButton*>(QStringLiteral("newProjectButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisibleTo(form));
  button->click();
  auto* sheet = form->findChild<ProjectEditSheet*>();
  ASSERT_NE(sheet, nullptr);
  sheet->nameField()->setText(QStringLiteral("  客户访谈  "));
  sheet->save();

  ASSERT_TRUE(test::eventually([&] {
    for (const ProjectRecord& project : model().projects())
      if (project.name == QStringLiteral("客户访谈"))
        return form->projectID() == project.id;
    return false;
  }));
}

// The strip stands above whatever page shows while no transcription service is configured:
// removing the last one makes it appear without changing the page.
TEST_F(AppTest, serviceStripAsksForATranscriptionServiceWhileNoneIsConfigured) {
  start();
  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  QWidget* page = content().page();
  EXPECT_EQ(content().serviceStrip()->isVisible(), model().transcriptionConfigs().isEmpty());

  m_home.database()->write([](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE providerConfig SET deletedAt = ? WHERE deletedAt IS NULL"),
               test::someInstant);
  });
  model().refreshProviderConfigs();
  ASSERT_TRUE(model().transcriptionConfigs().isEmpty());
  EXPECT_TRUE(content().serviceStrip()->isVisible());
  EXPECT_EQ(content().page(), page);
  QSignalSpy settings(&content(), &ContentView::settingsRequested);
  content().serviceStrip()->findChild<QPushButton*>(QStringLiteral("openSettings"))->click();
  EXPECT_FALSE(settings.isEmpty());
  test::saveShot(m_app->mainWindow(), QStringLiteral("main-window-service-strip"));
}

struct DropCase {
  const char* name;
  QList<QUrl> urls;
  bool sheetOpen;
  bool accepted;
  QList<QUrl> imported;
};

// Files dropped on the window go to the import, links do not; while a sheet is up the drop
// is refused (the pointer shows it) instead of being taken and dropped silently.
TEST_F(AppTest, dropImportsOnlyFilesAndIsRefusedWhileASheetIsUp) {
  start();
  const QUrl audio = QUrl::fromLocalFile(QStringLiteral("/tmp/会议.m4a"));
  const QUrl video = QUrl::fromLocalFile(QStringLiteral("/tmp/visit.mp4"));
  const QUrl link(QStringLiteral("https://example.com/talk.mp3"));
  const QList<DropCase> cases{
      {"files", {audio, video}, false, true, {audio, video}},
      {"files and links", {link, audio}, false, true, {audio}},
      {"only links", {link}, false, false, {}},
      {"files while a sheet is up", {audio}, true, false, {}},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy imports(&content(), &ContentView::importRequested);
    QDialog sheet(&m_app->mainWindow());
    sheet.setWindowModality(Qt::WindowModal);
    if (c.sheetOpen)
      sheet.open();
    QMimeData data;
    data.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&content(), &drop);
    EXPECT_EQ(drop.isAccepted(), c.accepted);
    if (c.imported.isEmpty())
      EXPECT_TRUE(imports.isEmpty());
    else
      EXPECT_EQ(imports.value(0).value(0).value<QList<QUrl>>(), c.imported);
    sheet.close();
    // The dropped files open the import sheet once looked at; close it for the next drop.
    if (!c.imported.isEmpty()) {
      ASSERT_TRUE(test::eventually([&] { return m_app->model()->importSheet().has_value(); }));
      m_app->model()->closeImportSheet();
      ASSERT_TRUE(test::eventually([&] { return !content().hasOpenSheet(); }));
    }
  }
}

// Posting the notice shows the onboarding again over a running window.
TEST_F(AppTest, showOnboardingNoticeBringsTheOnboardingBack) {
  start();
  EXPECT_FALSE(content().isShowingOnboarding());
  AppNotifications::postShowOnboarding();
  EXPECT_TRUE(content().isShowingOnboarding());
}

// "关于 Colloquay" shows the name, version and build line, and the credits with their links.
TEST_F(AppTest, aboutPanelShowsVersionAndCredits) {
  start();
  m_app->aboutCommand().trigger();
  auto* about = m_app->mainWindow().findChild<QMessageBox*>(QStringLiteral("aboutPanel"));
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_TRUE(about->text().contains(appVersionText().toHtmlEscaped()));
  EXPECT_TRUE(about->text().contains(appBuildLine().toHtmlEscaped()));
  EXPECT_EQ(about->informativeText(), aboutCredits().html());
  // Its mark is in the accent of the appearance, also after a change while it is open (it
  // kept the light one in dark).
  test::inBothAppearances([&] {
    auto* mark = about->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    ASSERT_NE(mark, nullptr);
    const QColor accent = ColloquayTheme::current(ColloquayTheme::Color::accent);
    const std::map<QRgb, int> shades = test::accentShades(mark->grab().toImage(), accent);
    ASSERT_FALSE(shades.empty());
    for (const auto& [rgb, blocks] : shades)
      EXPECT_EQ(QColor::fromRgb(rgb).name(), accent.name()) << blocks << " blocks";
  });
  test::saveShot(m_app->mainWindow(), QStringLiteral("main-window-about"));
}

// The main window on the seeded home, for people to look at.
TEST_F(AppTest, mainWindowScreenshots) {
  start();
  m_app->mainWindow().resize(1100, 720);
  test::saveShot(m_app->mainWindow(), QStringLiteral("main-window-new-recording"));
  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  EXPECT_EQ(content().route().page, DetailRoute::Page::meeting);
  test::saveShot(m_app->mainWindow(), QStringLiteral("main-window-meeting"));
}

} // namespace
} // namespace tov
