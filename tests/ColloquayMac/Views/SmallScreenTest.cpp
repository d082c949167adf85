// The application on small screens: a 1024 × 600 laptop, and a 1280 × 800 one at a scale
// factor of 1.5 (853 × 533 to the program). Each window it opens fits the screen, frame and
// all, and the main action of each form stands in sight without scrolling. The windows are
// laid out by a copy of this program whose offscreen screen has that size.

#include "ColloquayMac/Diagrams/MermaidZoomModal.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ExportEntry.h"
#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Onboarding/OnboardingView.h"
#include "ColloquayMac/Recording/NewRecordingView.h"
#include "ColloquayMac/Settings/ServicesSettingsPane.h"
#include "ColloquayMac/Settings/SettingsView.h"
#include "ColloquayMac/Shell/AppNotifications.h"
#include "ColloquayMac/Shell/ColloquayApp.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/MainWindow.h"
#include "TovEngine/ConsentStore.h"
#include "tests/ColloquayMac/ImportTestSupport.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

// The title bar a window manager puts over a window, which the offscreen screen does not
// draw (they run from about 24 to 37 px).
constexpr int titleBar = 30;

// Expects the frame of `window` (shown), with a title bar over it, to lie within the
// available area of its screen.
void expectFitsItsScreen(const QWidget& window) {
  const QRect available = window.screen()->availableGeometry();
  // The frame grows upwards by the title bar, so a window 500 high counts as 530 and fits a screen
  // 533 high, while one of 504 counts as 534 and fails.
  const QRect framed = window.frameGeometry().adjusted(0, -titleBar, 0, 0);
  EXPECT_LE(framed.height(), available.height())
      << window.objectName().toStdString() << ": frame " << testing::PrintToString(window.frameGeometry())
      << " and a title bar on a screen of " << testing::PrintToString(available);
  EXPECT_LE(framed.width(), available.width())
      << window.objectName().toStdString() << ": frame " << testing::PrintToString(window.frameGeometry())
      << " on a screen of " << testing::PrintToString(available);
  // Position is tested without the title bar. Offscreen, a window may stand at y = 0, and the
  // framed rectangle would then begin at -30 and fail although its size fits.
  EXPECT_TRUE(available.contains(window.frameGeometry()))
      << window.objectName().toStdString() << ": frame " << testing::PrintToString(window.frameGeometry())
      << " on a screen of " << testing::PrintToString(available);
}

// Expects `control` to be on screen whole: shown, inside its window and not cut off by a
// scrolling area or any parent.
void expectInSight(const QWidget& control) {
  // A hidden control ends this helper only, and the calling test goes on. The checks below would
  // mean nothing for it, since its visible region is empty.
  ASSERT_TRUE(control.isVisible()) << control.objectName().toStdString();
  const QWidget* window = control.window();
  const QRect inWindow(control.mapTo(window, QPoint(0, 0)), control.size());
  EXPECT_TRUE(window->rect().contains(inWindow))
      << control.objectName().toStdString() << " at " << testing::PrintToString(inWindow)
      << " in a window of " << testing::PrintToString(window->size());
  // Coordinates alone are not enough: a button scrolled out of its viewport can still map to a
  // point inside the window. The visible region leaves out what the parents clip, so it equals the
  // full rectangle only for an uncut control.
  EXPECT_EQ(control.visibleRegion(), QRegion(control.rect()))
      << control.objectName().toStdString() << " is cut to "
      << testing::PrintToString(control.visibleRegion().boundingRect());
}

// Runs the whole application over a seeded home, on whatever screen the process was started with.
// Its one test is disabled in a plain run, and SmallScreenTest starts it by name in a child
// process with the small screen set up.
class SmallScreenChild : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(Service::secretService);
    // Both names come before the first QSettings, because a default-constructed one uses them to
    // find its store.
    QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
    QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
    {
      // The inner block ends this object before the application is built, and its destructor
      // writes out what is still pending.
      QSettings defaults;
      ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
      const QString folder = QDir(m_home.home()).filePath(QStringLiteral("导出"));
      ASSERT_TRUE(QDir().mkpath(folder));
      saveDefaultExportFolder(defaults, folder);
    }
    m_home.addSpeechService();
    ColloquayApp::Options options;
    options.model.makeCapture = m_captures.factory();
    // Quitting is replaced by a function that does nothing, so a call to it leaves the test
    // process running.
    options.quit = [] {};
    m_app = std::make_unique<ColloquayApp>(std::move(options));
    m_app->openMainWindow();
    // The model is null at first, and the next wait dereferences it, so the two waits keep this
    // order. If either fails, the test body is not run.
    ASSERT_TRUE(eventually([&] { return m_app->model() != nullptr; }));
    ASSERT_TRUE(eventually([&] { return !m_app->model()->projects().isEmpty(); }));
  }
  void TearDown() override {
    // The application goes first, while the home and the scripted captures it was started with
    // still exist. TearDown runs even after a failed SetUp, when this pointer may still be null,
    // and resetting it is then harmless.
    m_app.reset();
    QSettings defaults;
    ConsentStore::clear(defaults);
  }

  // The open dialog of that object name in the main window, once it shows.
  QDialog* shownSheet(const char* name) {
    // Looked up afresh on each poll, so a dialog created late is found. After a time-out it is
    // null if no dialog has that name, which is why callers check it.
    QDialog* found = nullptr;
    (void)eventually([&] {
      found = m_app->mainWindow().findChild<QDialog*>(QString::fromLatin1(name));
      return found && found->isVisible();
    }, std::chrono::seconds(20));
    settleLayouts();
    return found;
  }

  SeededHome m_home;
  ScriptedCaptures m_captures;
  std::unique_ptr<ColloquayApp> m_app;
};

