#include "ColloquayMac/Shell/MainWindow.h"

#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Shell/BusyPage.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/ScreenRoom.h"
#include "TovCore/Support/Localized.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tov {
namespace {

QWidget* makeErrorPage(const QString& description) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("startupErrorPage"));
  auto* symbol = new QLabel(page);
  Icons::show(*symbol, Icons::Symbol::warning, 48,
              [] { return ColloquayTheme::current(ColloquayTheme::SystemColor::yellow); });
  symbol->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(localized("无法启动"), page);
  title->setObjectName(QStringLiteral("startupErrorTitle"));
  title->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title2));
  title->setAlignment(Qt::AlignCenter);
  QLabel* text = plainLabel(QString(), page);
  text->setObjectName(QStringLiteral("startupErrorDescription"));
  text->setText(description);
  text->setForegroundRole(QPalette::PlaceholderText);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* column = new QVBoxLayout(page);
  column->addStretch(2);
  column->addWidget(symbol);
  column->addWidget(title);
  column->addWidget(text);
  column->addStretch(3);
  column->setContentsMargins(48, 24, 48, 24);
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

void MainWindow::showStartupError(const QString& description) {
  if (m_state != State::starting)
    return;
  m_state = State::failed;
  QWidget* page = makeErrorPage(description);
  m_pages->addWidget(page);
  m_pages->setCurrentWidget(page);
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
