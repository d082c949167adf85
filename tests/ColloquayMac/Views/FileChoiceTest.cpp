#include "ColloquayMac/Shell/FileChoice.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

struct Files {
  QTemporaryDir dir;
  QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
  void write(const QString& name) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
};

// A panel over `window` in `folder`, answered by the test once it is on screen.
QPointer<QFileDialog> panelOver(QWidget& window, const QString& folder, QFileDialog::FileMode mode) {
  auto* panel = new QFileDialog(&window);
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setDirectory(folder);
  panel->setFileMode(mode);
  return panel;
}

// Starts the choice over `panel` and waits until the panel is on screen.
std::shared_ptr<RunningTask<QList<QUrl>>> startChoice(const QPointer<QFileDialog>& panel) {
  auto running = startTask(chooseFiles(panel));
  (void)eventually([&] { return panel && panel->isVisible(); });
  return running;
}

// How the panel is left, and what the choice must be then.
enum class Answer { accept, reject };

struct ChoiceCase {
  const char* name;
  Answer answer;
  bool chosen;
};

// Only an accepted panel gives its files; either way the panel is gone afterwards.
TEST(FileChoice, givesTheAcceptedFilesAndNothingOtherwise) {
  const QList<ChoiceCase> cases{{"accepted", Answer::accept, true},
                                {"cancelled", Answer::reject, false}};
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    files.write(QStringLiteral("第一段.m4a"));
    files.write(QStringLiteral("second.wav"));
    QWidget window;
    window.show();
    const QPointer<QFileDialog> panel =
        panelOver(window, files.dir.path(), QFileDialog::ExistingFiles);
    const auto running = startChoice(panel);
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    switch (c.answer) {
    case Answer::accept:
      panel->selectFile(QStringLiteral("\"第一段.m4a\" \"second.wav\""));
      static_cast<QDialog*>(panel)->accept();
      break;
    case Answer::reject:
      panel->reject();
      break;
    }
    ASSERT_TRUE(eventually([&] { return running->ended; }));
    ASSERT_TRUE(running->value.has_value());
    QStringList chosen;
    for (const QUrl& url : *running->value)
      chosen << url.toLocalFile();
    chosen.sort();
    const QStringList expected =
        c.chosen ? QStringList{files.path(QStringLiteral("second.wav")),
                               files.path(QStringLiteral("第一段.m4a"))}
                 : QStringList();
    EXPECT_EQ(chosen, expected);
    EXPECT_TRUE(eventually([&] { return panel.isNull(); }));
  }
}

// A folder panel gives the folder's local path; cancelled, none.
TEST(FileChoice, givesOneFoldersPathOrNone) {
  Files files;
  ASSERT_TRUE(QDir(files.dir.path()).mkdir(QStringLiteral("导出")));
  QWidget window;
  window.show();
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "cancelled");
    const QPointer<QFileDialog> panel =
        panelOver(window, files.path(QStringLiteral("导出")), QFileDialog::Directory);
    const auto running = startTask(chooseOnePath(panel));
    ASSERT_TRUE(eventually([&] { return panel && panel->isVisible(); }));
    if (accept)
      static_cast<QDialog*>(panel)->accept();
    else
      panel->reject();
    ASSERT_TRUE(eventually([&] { return running->ended; }));
    ASSERT_TRUE(running->value.has_value());
    EXPECT_EQ(*running->value, accept ? std::optional<QString>(files.path(QStringLiteral("导出")))
                                      : std::nullopt);
  }
}

// How the panel goes away without an answer.
enum class Loss { windowDeleted, windowClosed, windowHidden, panelDeleted };

// What becomes of the window the panel is shown over when it closes.
enum class Owner { deletedOnClose, kept };

struct LossCase {
  const char* name;
  Loss loss;
  Owner owner;
};

// What the caller saw when it went on after the choice.
struct Continuation {
  QList<QUrl> files;
  bool windowStillThere = true;
};