// GoogleTest passes over tests with the DISABLED_ prefix unless told otherwise. SmallScreenTest
// spells out this full name as a string, so a renaming has to change both.
TEST_F(SmallScreenChild, DISABLED_everyWindowFitsWithItsMainActionInSight) {
  AppModel& model = *m_app->model();
  MainWindow& main = m_app->mainWindow();
  settleLayouts();
  // The size is in device-independent pixels, so the scaled screen's pictures carry 853x533 in
  // their names and not 1280x800.
  const QSize screen = main.screen()->size();
  const auto shot = [&](QWidget& window, const char* name) {
    saveShot(window, QStringLiteral("small-screen-%1x%2-%3")
                         .arg(screen.width())
                         .arg(screen.height())
                         .arg(QString::fromLatin1(name)));
  };
  {
    SCOPED_TRACE("main window");
    expectFitsItsScreen(main);
    auto* form = qobject_cast<NewRecordingView*>(m_app->contentView()->page());
    ASSERT_NE(form, nullptr);
    // At its tallest: both tracks' meters and the headphones hint, and a project whose
    // library the form offers.
    form->setMode(CaptureMode::micAndSystem);
    auto& projects = namedChild<QComboBox>(*form, "projectPicker");
    projects.setCurrentIndex(projects.findData(m_home.project.id));
    // QComboBox emits activated only when a user picks an entry, not for setCurrentIndex, so the
    // signal is sent by hand for the form to react as to a real choice.
    Q_EMIT projects.activated(projects.currentIndex());
    settleLayouts();
    // Makes sure the form has really grown before it is measured; a shorter form could keep the
    // start button in sight and prove nothing.
    ASSERT_TRUE(namedChild<QWidget>(*form, "librarySection").isVisible());
    expectInSight(form->startButton());
    shot(main, "main-window");
  }

  {
    SCOPED_TRACE("settings");
    m_app->openSettings();
    QWidget* settings = m_app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    auto& view = namedChild<SettingsView>(*settings, "settingsView");
    auto* services = qobject_cast<ServicesSettingsPane*>(view.pane(SettingsView::Tab::services));
    ASSERT_NE(services, nullptr);
    services->setSelectedID(model.defaultTranscriptionConfigID());
    // Each row names a tab, the object name of the button that must be in sight there, and an
    // optional step to run first. An empty function tests false and is skipped. The prompts row
    // clicks "newTemplate" before "saveTemplate" is looked for.
    const struct {
      SettingsView::Tab tab;
      const char* action;
      std::function<void()> prepare;
    } tabs[] = {
        {SettingsView::Tab::services, "saveConfig", {}},
        {SettingsView::Tab::prompts, "saveTemplate",
         [&] { namedChild<QToolButton>(*view.pane(SettingsView::Tab::prompts), "newTemplate").click(); }},
        {SettingsView::Tab::recording, "chooseExportFolder", {}},
        {SettingsView::Tab::privacy, "reviewOnboarding", {}},
    };
    for (const auto& tab : tabs) {
      SCOPED_TRACE(toStored(tab.tab).toStdString());
      // The tab is found by the value stored in its data, not by its position, so reordering the
      // tab bar does not break the loop.
      for (int index = 0; index < view.tabBar()->count(); ++index)
        if (view.tabBar()->tabData(index).toInt() == static_cast<int>(tab.tab))
          view.tabBar()->setCurrentIndex(index);
      if (tab.prepare)
        tab.prepare();
      settleLayouts();
      expectFitsItsScreen(*settings);
      expectInSight(namedChild<QWidget>(*view.pane(tab.tab), tab.action));
      if (tab.tab == SettingsView::Tab::prompts)
        shot(*settings, "settings-prompts");
    }
    settings->close();
  }

  {
    SCOPED_TRACE("onboarding");
    AppNotifications::postShowOnboarding();
    // A QPointer turns null when the dialog is deleted. The last click may do that, and a plain
    // pointer would then dangle in the checks that follow.
    QPointer<OnboardingView> onboarding = qobject_cast<OnboardingView*>(shownSheet("onboarding"));
    ASSERT_NE(onboarding, nullptr);
    // With meetings stored the guide skips the services step: welcome, then privacy, whose
    // button finishes it.
    for (const char* step : {"welcome", "privacy"}) {
      SCOPED_TRACE(step);
      ASSERT_TRUE(onboarding);
      expectFitsItsScreen(*onboarding);
      expectInSight(*onboarding->primaryButton());
      shot(*onboarding, (QByteArray("onboarding-") + step).constData());
      onboarding->primaryButton()->click();
      settleLayouts();
    }
    // Either ending counts: the dialog deleted, or still there but hidden.
    ASSERT_TRUE(eventually([&] { return !onboarding || !onboarding->isVisible(); }));
  }

  {
    SCOPED_TRACE("import sheet");
    const QString files = QDir(m_home.home()).filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    model.prepareImport({QUrl::fromLocalFile(makeMediaFile(files, QStringLiteral("a.wav"), toneInput(2)))},
                        m_home.project.id);
    QDialog* sheet = shownSheet("importSheet");
    ASSERT_NE(sheet, nullptr);
    expectFitsItsScreen(*sheet);
    expectInSight(namedChild<QWidget>(*sheet, "start"));
    model.closeImportSheet();
    // findChild also returns a hidden dialog that still awaits deletion, so the wait ends only
    // once the sheet is no longer a child of the main window.
    ASSERT_TRUE(eventually([&] { return main.findChild<QDialog*>(QStringLiteral("importSheet")) == nullptr; }));
  }

  {
    SCOPED_TRACE("export sheet");
    runToEnd(model.presentExport(ExportEntry::meeting(m_home.weekly.id)));
    QDialog* sheet = shownSheet("exportSheet");
    ASSERT_NE(sheet, nullptr);
    expectFitsItsScreen(*sheet);
    expectInSight(namedChild<QWidget>(*sheet, "export"));
    shot(*sheet, "export-sheet");
    model.dismissExportSheet();
  }

  {
    SCOPED_TRACE("diagram window");
    // The zoom window has the main window as parent but lives on the stack; it is destroyed at the
    // end of this block, before its parent. Only its fit is checked, not a button.
    MermaidZoomModal zoom(QStringLiteral("graph TD\n  A --> B"), &main);
    zoom.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&zoom));
    settleLayouts();
    expectFitsItsScreen(zoom);
  }
}

