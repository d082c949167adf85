#include "ColloquayMac/Shell/MainWindow.h"

#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/StartupError.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/BusyPage.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/ScreenRoom.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Support/Localized.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tov {
namespace {

// The error page's texts keep to a column a reader's eye can follow across.
constexpr int errorTextWidth = 560;
// What joinedWithinPhrases puts between the characters of a phrase.
constexpr QChar wordJoiner(0x2060);

QWidget* makeErrorPage(const StartupError& error, const QString& titleText, QWidget* notice) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("startupErrorPage"));
  auto* symbol = new QLabel(page);
  Icons::show(*symbol, Icons::Symbol::warning, 48,
              [] { return ColloquayTheme::current(ColloquayTheme::SystemColor::yellow); });
  symbol->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(titleText, page);
  title->setObjectName(QStringLiteral("startupErrorTitle"));
  title->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title2));
  title->setAlignment(Qt::AlignCenter);
  // The texts keep to a column of their own, centred, whose width they wrap at.
  auto* texts = new QWidget(page);
  texts->setMaximumWidth(errorTextWidth);
  // Paths and the library's words come from outside: plain text, selectable to copy, and
  // broken inside a run too long for a line (a folder's long name, say). The program's
  // sentences around them end their lines only where a phrase ends, as labels and alerts do.
  const auto makeText = [texts](const QString& name, const QString& text) {
    const QString joined = joinedWithinPhrases(shownText(text));
    QWidget* shown = nullptr;
    if (hasRunLongerThan(text, longestLabelRun)) {
      auto* wrapping = new WrappingText(texts);
      wrapping->setPlainContent(joined);
      shown = wrapping;
    } else {
      QLabel* label = plainLabel(joined, texts);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignCenter);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      shown = label;
    }
    shown->setObjectName(name);
    return shown;
  };
  QWidget* explanation = makeText(QStringLiteral("startupErrorDescription"), error.description());
  QWidget* detail = makeText(QStringLiteral("startupErrorDetail"), error.detail());
  detail->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::footnote));
  detail->setForegroundRole(QPalette::PlaceholderText);
  detail->setVisible(!error.detail().isEmpty());
  auto* retry = new QPushButton(localized("重试"), page);
  retry->setObjectName(QStringLiteral("retryStartButton"));
  makeProminent(retry);
  retry->setVisible(error.canRetry());
  // Return presses it, as a dialog's default button, wherever the page has the focus; the
  // page is the window's whole content.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(key, page);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, retry, [retry] {
      if (retry->isVisible() && retry->isEnabled())
        retry->click();
    });
  }
  auto* textColumn = new QVBoxLayout(texts);
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->addWidget(explanation);
  textColumn->addWidget(detail);
  if (notice) {
    textColumn->addSpacing(12);
    textColumn->addWidget(notice);
  }
  // The column takes the width the window has, up to its own; the rest stays beside it.
  auto* textRow = new QHBoxLayout;
  textRow->addStretch(1);
  textRow->addWidget(texts, 8);
  textRow->addStretch(1);
  auto* column = new QVBoxLayout(page);
  column->addStretch(2);
  column->addWidget(symbol);
  column->addWidget(title);
  column->addSpacing(4);
  column->addLayout(textRow);
  column->addSpacing(12);
  column->addWidget(retry, 0, Qt::AlignHCenter);
  column->addStretch(3);
  column->setContentsMargins(48, 24, 48, 24);
  // What is copied off the page is what it shows, without the word joiners that hold its
  // phrases together: a path pasted with one names no file.
  const QStringList shown{joinedWithinPhrases(shownText(error.description())),
                          joinedWithinPhrases(shownText(error.detail()))};
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, page, [shown] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString copied = clipboard->text();
    const auto fromHere = [&copied](const QString& text) { return text.contains(copied); };
    if (copied.contains(wordJoiner) && std::any_of(shown.cbegin(), shown.cend(), fromHere))
      clipboard->setText(QString(copied).remove(wordJoiner));
  });
  return page;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), m_pages(new QStackedWidget(this)), m_starting(new BusyPage) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(displayName());
  setWindowIcon(Icons::icon(Icons::Symbol::application));
  setMinimumSize(minimumWidth, minimumHeight);
  // The window comes on screen before its content exists, so it would open at its minimum:
  // it opens roomier wherever the screen has the space, and where the screen is smaller than
  // even the minimum (a small laptop, or a scaled one), it keeps to the screen.
  fitToScreen(*this, QSize(1120, 740));
  m_starting->setObjectName(QStringLiteral("startingPage"));
  m_pages->addWidget(m_starting);
  setCentralWidget(m_pages);
}

MainWindow::~MainWindow() = default;

QString MainWindow::displayName() {
  return appDisplayName();
}

void MainWindow::showStartingStep(const QString& waitingFor) {
  m_starting->setTexts(waitingFor);
}

void MainWindow::showContent(QWidget* content) {
  if (m_state != State::starting)
    return;
  m_state = State::running;
  m_content = content;
  m_pages->addWidget(content);
  m_pages->setCurrentWidget(content);
}

void MainWindow::showStartupError(const StartupError& error) {
  showErrorPage(error, localized("无法启动"), nullptr);
}

void MainWindow::showStoreDamaged(const StartupError& error, QWidget* notice) {
  showErrorPage(error, localized("数据库已损坏"), notice);
}

void MainWindow::showErrorPage(const StartupError& error, const QString& title, QWidget* notice) {
  if (m_state == State::failed) {
    delete notice;
    return;
  }
  m_state = State::failed;
  m_errorPage = makeErrorPage(error, title, notice);
  connect(m_errorPage->findChild<QPushButton*>(QStringLiteral("retryStartButton")),
          &QPushButton::clicked, this, &MainWindow::retryRequested);
  m_pages->addWidget(m_errorPage);
  m_pages->setCurrentWidget(m_errorPage);
}

void MainWindow::showStarting() {
  if (m_state != State::failed || m_content)
    return;
  m_state = State::starting;
  m_starting->setTexts({});
  m_pages->setCurrentWidget(m_starting);
  // Deleted later: this may run inside its retry button's click.
  m_pages->removeWidget(m_errorPage);
  m_errorPage->deleteLater();
  m_errorPage = nullptr;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  Q_EMIT shown();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted())
    Q_EMIT closed();
}

} // namespace tov
