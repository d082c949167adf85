// The program started as scripts/run starts it, its claim of the one running copy
// included, on a home where something is wrong with the data folder or the store: what its
// window says, and that a store it must not write is left as it was, byte for byte.

#include "tests/ColloquayMac/DamagedStoreSupport.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TalkingProcess.h"
#include "tests/support/TestSupport.h"

#include "ColloquayMac/Model/StartupError.h"
#include "ColloquayMac/Shell/ColloquayApp.h"
#include "ColloquayMac/Shell/MainWindow.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QGuiApplication>
#include <QClipboard>
#include <QLabel>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextBlock>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <signal.h>

namespace tov {
namespace {

using namespace std::chrono_literals;

// The program on the test's home, its windows watched by the probe (WindowProbe.cpp).
class LaunchedApp {
public:
  explicit LaunchedApp(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(COLLOQUAY_WINDOW_PROBE));
    environment.insert(QStringLiteral("COLLOQUAY_WINDOW_PROBE"), QStringLiteral("1"));
    m_app.process().setProcessEnvironment(environment);
    m_app.process().start(QStringLiteral(COLLOQUAY_APP_BINARY), {});
  }
  ~LaunchedApp() {
    if (m_app.process().state() != QProcess::NotRunning)
      (void)quitsWell();
  }
  LaunchedApp(const LaunchedApp&) = delete;
  LaunchedApp& operator=(const LaunchedApp&) = delete;

