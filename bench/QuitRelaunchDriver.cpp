// Loaded into the application by QuitRelaunchBench (LD_PRELOAD), it works the window as a
// user would, through Qt alone, as COLLOQUAY_BENCH_DRIVER asks:
//  - "ready": says "ready" on standard output once the sidebar lists the meetings, that is
//    once the start (and the recovery it runs) is over and the window is open;
//  - "rename": also renames the person 小王 to 王小明 on the project's people page and
//    applies the rename to every meeting the sheet offers, then says "renaming";
//  - "title": also asks for a new title of the meeting 评审 from its page's menu, then says
//    "titling".

#include "support/ItemRows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

enum class Step {
  waitForSidebar,
  openPeople,
  choosePerson,
  rename,
  confirm,
  openMeeting,
  askForTitle,
  done
};

// The first visible widget of that type and name in any window.
template <typename Widget>
Widget* visible(const QString& name = QString()) {
  for (QWidget* window : QApplication::topLevelWidgets())
    for (Widget* found : window->findChildren<Widget*>(name))
      if (found->isVisible())
        return found;
  return nullptr;
}

QWidget* visibleWindow(const QString& name) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == name && window->isVisible())
      return window;
  return visible<QWidget>(name);
}


void say(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

// The enabled item of that text in a visible page's menu of that name.
QAction* menuItem(const QString& menuName, const QString& text) {
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QMenu* menu : window->findChildren<QMenu*>(menuName))
      for (QAction* action : menu->actions())
        if (action->text() == text && action->isEnabled() && menu->parentWidget() &&
            menu->parentWidget()->isVisible())
          return action;
  return nullptr;
}

void start() {
  const QByteArray mode = qgetenv("COLLOQUAY_BENCH_DRIVER");
  if (mode != "ready" && mode != "rename" && mode != "title")
    return;
  // Not into the processes the application starts.
  qunsetenv("LD_PRELOAD");
  auto* timer = new QTimer(qApp);
  auto step = std::make_shared<Step>(Step::waitForSidebar);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, step, mode] {
    QWidget* sidebar = visible<QWidget>(QStringLiteral("sidebar"));
    auto* tree = sidebar ? sidebar->findChild<QTreeView*>() : nullptr;
    switch (*step) {
    case Step::waitForSidebar:
      if (!tree || !tov::test::rowNamed(*tree->model(), QStringLiteral("周会")))
        return;
      say("ready");
      *step = mode == "rename" ? Step::openPeople
              : mode == "title" ? Step::openMeeting
                                : Step::done;
      break;
    case Step::openPeople:
      if (auto people = tov::test::rowNamed(*tree->model(), QStringLiteral("人员"))) {
        tree->selectionModel()->select(*people, QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
        *step = Step::choosePerson;
      }
      break;
    case Step::choosePerson: {
      QWidget* page = visible<QWidget>(QStringLiteral("peoplePage"));
      auto* list = page ? page->findChild<QListView*>() : nullptr;
      if (!list)
        return;
      if (auto person = tov::test::rowNamed(*list->model(), QStringLiteral("小王"))) {
        list->setCurrentIndex(*person);
        *step = Step::rename;
      }
      break;
    }
    case Step::rename: {
      QWidget* detail = visible<QWidget>(QStringLiteral("personDetail"));
      QWidget* field = detail ? detail->findChild<QWidget*>(QStringLiteral("nameField")) : nullptr;
      auto* line = field ? field->findChild<QLineEdit*>() : nullptr;
      auto* save = detail ? detail->findChild<QAbstractButton*>(QStringLiteral("saveButton"))
                          : nullptr;
      if (!line || !save)
        return;
      // Typed, as the editor follows edits, not any setting of its text.
      line->selectAll();
      line->insert(QStringLiteral("王小明"));
      save->click();
      *step = Step::confirm;
      break;
    }
    case Step::confirm: {
      QWidget* sheet = visibleWindow(QStringLiteral("syncPreviewSheet"));
      auto* apply =
          sheet ? sheet->findChild<QAbstractButton*>(QStringLiteral("confirmButton")) : nullptr;
      // Enabled once the meetings to rewrite are read.
      if (!apply || !apply->isEnabled())
        return;
      apply->click();
      say("renaming");
      *step = Step::done;
      break;
    }
    case Step::openMeeting:
      if (auto meeting = tov::test::rowNamed(*tree->model(), QStringLiteral("评审"))) {
        tree->selectionModel()->select(*meeting, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
        *step = Step::askForTitle;
      }
      break;
    case Step::askForTitle:
      // Enabled once the meeting's page has read the meeting.
      if (QAction* regenerate =
              menuItem(QStringLiteral("moreMenu"), QStringLiteral("重新提炼标题"))) {
        regenerate->trigger();
        say("titling");
        *step = Step::done;
      }
      break;
    case Step::done:
      break;
    }
    if (*step == Step::done)
      timer->stop();
  });
  timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
