// Loaded into the application a test launches (LD_PRELOAD, with COLLOQUAY_WINDOW_PROBE set),
// so that the program starts as it does for a user, its claim of the one running copy
// included. Through Qt alone it says on standard output, in lines that start "probe: ",
// what the windows show, each time that changes:
//  - "window starting", "window content", "window error" (the main window's page), or
//    "window copy-wait" (the window of a launch that waits for a quitting copy);
//  - on the error page, then: "title T", "explanation T", "detail T" (empty: none; a line
//    break in a text as "\\n") and "retry shown" or "retry none".
// It takes commands on standard input, one a line: "retry" clicks the error page's retry
// button; "open NAME" selects the sidebar's row NAME.

#include "support/ItemRows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <optional>
#include <utility>

#include <unistd.h>

namespace {

void say(const QString& line) {
  std::printf("probe: %s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QWidget* visibleWindow(const QString& name) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == name && window->isVisible())
      return window;
  return nullptr;
}

// The main window's page, by its name, and which widget it is.
std::pair<QString, const QWidget*> shownPage() {
  if (QWidget* main = visibleWindow(QStringLiteral("main"))) {
    const auto* window = qobject_cast<QMainWindow*>(main);
    const auto* pages = window ? qobject_cast<QStackedWidget*>(window->centralWidget()) : nullptr;
    const QWidget* page = pages ? pages->currentWidget() : nullptr;
    if (!page)
      return {QStringLiteral("none"), nullptr};
    if (page->objectName() == QStringLiteral("startingPage"))
      return {QStringLiteral("starting"), page};
    if (page->objectName() == QStringLiteral("startupErrorPage"))
      return {QStringLiteral("error"), page};
    return {QStringLiteral("content"), page};
  }
  if (QWidget* wait = visibleWindow(QStringLiteral("copyWaitWindow")))
    return {QStringLiteral("copy-wait"), wait};
  return {QStringLiteral("none"), nullptr};
}

QWidget* errorPage() {
  QWidget* main = visibleWindow(QStringLiteral("main"));
  return main ? main->findChild<QWidget*>(QStringLiteral("startupErrorPage")) : nullptr;
}

// A label's text, or a text view's (a text with a run too long for a label), as read: the
// word joiners that keep a phrase on one line show nothing.
QString shownText(const QWidget& page, const QString& name) {
  const auto* shown = page.findChild<QWidget*>(name);
  if (!shown || !shown->isVisibleTo(&page))
    return {};
  if (const auto* label = qobject_cast<const QLabel*>(shown))
    return label->text().remove(QChar(0x2060));
  if (const auto* text = qobject_cast<const QTextEdit*>(shown))
    return text->toPlainText().remove(QChar(0x2060));
  return {};
}

void describeErrorPage() {
  const QWidget* page = errorPage();
  if (!page)
    return;
  // One line each.
  const auto text = [page](const char* name) {
    return shownText(*page, QString::fromLatin1(name)).replace(u'\n', QStringLiteral("\\n"));
  };
  say(QStringLiteral("title ") + text("startupErrorTitle"));
  say(QStringLiteral("explanation ") + text("startupErrorDescription"));
  say(QStringLiteral("detail ") + text("startupErrorDetail"));
  const auto* retry = page->findChild<QAbstractButton*>(QStringLiteral("retryStartButton"));
  say(retry && retry->isVisibleTo(page) ? QStringLiteral("retry shown") : QStringLiteral("retry none"));
}


void run(const QString& command) {
  if (command == QStringLiteral("retry")) {
    QWidget* page = errorPage();
    auto* retry = page ? page->findChild<QAbstractButton*>(QStringLiteral("retryStartButton")) : nullptr;
    if (retry && retry->isVisible())
      retry->click();
    else
      say(QStringLiteral("no retry button"));
  } else if (command.startsWith(QStringLiteral("open "))) {
    QWidget* main = visibleWindow(QStringLiteral("main"));
    QWidget* sidebar = main ? main->findChild<QWidget*>(QStringLiteral("sidebar")) : nullptr;
    auto* tree = sidebar ? sidebar->findChild<QTreeView*>() : nullptr;
    const auto row = tree ? tov::test::rowNamed(*tree->model(), command.mid(5)) : std::nullopt;
    if (row)
      tree->selectionModel()->select(*row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
      say(QStringLiteral("no row ") + command.mid(5));
  }
}

void start() {
  if (qEnvironmentVariableIsEmpty("COLLOQUAY_WINDOW_PROBE"))
    return;
  // Not into the processes the application starts.
  qunsetenv("LD_PRELOAD");
  auto* timer = new QTimer(qApp);
  // A page shown anew (an error page after a retry, say) counts as a change.
  auto* shown = new std::pair<QString, const QWidget*>;
  QObject::connect(timer, &QTimer::timeout, timer, [shown] {
    const auto page = shownPage();
    if (page == *shown)
      return;
    *shown = page;
    say(QStringLiteral("window ") + page.first);
    if (page.first == QStringLiteral("error"))
      describeErrorPage();
  });
  timer->start(20);
  auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
  auto* pending = new QByteArray;
  QObject::connect(input, &QSocketNotifier::activated, input, [input, pending] {
    char buffer[512];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      input->setEnabled(false);
      return;
    }
    pending->append(buffer, count);
    for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
      const QString command = QString::fromUtf8(pending->left(end)).trimmed();
      pending->remove(0, end + 1);
      run(command);
    }
  });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