// A caller that goes on after the choice and looks whether the window is still there.
QCoro::Task<Continuation> callerOver(QPointer<QWidget> window, QPointer<QFileDialog> panel) {
  Continuation seen;
  seen.files = co_await chooseFiles(std::move(panel));
  seen.windowStillThere = !window.isNull();
  co_return seen;
}

// A panel whose window goes, closes or only hides (as the main window does when closed), or
// which is deleted, while it is open ends the choice as a cancel; the caller goes on once a
// deletion is over, never from inside it, and the panel goes too.
TEST(FileChoice, endsAsCancelledWhenThePanelGoesWithoutAnAnswer) {
  const QList<LossCase> cases{
      {"window deleted", Loss::windowDeleted, Owner::deletedOnClose},
      {"window closed and deleted", Loss::windowClosed, Owner::deletedOnClose},
      {"window closed and kept", Loss::windowClosed, Owner::kept},
      {"window hidden", Loss::windowHidden, Owner::kept},
      {"panel deleted", Loss::panelDeleted, Owner::kept}};
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    files.write(QStringLiteral("录音.m4a"));
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose, c.owner == Owner::deletedOnClose);
    const QPointer<QWidget> watched(window);
    window->show();
    const QPointer<QFileDialog> panel =
        panelOver(*window, files.dir.path(), QFileDialog::ExistingFiles);
    const auto running = startTask(callerOver(watched, panel));
    ASSERT_TRUE(eventually([&] { return panel && panel->isVisible(); }));
    panel->selectFile(QStringLiteral("录音.m4a"));
    switch (c.loss) {
    case Loss::windowDeleted:
      delete window;
      break;
    case Loss::windowClosed:
      window->close();
      break;
    case Loss::windowHidden:
      window->hide();
      break;
    case Loss::panelDeleted:
      delete panel.data();
      break;
    }
    ASSERT_TRUE(eventually([&] { return running->ended; }));
    ASSERT_TRUE(running->value.has_value());
    EXPECT_TRUE(running->value->files.isEmpty());
    EXPECT_TRUE(eventually([&] { return panel.isNull(); }));
    EXPECT_EQ(running->value->windowStillThere, c.owner == Owner::kept);
    delete watched.data();
  }
}

// Notes a hide the window system made on its own.
class HideWatch : public QObject {
public:
  HideWatch(QWidget& window, bool& seen) : m_seen(seen) { window.installEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && event->spontaneous())
      m_seen = true;
    return QObject::eventFilter(watched, event);
  }

private:
  bool& m_seen;
};

// Only a hide the program makes ends the choice: a window the window system hides on its own
// (minimised) keeps its panel, and once it is back the choice still gives the files.
TEST(FileChoice, aWindowTheSystemHidesKeepsItsPanel) {
  Files files;
  files.write(QStringLiteral("录音.m4a"));
  QWidget window;
  window.show();
  const QPointer<QFileDialog> panel =
      panelOver(window, files.dir.path(), QFileDialog::ExistingFiles);
  const auto running = startChoice(panel);
  ASSERT_TRUE(panel && panel->isVisible());
  panel->selectFile(QStringLiteral("录音.m4a"));
  bool hiddenBySystem = false;
  const HideWatch watch(window, hiddenBySystem);
  window.showMinimized();
  QCoreApplication::processEvents();
  ASSERT_TRUE(hiddenBySystem);
  EXPECT_FALSE(running->ended);
  ASSERT_FALSE(panel.isNull());
  window.showNormal();
  ASSERT_TRUE(eventually([&] { return panel && panel->isVisible(); }));
  static_cast<QDialog*>(panel)->accept();
  ASSERT_TRUE(eventually([&] { return running->ended; }));
  ASSERT_TRUE(running->value.has_value());
  ASSERT_EQ(running->value->size(), 1);
  EXPECT_EQ(running->value->first().toLocalFile(), files.path(QStringLiteral("录音.m4a")));
}

} // namespace
} // namespace tov
