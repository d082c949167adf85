/*
 * Turns the recording state and the ticker's time into a tray icon, its tooltip and its menu.
 * Phase, meeting, project and time signals all lead to refresh(), which computes a fresh status
 * and rebuilds the items only when the kind of menu changes. The menu's actions run the other way,
 * into the model or the window callback. Until setModel() is called the object works without a
 * model, so the code that uses one checks for it first.
 */
#include "ColloquayMac/Shell/MenuBarExtra.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/MenuBarTicker.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QFontMetrics>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolTip>

namespace tov {

MenuBarExtra::MenuBarExtra(MenuBarTicker& ticker, std::function<void()> openMainWindow,
                           QObject* parent)
    : QObject(parent), m_ticker(ticker), m_openMainWindow(std::move(openMainWindow)),
      m_menu(std::make_unique<QMenu>()), m_tray(new QSystemTrayIcon(this)) {
  m_menu->setObjectName(QStringLiteral("menuBarMenu"));
  // The tray icon does not take ownership of its context menu, so m_menu keeps it.
  m_tray->setContextMenu(m_menu.get());
  // A click on the icon itself opens the window; the menu is on the other button.
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger)
      this->openMainWindow();
  });
  connect(&m_ticker, &MenuBarTicker::nowChanged, this, &MenuBarExtra::refresh);
  refresh();
}

// Defined here, where QMenu is a complete type, because the header only declares it and the
// unique_ptr must delete it.
MenuBarExtra::~MenuBarExtra() = default;

void MenuBarExtra::setModel(AppModel& model) {
  m_model = &model;
  // These connections are added without dropping earlier ones, so a second call would make each
  // signal refresh more than once.
  connect(&model.session(), &RecordingSession::phaseChanged, this, &MenuBarExtra::refresh);
  connect(&model, &AppModel::meetingsChanged, this, &MenuBarExtra::refresh);
  connect(&model, &AppModel::projectsChanged, this, &MenuBarExtra::refresh);
  refresh();
}

MenuBarStatus MenuBarExtra::status() const {
  if (!m_model)
    return {};
  return MenuBarStatus::current(m_ticker.now(), m_model->session().phase(), m_model->meetings(),
                                m_model->projects());
}

void MenuBarExtra::refresh() {
  const MenuBarStatus current = status();
  const std::optional<QString> statusLine = current.statusLine();
  // Without a model status() also says idle, so hasModel is what tells the menu with the single
  // open item from the idle one.
  const Shown shown{m_model != nullptr, current.kind};
  const bool recording = current.kind == MenuBarStatus::Kind::recording;
  // A menu rebuilt while open may flicker or close under the pointer: the items are made
  // anew only when the menu changes kind; the running time changes the status line's text.
  if (shown != m_shown) {
    // m_shown is empty at first and so differs from any value, which makes the constructor's
    // refresh() build the first menu.
    rebuild(shown);
    m_tray->setIcon(Icons::icon(recording ? Icons::Symbol::recording : Icons::Symbol::microphone));
    m_shown = shown;
  }
  // Cut in the middle, so that a long project name leaves the running time in view.
  if (m_statusLine)
    m_statusLine->setText(verbatimTitle(
        boundedLine(statusLine.value_or(QString()), m_menu->fontMetrics(), Qt::ElideMiddle)));
  m_tray->setToolTip(recording ? plainToolTip(boundedLine(statusLine.value_or(QString()),
                                                          QFontMetrics(QToolTip::font()),
                                                          Qt::ElideMiddle))
                               : QStringLiteral("Colloquay"));
}

void MenuBarExtra::rebuild(const Shown& shown) {
  m_menu->clear();
  // clear() deletes the actions the menu owns, so the old pointer would dangle and refresh() would
  // write through it.
  m_statusLine = nullptr;
  const auto addOpen = [this] {
    QAction* open = m_menu->addAction(localized("打开 Colloquay"));
    connect(open, &QAction::triggered, this, &MenuBarExtra::openMainWindow);
  };
  if (!shown.hasModel) {
    addOpen();
    return;
  }
  switch (shown.kind) {
  case MenuBarStatus::Kind::idle: {
    QAction* start = m_menu->addAction(localized("新建录音"));
    connect(start, &QAction::triggered, this, &MenuBarExtra::newRecording);
    addOpen();
    break;
  }
  case MenuBarStatus::Kind::stopping:
    m_menu->addAction(localized("正在结束录音…"))->setEnabled(false);
    m_menu->addSeparator();
    addOpen();
    break;
  case MenuBarStatus::Kind::recording: {
    // Left empty here: refresh() sets the text right after the rebuild, and again on each tick.
    m_statusLine = m_menu->addAction(QString());
    m_statusLine->setEnabled(false);
    QAction* stop = m_menu->addAction(localized("停止录音"));
    connect(stop, &QAction::triggered, this, &MenuBarExtra::stopRecording);
    m_menu->addSeparator();
    addOpen();
    break;
  }
  }
}

void MenuBarExtra::openMainWindow() {
  if (m_openMainWindow)
    m_openMainWindow();
}

void MenuBarExtra::newRecording() {
  if (!m_model)
    return;
  // Starts no recording itself: it empties the sidebar selection and brings up the window.
  m_model->setSidebarSelections({});
  openMainWindow();
}

void MenuBarExtra::stopRecording() {
  if (!m_model)
    return;
  // The meeting is taken from the phase before the stop is requested, while the phase still says
  // recording.
  const RecordingPhase& phase = m_model->session().phase();
  if (phase.kind == RecordingPhase::Kind::recording)
    m_model->setSidebarSelections({SidebarItem::meeting(phase.meetingID)});
  // Finished stops are swept only when another is requested, so the latest one stays in the list
  // until then.
  std::erase_if(m_stops, [](const QCoro::Task<void>& task) { return task.isReady(); });
  m_stops.push_back(m_model->stopRecordingAndWait());
}

} // namespace tov