  // Whether the main window has come to `page` ("starting", "content", "error").
  bool waitForWindow(const char* page) {
    return m_app.waitFor(QStringLiteral("window ") + QString::fromLatin1(page));
  }
  [[nodiscard]] bool hasShown(const char* page) const {
    return m_app.hasSaid(QStringLiteral("window ") + QString::fromLatin1(page));
  }
  // What the error page last said of `part` ("title", "explanation", "detail", "retry"),
  // its line breaks back in place.
  [[nodiscard]] QString errorPage(const char* part) {
    return m_app.valueOf(QString::fromLatin1(part))
        .value_or(QStringLiteral("(nothing)"))
        .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  }
  // From now on the waits look only at what comes next.
  void forgetWhatWasShown() { m_app.forgetWhatWasSaid(); }
  void command(const QByteArray& line) {
    m_app.process().write(line + '\n');
    (void)m_app.process().waitForBytesWritten(1000);
  }
  // Quits it as the desktop session does: whether it ended by itself, with exit code 0.
  bool quitsWell() {
    if (m_app.process().state() == QProcess::NotRunning)
      return false;
    m_app.signal(SIGTERM);
    return m_app.waitForEnd() && m_app.process().exitStatus() == QProcess::NormalExit &&
           m_app.process().exitCode() == 0;
  }
  [[nodiscard]] std::string said() const { return m_app.said(); }

private:
  test::TalkingProcess m_app{"probe: "};
};

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QString systemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// What the error page shows; `explanation` and `detail` as the user reads them.
struct ErrorPage {
  QString explanation;
  QString detail;
  bool retry = false;
};

void expectErrorPage(LaunchedApp& app, const ErrorPage& page) {
  ASSERT_TRUE(app.waitForWindow("error")) << app.said();
  EXPECT_EQ(app.errorPage("title"), QStringLiteral("无法启动"));
  EXPECT_EQ(app.errorPage("explanation"), page.explanation) << app.said();
  EXPECT_EQ(app.errorPage("detail"), page.detail) << app.said();
  EXPECT_EQ(app.errorPage("retry"), page.retry ? QStringLiteral("shown") : QStringLiteral("none"));
}

// Moves what `folder` holds onto `disk`, a small file system mounted there in its place.
bool moveOnto(test::SmallDisk& disk, const QString& folder, const char* options) {
  QTemporaryDir aside;
  for (const QString& name : QDir(folder).entryList(QDir::Files))
    if (!QFile::rename(folder + '/' + name, aside.filePath(name)))
      return false;
  if (!disk.mount(folder, options))
    return false;
  for (const QString& name : QDir(aside.path()).entryList(QDir::Files))
    if (!QFile::copy(aside.filePath(name), folder + '/' + name))
      return false;
  return true;
}

// A data folder that nothing can be written into: the window says which and what is wrong
// with it, at once, rather than wait for another copy to end (none runs), and leaves the
// store in it alone.
TEST(LaunchProblems, aDataFolderThatCannotBeWrittenShowsWhatIsWrongWithIt) {
  struct Case {
    const char* name;
    // Makes the home so; false when the test cannot (a mount needs root).
    std::function<bool(test::SeededHome&)> arrange;
    QString explanation;  // "%1": the data folder
    int error;            // the system's words for it are the detail
  };
  test::ReadOnlyBinding binding;
  test::SmallDisk disk;
  const Case cases[] = {
      {"read-only data folder",
       [&](test::SeededHome& home) { return binding.bind(home.dataFolder()); },
       QStringLiteral("数据文件夹 %1 所在的磁盘是只读的，Colloquay 无法在其中保存任何内容。"), EROFS},
      {"full disk",
       [&](test::SeededHome& home) {
         return moveOnto(disk, home.dataFolder(), "size=2m") &&
                test::SmallDisk::fill(home.dataFolder());
       },
       QStringLiteral("数据文件夹 %1 所在的磁盘已满，Colloquay 无法在其中保存任何内容。请先腾出一些空间。"),
       ENOSPC},
      {"read-only data home, no data folder yet",
       [&](test::SeededHome& home) {
         QDir(home.dataFolder()).removeRecursively();
         return binding.bind(QFileInfo(home.dataFolder()).path());
       },
       QStringLiteral("无法创建数据文件夹 %1：它所在的磁盘是只读的。"), EROFS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SeededHome home;
    home.closeDatabase();
    if (!c.arrange(home))
      GTEST_SKIP() << "making a file system read-only or small needs root";
    const QByteArray store = fileBytes(home.databasePath());
    {
      LaunchedApp app;
      expectErrorPage(app, {.explanation = c.explanation.arg(home.dataFolder()),
                            .detail = systemText(c.error)});
      EXPECT_FALSE(app.hasShown("copy-wait")) << app.said();
      EXPECT_TRUE(app.quitsWell()) << app.said();
    }
    EXPECT_EQ(fileBytes(home.databasePath()), store);
    binding.unbind();
    disk.unmount();
  }
}

// Without $HOME and $XDG_DATA_HOME there is no place for the data: the window says so, and
// nothing is made elsewhere in its stead (as root, in "/" it could be).
TEST(LaunchProblems, withoutAHomeTheWindowSaysThereIsNoPlaceForTheData) {
  test::SeededHome home(test::SeededHome::Contents::empty);
  // Where the data and the settings would go with "/" as the home.
  const QStringList inTheRoot{QStringLiteral("/.local/share/Colloquay"),
                              QStringLiteral("/.config/Colloquay")};
  QStringList existedBefore;
  for (const QString& path : inTheRoot)
    if (QFileInfo::exists(path))
      existedBefore << path;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
    environment.remove(QString::fromLatin1(variable));
  {
    LaunchedApp app(environment);
    expectErrorPage(app, {.explanation = QStringLiteral(
                              "没有可以存放数据的文件夹：环境变量 HOME 和 XDG_DATA_HOME 都没有设置。")});
    EXPECT_TRUE(app.quitsWell()) << app.said();
  }
  for (const QString& path : inTheRoot) {
    if (!existedBefore.contains(path)) {
      EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
  }
}

// The files beside the store that opening it would make.
QStringList storeCompanions(const QString& databasePath) {
  QStringList found;
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    if (QFileInfo::exists(databasePath + QString::fromLatin1(suffix)))
      found << databasePath + QString::fromLatin1(suffix);
  return found;
}

// The copies of a damaged store kept in the data folder (without the copies of its log).
QStringList keptCopies(const QString& dataFolder) {
  QStringList copies;
  QDirIterator files(dataFolder + QStringLiteral("/damaged"), {QStringLiteral("*.sqlite")}, QDir::Files);
  while (files.hasNext())
    copies << files.next();
  return copies;
}

// A store that is damaged, or read-only: the window says so and which file it is; nothing
// is written into it (not a byte changes, and no log is begun beside it); a damaged one is
// copied and the window says where the copy is.
TEST(LaunchProblems, aStoreThatCannotBeUsedIsLeftAsItIsAndTheWindowSaysWhy) {
  struct Case {
    const char* name;
    std::function<bool(test::SeededHome&)> arrange;
    bool damaged;
    QString explanation;  // "%1": the store; "%2": its copy
    QString detail;       // "%1": the store's length in bytes, "%2": the page it ends in
  };
  test::ReadOnlyBinding binding;
  const Case cases[] = {
      {"cut short inside a page",
       [](test::SeededHome& home) {
         QFile store(home.databasePath());
         // Its last page half written: a copy that stopped, or a disk that lost the rest.
         return store.resize(store.size() - 2048);
       },
       true,
       QStringLiteral("数据库文件 %1 已损坏。\nColloquay 不会再向它写入任何内容，文件保持原样。\n"
                      "它的副本保存在 %2。"),
       QStringLiteral("文件在第 %2 页中途结束：它长 %1 字节，每页 4096 字节。")},
      {"empty, while the meetings' folders are there",
       [](test::SeededHome& home) {
         for (const MeetingRecord& meeting : {home.weekly, home.interview})
           if (!QDir().mkpath(home.dataFolder() + QStringLiteral("/meetings/") + meeting.id))
             return false;
         return QFile(home.databasePath()).resize(0);
       },
       true,
       QStringLiteral("数据库文件 %1 已损坏。\nColloquay 不会再向它写入任何内容，文件保持原样。\n"
                      "它的副本保存在 %2。"),
       QStringLiteral("文件是空的（0 字节），而数据文件夹中还有 2 场会议的文件夹。")},
      {"read-only store file in a writable folder",
       [&](test::SeededHome& home) { return binding.bind(home.databasePath()); }, false,
       QStringLiteral("数据库文件 %1 是只读的，Colloquay 无法在其中保存任何内容。"),
       systemText(EROFS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SeededHome home;
    home.closeDatabase();
    if (!c.arrange(home))
      GTEST_SKIP() << "making a file read-only where it stands needs root";
    const QByteArray store = fileBytes(home.databasePath());
    {
      LaunchedApp app;
      ASSERT_TRUE(app.waitForWindow("error")) << app.said();
      const QStringList copies = keptCopies(home.dataFolder());
      ASSERT_EQ(copies.size(), c.damaged ? 1 : 0) << copies.join(' ').toStdString();
      QString explanation = c.explanation.arg(home.databasePath());
      if (c.damaged) {
        explanation = explanation.arg(copies.first());
        EXPECT_EQ(fileBytes(copies.first()), store);
      }
      EXPECT_EQ(app.errorPage("explanation"), explanation) << app.said();
      const qint64 length = store.size();
      EXPECT_EQ(app.errorPage("detail"), QString(c.detail).replace(QStringLiteral("%1"), QString::number(length))
                                             .replace(QStringLiteral("%2"), QString::number(length / 4096 + 1)))
          << app.said();
      EXPECT_EQ(app.errorPage("retry"), QStringLiteral("none"));
      EXPECT_TRUE(app.quitsWell()) << app.said();
    }
    EXPECT_EQ(fileBytes(home.databasePath()), store);
    EXPECT_EQ(storeCompanions(home.databasePath()), QStringList());
    binding.unbind();
  }
}

// A store whose file a failing disk damages while the program runs (damage there at the
// start its check finds first): the first read that reports it (here the transcript of the
// meeting the user opens) turns the window to the page that says so, and nothing more is
// written into the file, also at the quit.
TEST(LaunchProblems, damageThatTheFirstReadFindsIsShownAndNothingMoreIsWritten) {
  test::SeededHome home;
  const test::TablePage transcripts = test::tablePage(*home.database(), QStringLiteral("segment"));
  home.closeDatabase();

  LaunchedApp app;
  ASSERT_TRUE(app.waitForWindow("content")) << app.said();
  ASSERT_NO_FATAL_FAILURE(test::overwritePage(home.databasePath(), transcripts));
  const QByteArray store = fileBytes(home.databasePath());
  app.command("open " + home.weekly.title.toUtf8());
  ASSERT_TRUE(app.waitForWindow("error")) << app.said();
  const QStringList copies = keptCopies(home.dataFolder());
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(fileBytes(copies.first()), store);
  EXPECT_EQ(app.errorPage("explanation"),
            QStringLiteral("数据库文件 %1 已损坏。\nColloquay 不会再向它写入任何内容，文件保持原样。\n"
                           "它的副本保存在 %2。")
                .arg(home.databasePath(), copies.first()))
      << app.said();
  EXPECT_EQ(app.errorPage("title"), QStringLiteral("数据库已损坏"));
  EXPECT_EQ(app.errorPage("detail"), QStringLiteral("Colloquay 读写数据库时发现文件内容已损坏。"));
  EXPECT_TRUE(app.quitsWell()) << app.said();
  EXPECT_EQ(fileBytes(home.databasePath()), store);
  // What the start committed before the damage showed stays in the log beside it, and in
  // the copy's.
  const QString log = home.databasePath() + QStringLiteral("-wal");
  if (QFileInfo(log).size() > 0) {
    EXPECT_EQ(fileBytes(copies.first() + QStringLiteral("-wal")), fileBytes(log));
  }
}

// A killed copy's log beside the store: with the store cut short inside a page, or with one
// byte of the log flipped, the window says what it found, and the store and its log keep
// every byte through the start, the quit and the next launch; the copy is what was there.
TEST(LaunchProblems, aKilledCopysLogBesideADamagedStoreKeepsItsBytesThroughTheQuitAndTheNextLaunch) {
  struct Case {
    const char* name;
    std::function<void(test::StoreFiles&)> damage;
    QString detail;  // "%1": the store; "%2": its length; "%3": the page it ends in
    bool logDamaged;
  };
  const Case cases[] = {
      {"the store cut short inside a page",
       [](test::StoreFiles& files) { files[QString()].chop(22'528); },
       QStringLiteral("文件在第 %3 页中途结束：它长 %2 字节，每页 4096 字节。"), false},
      {"one byte of the log flipped",
       [](test::StoreFiles& files) {
         QByteArray& log = files[QStringLiteral("-wal")];
         log[32 + 4120 + 24 + 500] = char(log.at(32 + 4120 + 24 + 500) ^ 0x10);
       },
       QStringLiteral("日志文件 %1-wal 的第 2 帧（共 %4 帧）与它的校验和不符，从它起的提交读不出来。"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SeededHome home;
    home.closeDatabase();
    test::StoreFiles files = test::killedCopy(test::readStoreFiles(home.databasePath()), "log", "committed");
    ASSERT_GE(test::wholeFrames(files.value(QStringLiteral("-wal")), files.value(QString())), 2);
    c.damage(files);
    ASSERT_NO_FATAL_FAILURE(test::writeStoreFiles(home.databasePath(), files));
    const test::StoreFiles before = test::readStoreFiles(home.databasePath());
    const qint64 length = before.value(QString()).size();
    const QString detail = QString(c.detail)
                               .replace(QStringLiteral("%1"), home.databasePath())
                               .replace(QStringLiteral("%2"), QString::number(length))
                               .replace(QStringLiteral("%3"), QString::number(length / 4096 + 1))
                               .replace(QStringLiteral("%4"), QString::number(test::wholeFrames(
                                                                  before.value(QStringLiteral("-wal")),
                                                                  before.value(QString()))));
    for (const char* launch : {"the first launch", "the next launch"}) {
      SCOPED_TRACE(launch);
      LaunchedApp app;
      ASSERT_TRUE(app.waitForWindow("error")) << app.said();
      const QStringList copies = keptCopies(home.dataFolder());
      ASSERT_EQ(copies.size(), 1);
      QString explanation =
          QStringLiteral("数据库文件 %1 已损坏。\nColloquay 不会再向它写入任何内容，文件保持原样。\n它的副本保存在 %2。")
              .arg(home.databasePath(), copies.first());
      if (c.logDamaged)
        explanation += QStringLiteral("\n读不完整的日志文件保存在它旁边：%1-wal。").arg(copies.first());
      EXPECT_EQ(app.errorPage("explanation"), explanation) << app.said();
      EXPECT_EQ(app.errorPage("detail"), detail) << app.said();
      EXPECT_EQ(test::readStoreFiles(copies.first()), before);
      EXPECT_TRUE(app.quitsWell()) << app.said();
      EXPECT_EQ(test::readStoreFiles(home.databasePath()), before);
    }
  }
}

// Run by the test below in a process of its own (POSIX locks are per process, and any file
// of the store the test itself closed would drop them): another program's exclusive lock on
// the store, as the sqlite3 shell takes with "PRAGMA locking_mode = EXCLUSIVE" and a write,
// held from "held" on until its standard input closes.
TEST(LaunchProblemsChild, DISABLED_holdsTheStoreUntilLetGo) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(qgetenv("COLLOQUAY_TEST_STORE").constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                         "UPDATE meeting SET title = title WHERE 0",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  std::printf("holder: held\n");
  std::fflush(stdout);
  char rest[64];
  while (std::fread(rest, 1, sizeof rest, stdin) > 0) {
  }
  sqlite3_close(db);
}

// Another program holding the store: the child test above, on `databasePath`.
class StoreHolder {
public:
  explicit StoreHolder(const QString& databasePath) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("COLLOQUAY_TEST_STORE"), databasePath);
    m_holder.process().setProcessEnvironment(environment);
    test::startChildTest(m_holder.process(),
                         QStringLiteral("LaunchProblemsChild.DISABLED_holdsTheStoreUntilLetGo"));
  }
  // Whether it holds the store now; waits for it to take it.
  bool holds() { return m_holder.waitFor(QStringLiteral("held")); }
  // Lets the store go; whether the holder ended well.
  bool letGo() {
    m_holder.process().closeWriteChannel();
    return m_holder.waitForEnd() && m_holder.wrote(QStringLiteral("[  PASSED  ] 1 test"));
  }
  [[nodiscard]] std::string said() const { return m_holder.said(); }

private:
  test::TalkingProcess m_holder{"holder: "};
};

ErrorPage storeInUse(const QString& databasePath) {
  return {.explanation = QStringLiteral("另一个程序正在使用数据库文件 %1。请关闭那个程序，然后点“重试”。")
                             .arg(databasePath),
          .detail = QStringLiteral("database is locked"),
          .retry = true};
}

// A store another program holds: the window comes at once and says so, the store is not
// touched, and once that program has let it go, trying again starts the application.
TEST(LaunchProblems, aStoreAnotherProgramHoldsCanBeTriedAgain) {
  test::SeededHome home;
  home.closeDatabase();
  const QByteArray store = fileBytes(home.databasePath());
  StoreHolder holder(home.databasePath());
  ASSERT_TRUE(holder.holds()) << holder.said();

  LaunchedApp app;
  expectErrorPage(app, storeInUse(home.databasePath()));
  EXPECT_EQ(fileBytes(home.databasePath()), store);

  // Tried again while the other program still holds it: the same page again.
  app.forgetWhatWasShown();
  app.command("retry");
  expectErrorPage(app, storeInUse(home.databasePath()));
  EXPECT_EQ(fileBytes(home.databasePath()), store);

  ASSERT_TRUE(holder.letGo()) << holder.said();
  app.forgetWhatWasShown();
  app.command("retry");
  EXPECT_TRUE(app.waitForWindow("content")) << app.said();
  EXPECT_TRUE(app.quitsWell()) << app.said();
}

// Whether the whole of the page's text `name` is shown: no line of it runs past the page's
// width or below its own height.
void expectShownWhole(const QWidget& page, const QString& name) {
  SCOPED_TRACE(name.toStdString());
  const auto* text = page.findChild<QWidget*>(name);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_LE(text->geometry().right(), page.width());
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

// The same in the window, where the error page is looked at: the retry button tries again
// while it is still held and the page stays, and once the store is let go the start goes on.
// A damaged store's page shows its long explanation, paths and all, whole.
TEST(LaunchProblems, theErrorPageShowsItsTextsWholeAndTriesAgainWhenAsked) {
  test::SeededHome home;
  home.closeDatabase();
  StoreHolder holder(home.databasePath());
  ASSERT_TRUE(holder.holds()) << holder.said();
  test::storeConsent(true);
  test::ScriptedCaptures captures;
  ColloquayApp::Options options;
  options.model.makeCapture = captures.factory();
  ColloquayApp app(std::move(options));
  app.openMainWindow();
  ASSERT_EQ(app.mainWindow().state(), MainWindow::State::failed);
  // The shown page's (that of a try before is on its way out).
  const auto retryButton = [&]() -> QPushButton* {
    for (QPushButton* button : app.mainWindow().findChildren<QPushButton*>(QStringLiteral("retryStartButton")))
      if (button->isVisible())
        return button;
    return nullptr;
  };
  ASSERT_NE(retryButton(), nullptr);
  EXPECT_TRUE(retryButton()->isVisible());
  EXPECT_EQ(app.startupError()->description(), storeInUse(home.databasePath()).explanation);
  test::saveShot(app.mainWindow(), QStringLiteral("startup-error-store-in-use"));

  QTest::mouseClick(retryButton(), Qt::LeftButton);
  EXPECT_EQ(app.mainWindow().state(), MainWindow::State::failed);
  EXPECT_EQ(app.model(), nullptr);
  ASSERT_TRUE(holder.letGo()) << holder.said();
  ASSERT_NE(retryButton(), nullptr);
  QTest::mouseClick(retryButton(), Qt::LeftButton);
  EXPECT_TRUE(test::eventually([&] { return app.model() != nullptr; }));
  EXPECT_EQ(app.mainWindow().state(), MainWindow::State::running);
  test::storeConsent(false);
}

// A start that failed offers no settings (the window would stay empty), and a settings window
// opened while it was starting goes. Return on the error page tries again, as its button does,
// whether its text has the focus or nothing in it has.
TEST(LaunchProblems, returnOnTheErrorPageTriesAgainAndNoSettingsAreOffered) {
  test::SeededHome home;
  home.closeDatabase();
  StoreHolder holder(home.databasePath());
  ASSERT_TRUE(holder.holds()) << holder.said();
  test::storeConsent(true);
  test::ScriptedCaptures captures;
  ColloquayApp::Options options;
  options.model.makeCapture = captures.factory();
  ColloquayApp app(std::move(options));
  app.openSettings();
  const QPointer<QWidget> early = app.settingsWindow();
  ASSERT_FALSE(early.isNull());
  app.openMainWindow();
  ASSERT_EQ(app.mainWindow().state(), MainWindow::State::failed);
  EXPECT_TRUE(test::eventually([&] { return early.isNull(); })) << "the empty settings window stayed";
  EXPECT_FALSE(app.settingsCommand().isEnabled());
  app.settingsCommand().trigger();
  app.openSettings();
  EXPECT_EQ(app.settingsWindow(), nullptr);

  app.mainWindow().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&app.mainWindow()));
  QSignalSpy retries(&app.mainWindow(), &MainWindow::retryRequested);
  const auto pressReturn = [&] {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &app.mainWindow(), Qt::Key_Return);
  };
  pressReturn();
  EXPECT_EQ(retries.size(), 1) << "with nothing in particular focused";
  ASSERT_EQ(app.mainWindow().state(), MainWindow::State::failed);
  QWidget* text = nullptr;
  ASSERT_TRUE(test::eventually([&] {
    const auto* page = app.mainWindow().findChild<QWidget*>(QStringLiteral("startupErrorPage"));
    text = page && page->isVisible() ? page->findChild<QWidget*>(QStringLiteral("startupErrorDescription")) : nullptr;
    return text != nullptr;
  }));
  text->setFocus(Qt::MouseFocusReason);
  pressReturn();
  EXPECT_EQ(retries.size(), 2) << "with the focus on its text";

  ASSERT_TRUE(holder.letGo()) << holder.said();
  pressReturn();
  EXPECT_TRUE(test::eventually([&] { return app.model() != nullptr; }));
  EXPECT_EQ(app.mainWindow().state(), MainWindow::State::running);
  EXPECT_TRUE(app.settingsCommand().isEnabled());
  test::storeConsent(false);
}

// Where the lines of `shown` (a text that shows `message` with no more than word joiners
// added) that end at `ends` end inside a word: each such end as "保|存", the characters on
// either side of it (joiners aside) letters, digits or ideographs.
QStringList splitsAt(const QString& shown, const QString& message, const QList<qsizetype>& ends) {
  constexpr QChar joiner(0x2060);
  if (QString(shown).remove(joiner) != message)
    return {QStringLiteral("text: ") + shown};
  QStringList problems;
  for (const qsizetype end : ends) {
    qsizetype last = end - 1;
    qsizetype first = end;
    while (last >= 0 && shown[last] == joiner)
      --last;
    while (first < shown.size() && shown[first] == joiner)
      ++first;
    if (last >= 0 && first < shown.size() && shown[last].isLetterOrNumber() && shown[first].isLetterOrNumber())
      problems << QString(shown[last]) + QLatin1Char('|') + shown[first];
  }
  return problems;
}

// The page's text `name`, which shows `message`, laid out at each width from 200 px to the
// page's column: its lines end only between phrases. A label or, for a text with a run too
// long for one, a text view; each is read as it lays its lines out.
void expectWholeWordsAtEveryWidth(QWidget& page, const char* name, const QString& message) {
  SCOPED_TRACE(name);
  auto* text = page.findChild<QWidget*>(QString::fromLatin1(name));
  ASSERT_NE(text, nullptr);
  for (int width = 200; width <= 560; width += 20) {
    SCOPED_TRACE(width);
    QList<qsizetype> ends;
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(text)) {
      label->setFixedWidth(std::max(width, label->minimumSizeHint().width()));
      label->setFixedHeight(label->heightForWidth(label->width()));
      shown = label->text();
      for (const test::LabelLine& line : test::labelLines(*label))
        if (line.start + line.length < shown.size())
          ends << line.start + line.length;
    } else {
      auto* view = qobject_cast<WrappingText*>(text);
      ASSERT_NE(view, nullptr);
      view->setFixedWidth(width);
      ASSERT_TRUE(test::eventually([&] { return view->isLaidOut(); }));
      shown = view->toPlainText();
      for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int at = 0; at < layout->lineCount(); ++at) {
          const QTextLine line = layout->lineAt(at);
          const qsizetype end = block.position() + line.textStart() + line.textLength();
          if (at + 1 < layout->lineCount())
            ends << end;
        }
      }
    }
    EXPECT_EQ(splitsAt(shown, message, ends), QStringList());
  }
}

// The error pages' sentences end their lines only between phrases, not inside a word ("保|存",
// "关|闭", "所|在", "那|个"), at any width the page gives them: a store another program holds, and
// a damaged one, whose long text holds paths too long for a label.
TEST(LaunchProblems, theErrorPagesBreakTheirLinesBetweenPhrases) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "damaged");
    test::SeededHome home;
    home.closeDatabase();
    std::optional<StoreHolder> holder;
    if (held) {
      holder.emplace(home.databasePath());
      ASSERT_TRUE(holder->holds()) << holder->said();
    } else {
      QFile store(home.databasePath());
      ASSERT_TRUE(store.resize(store.size() - 2048));
    }
    ColloquayApp app;
    app.openMainWindow();
    ASSERT_EQ(app.mainWindow().state(), MainWindow::State::failed);
    auto* page = app.mainWindow().findChild<QWidget*>(QStringLiteral("startupErrorPage"));
    ASSERT_NE(page, nullptr);
    expectWholeWordsAtEveryWidth(*page, "startupErrorDescription", app.startupError()->description());
    expectWholeWordsAtEveryWidth(*page, "startupErrorDetail", app.startupError()->detail());
    // Copied, the text is the characters shown, a path whole, without what holds phrases.
    auto* description = page->findChild<QWidget*>(QStringLiteral("startupErrorDescription"));
    description->setFocus(Qt::MouseFocusReason);
    if (auto* label = qobject_cast<QLabel*>(description)) {
      label->setSelection(0, int(label->text().size()));
      QTest::keySequence(label, QKeySequence::Copy);
    } else {
      auto* view = qobject_cast<WrappingText*>(description);
      ASSERT_NE(view, nullptr);
      view->selectAll();
      QTest::keySequence(view, QKeySequence::Copy);
    }
    EXPECT_TRUE(test::eventually([&] {
      return QGuiApplication::clipboard()->text() == app.startupError()->description();
    })) << QGuiApplication::clipboard()->text().toStdString();
    if (holder)
      ASSERT_TRUE(holder->letGo()) << holder->said();
  }
}

TEST(LaunchProblems, aDamagedStoresPageShowsItsLongTextWhole) {
  test::SeededHome home;
  home.closeDatabase();
  QFile store(home.databasePath());
  ASSERT_TRUE(store.resize(store.size() - 2048));
  ColloquayApp app;
  app.openMainWindow();
  ASSERT_EQ(app.mainWindow().state(), MainWindow::State::failed);
  EXPECT_EQ(app.startupError()->problem(), StartupError::Problem::storeDamaged);
  const auto* page = app.mainWindow().findChild<QWidget*>(QStringLiteral("startupErrorPage"));
  ASSERT_NE(page, nullptr);
  for (const char* name : {"startupErrorTitle", "startupErrorDescription", "startupErrorDetail"})
    expectShownWhole(*page, QString::fromLatin1(name));
  test::saveShot(app.mainWindow(), QStringLiteral("startup-error-damaged"));
}

} // namespace
} // namespace tov