// A screen for a copy of this program: its size in device pixels and the scale factor.
struct SmallScreen {
  // Also becomes the last part of the test's name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  int width;
  int height;
  const char* scale;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of SmallScreen.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const SmallScreen& screen, std::ostream* out) {
  *out << screen.name;
}

class SmallScreenTest : public testing::TestWithParam<SmallScreen> {};

TEST_P(SmallScreenTest, everyWindowFitsWithItsMainActionInSight) {
  REQUIRE_SERVICE(Service::secretService);
  const SmallScreen& screen = GetParam();
  // The folder is deleted with this object, so it stays in scope until the child has read the
  // screen file.
  const QTemporaryDir folder;
  const QString config = QDir(folder.path()).filePath(QStringLiteral("screen.json"));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2}]})")
                 .arg(screen.width)
                 .arg(screen.height)
                 .toUtf8());
  // Closing writes out the buffered text, which the child must find complete.
  file.close();
  // The child inherits everything set here, and only the two variables below are added or
  // replaced. Qt reads them while the application object is created, too late for this running
  // process, hence the child.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
  environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(screen.scale));
  expectChildTestPasses(QStringLiteral("SmallScreenChild.DISABLED_everyWindowFitsWithItsMainActionInSight"),
                        environment);
}

// The last argument turns each screen into a readable name, such as
// Screens/SmallScreenTest.everyWindowFitsWithItsMainActionInSight/laptop1024x600, in place of a
// bare index.
INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenTest,
                         testing::Values(SmallScreen{"laptop1024x600", 1024, 600, "1"},
                                         SmallScreen{"laptop1280x800scaled", 1280, 800, "1.5"}),
                         [](const testing::TestParamInfo<SmallScreen>& info) { return info.param.name; });

} // namespace
} // namespace tov
