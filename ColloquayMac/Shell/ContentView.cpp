#include "ColloquayMac/Shell/ContentView.h"

#include "ColloquayMac/AppLog.h"
#include "ColloquayMac/Diagrams/MermaidDrawings.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/AppNotifications.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/FileChoice.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/UndoToastView.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QAbstractButton>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace tov {
namespace {

// The yellow strip that asks for a transcription service.
QWidget* makeServiceStrip(ContentView& view) {
  auto* strip = new QWidget(&view);
  strip->setObjectName(QStringLiteral("serviceStrip"));
  strip->setAutoFillBackground(true);
  auto* icon = new QLabel(strip);
  Icons::show(*icon, Icons::Symbol::warning, 16,
              [] { return ColloquayTheme::current(ColloquayTheme::SystemColor::yellow); });
  auto* text = new QLabel(localized("还没有配置转写服务"), strip);
  auto* button = new QPushButton(localized("去设置"), strip);
  button->setObjectName(QStringLiteral("openSettings"));
  QObject::connect(button, &QPushButton::clicked, &view, &ContentView::settingsRequested);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(12, 6, 12, 6);
  row->addWidget(icon);
  row->addWidget(text);
  row->addStretch();
  row->addWidget(button);
  return strip;
}

void tintServiceStrip(QWidget& strip) {
  QPalette palette = strip.palette();
  QColor yellow = ColloquayTheme::current(ColloquayTheme::SystemColor::yellow);
  yellow.setAlphaF(0.15f);
  // Over the page background: the strip keeps its tint on the palette's window colour.
  const QColor base = ColloquayTheme::current(ColloquayTheme::Color::background);
  const auto mix = [&](int over, int under) {
    return static_cast<int>(over * yellow.alphaF() + under * (1 - yellow.alphaF()));
  };
  palette.setColor(QPalette::Window, QColor(mix(yellow.red(), base.red()),
                                            mix(yellow.green(), base.green()),
                                            mix(yellow.blue(), base.blue())));
  strip.setPalette(palette);
}

// The file dialog of the import, window-modal over `window`; empty when cancelled or when
// the window went meanwhile.
QCoro::Task<QList<QUrl>> askForImportFiles(QPointer<QWidget> window) {
  if (!window)
    co_return {};
  QPointer<QFileDialog> dialog =
      new QFileDialog(window->window(), localized("选择要导入的录音或视频"));
  dialog->setObjectName(QStringLiteral("importFileDialog"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(AppModel::importNameFilter());
  co_return co_await chooseFiles(dialog);
}

bool consentIsStored() {
  const QSettings defaults;
  const std::optional<ConsentStore::Consent> consent = ConsentStore::load(defaults);
  return consent && consent->version >= 1;
}

// Opens `sheet` window-modal; it deletes itself once closed.
void openSheet(QDialog& sheet) {
  sheet.setAttribute(Qt::WA_DeleteOnClose);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.open();
}

// Keeps `sheet` in step with a request of the model: closes the open one when there is no
// request; with one and no sheet open, opens the one `make` gives (none: nothing to show),
// and `finished` runs, with `context`, when it finishes.
void followRequest(QPointer<QDialog>& sheet, bool requested, const std::function<QDialog*()>& make,
                   QObject* context, const std::function<void()>& finished) {
  if (!requested) {
    if (sheet)
      sheet->close();
    return;
  }
  if (sheet)
    return;
  sheet = make();
  if (!sheet)
    return;
  if (finished)
    QObject::connect(sheet, &QDialog::finished, context, finished);
  openSheet(*sheet);
}

} // namespace

ContentView::ContentView(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_split(new QSplitter(Qt::Horizontal, this)),
      m_detail(new QWidget), m_detailColumn(new QVBoxLayout(m_detail)),
      m_serviceStrip(makeServiceStrip(*this)), m_undoBanner(new UndoToastView(this)) {
  setObjectName(QStringLiteral("contentView"));
  setAcceptDrops(true);

  QWidget* sidebar = makeSidebar();
  sidebar->setMinimumWidth(sidebarMinimumWidth);
  m_split->addWidget(sidebar);
  m_detail->setObjectName(QStringLiteral("detailColumn"));
  m_detail->setAutoFillBackground(true);
  m_detailColumn->setContentsMargins(0, 0, 0, 0);
  m_detailColumn->setSpacing(0);
  m_serviceStrip->setParent(m_detail);
  m_detailColumn->addWidget(m_serviceStrip);
  m_split->addWidget(m_detail);
  m_split->setStretchFactor(0, 0);
  m_split->setStretchFactor(1, 1);
  m_split->setChildrenCollapsible(false);
  m_split->setSizes({sidebarIdealWidth, 600});

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(m_split);

  m_undoBannerOpacity = new QGraphicsOpacityEffect(m_undoBanner);
  m_undoBanner->setGraphicsEffect(m_undoBannerOpacity);
  m_undoBanner->hide();
  connect(m_undoBanner, &UndoToastView::undone, this, [this] { m_model.setUndoToast(std::nullopt); });

  connect(&m_model, &AppModel::sidebarSelectionsChanged, this, &ContentView::selectionChanged);
  connect(&m_model.session(), &RecordingSession::phaseChanged, this, &ContentView::phaseChanged);
  connect(&m_model, &AppModel::providerConfigsChanged, this, &ContentView::updateServiceStrip);
  connect(&m_model, &AppModel::undoToastChanged, this, &ContentView::updateUndoBanner);
  connect(&m_model, &AppModel::errorMessageChanged, this, &ContentView::updateErrorAlert);
  connect(&m_model, &AppModel::renameRequestChanged, this, &ContentView::updateRenameSheet);
  connect(&m_model, &AppModel::pendingRecordingDeletionChanged, this,
          &ContentView::updateDeletionSheet);
  connect(&m_model, &AppModel::isDeletingRecordingChanged, this, &ContentView::updateDeletionSheet);
  connect(&m_model, &AppModel::importSheetChanged, this, &ContentView::updateImportSheet);
  connect(this, &ContentView::importRequested, this,
          [this](const QList<QUrl>& files) { m_model.prepareImport(files, std::nullopt); });
  m_model.setImportFileChooser([window = QPointer<QWidget>(this)] { return askForImportFiles(window); });
  connect(&AppNotifications::instance(), &AppNotifications::showOnboardingPosted, this,
          &ContentView::showOnboarding);
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          [this] { tintServiceStrip(*m_serviceStrip); });

  tintServiceStrip(*m_serviceStrip);
  updateServiceStrip();
  reroute();
  updateUndoBanner();
  updateErrorAlert();
  updateRenameSheet();
  updateDeletionSheet();
  followExport();
  updateImportSheet();
}

ContentView::~ContentView() {
  m_model.setImportFileChooser({});
}

QList<QUrl> ContentView::fileURLsOnly(const QList<QUrl>& urls) {
  QList<QUrl> files;
  for (const QUrl& url : urls)
    if (url.isLocalFile())
      files << url;
  return files;
}

bool ContentView::hasOpenSheet() const {
  const QWidget* window = this->window();
  for (const QDialog* dialog : window->findChildren<QDialog*>())
    if (dialog->isVisible())
      return true;
  return false;
}

void ContentView::showNewRecording() {
  m_model.setSidebarSelections({});
  m_showingNewRecording = true;
  reroute();
}

// ---- Coming on screen, selection and phase ----

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The selection and phase at this moment are where things stand, not changes.
  m_showingNewRecording = m_model.sidebarSelections().isEmpty();
  reroute();
  // A window that has given the keyboard to nothing gives it to the first control of its
  // chain when it becomes active, the sidebar's search field: the page takes it, where the
  // window's main action is.
  if (m_page && !window()->focusWidget())
    m_page->setFocus(Qt::OtherFocusReason);
  // After the window is on screen, so the sheet has a window to attach to.
  if (!consentIsStored())
    QMetaObject::invokeMethod(this, &ContentView::showOnboarding, Qt::QueuedConnection);
  else
    startDiagramsAhead();
}

void ContentView::startDiagramsAhead() {
  // The diagrams' web engine holds the window while it starts: once the window is on screen,
  // rather than at the first diagram of a note, and not under the first-run guide.
  QTimer::singleShot(0, this, [] { MermaidDrawings::instance().startAhead(); });
}

void ContentView::selectionChanged() {
  if (!m_model.sidebarSelections().isEmpty())
    m_showingNewRecording = false;
  m_model.reconcileFocus();
  reroute();
}

void ContentView::phaseChanged() {
  const RecordingPhase& phase = m_model.session().phase();
  switch (phase.kind) {
  case RecordingPhase::Kind::recording:
    m_activeRecording = ActiveRecordingInfo{phase.meetingID, phase.mode, phase.startedAt};
    // The sidebar marks the meeting whose page the recording shows; its detail follows the
    // stop.
    m_model.setSidebarSelections({SidebarItem::meeting(phase.meetingID)});
    break;
  case RecordingPhase::Kind::stopping:
    break;
  case RecordingPhase::Kind::starting:
  case RecordingPhase::Kind::monitoring:
  case RecordingPhase::Kind::failed:
  case RecordingPhase::Kind::idle:
    m_activeRecording.reset();
    break;
  }
  m_model.releasePlayerForRecording(phase);
  reroute();
}

void ContentView::reroute() {
  if (m_rerouting) {
    m_rerouteAgain = true;
    return;
  }
  const QScopedValueRollback rerouting(m_rerouting, true);
  do {
    m_rerouteAgain = false;
    routeOnce();
  } while (m_rerouteAgain);
}

void ContentView::routeOnce() {
  const DetailRoute next = DetailRoute::route(m_model.session().phase(), m_activeRecording,
                                              m_showingNewRecording, m_model.sidebarSelections());
  const bool samePage = m_page && next.identity() == m_route.identity();
  m_route = next;
  if (samePage) {
    m_page->setProperty("isStopping", m_route.isStopping);
    m_page->setProperty("meetingIDs", m_route.meetingIDs);
    m_page->setProperty("monitoringAllowed", consentIsStored());
    return;
  }
  QWidget* page = makePage(m_route);
  page->setParent(m_detail);
  // The keyboard stays in the detail column: without this, the focus of a page that goes
  // passes on to the next widget in the chain, the sidebar's search field. So it does when a
  // sheet has the keyboard meanwhile (an import selects its new meeting under the sheet): the
  // window's own focus goes to the new page, and it has it when the sheet closes.
  const auto inPage = [this](const QWidget* widget) {
    return m_page && widget && (widget == m_page || m_page->isAncestorOf(widget));
  };
  const bool pageHadFocus = inPage(QApplication::focusWidget()) || inPage(window()->focusWidget());
  if (m_page) {
    m_detailColumn->replaceWidget(m_page, page);
    // Off screen at once: the deletion waits for the event loop.
    m_page->hide();
    m_page->deleteLater();
  } else {
    m_detailColumn->addWidget(page, 1);
  }
  m_page = page;
  // The new-recording form opens the microphone for its levels only once this is true.
  m_page->setProperty("monitoringAllowed", consentIsStored());
  m_page->show();
  if (pageHadFocus)
    m_page->setFocus(Qt::OtherFocusReason);
  m_undoBanner->raise();
}

// ---- Strip, banner, alert ----

void ContentView::updateServiceStrip() {
  m_serviceStrip->setVisible(m_model.transcriptionConfigs().isEmpty());
}

void ContentView::updateUndoBanner() {
  const std::optional<UndoToast>& toast = m_model.undoToast();
  if (!toast) {
    if (m_shownToastID)
      animateUndoBanner(false);
    m_shownToastID.reset();
    return;
  }
  m_undoBanner->setToast(toast->message, toast->undo);
  if (m_shownToastID == toast->id)
    return;
  m_shownToastID = toast->id;
  animateUndoBanner(true);
}

QRect ContentView::undoBannerRect() const {
  const QSize size = m_undoBanner->sizeHint();
  return {(width() - size.width()) / 2, height() - size.height() - 16, size.width(),
          size.height()};
}

void ContentView::placeUndoBanner() {
  m_undoBanner->adjustSize();
  m_undoBanner->setGeometry(undoBannerRect());
}

void ContentView::animateUndoBanner(bool in) {
  if (m_undoBannerAnimation)
    m_undoBannerAnimation->stop();
  m_undoBanner->adjustSize();
  const QRect rest = undoBannerRect();
  const QPoint below(rest.x(), height());
  if (in) {
    m_undoBanner->setGeometry(QRect(below, rest.size()));
    m_undoBannerOpacity->setOpacity(0);
    m_undoBanner->show();
    m_undoBanner->raise();
  }
  constexpr int durationMs = 250;
  auto* group = new QParallelAnimationGroup(this);
  auto* move = new QPropertyAnimation(m_undoBanner, "pos", group);
  move->setDuration(durationMs);
  move->setEasingCurve(QEasingCurve::InOutQuad);
  move->setStartValue(m_undoBanner->pos());
  move->setEndValue(in ? rest.topLeft() : below);
  auto* fade = new QPropertyAnimation(m_undoBannerOpacity, "opacity", group);
  fade->setDuration(durationMs);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  fade->setStartValue(m_undoBannerOpacity->opacity());
  fade->setEndValue(in ? 1.0 : 0.0);
  if (!in)
    connect(group, &QAbstractAnimation::finished, m_undoBanner, &QWidget::hide);
  m_undoBannerAnimation = group;
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ContentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A running transition ends where the banner belongs anyway.
  if (!m_undoBannerAnimation && m_undoBanner->isVisible())
    placeUndoBanner();
}

void ContentView::stopErrorAlerts() {
  m_errorAlertsStopped = true;
  updateErrorAlert();
}

void ContentView::updateErrorAlert() {
  const std::optional<QString>& message = m_model.errorMessage();
  if (m_errorAlertsStopped && message) {
    qCWarning(appLog) << "not shown, the window showing the damaged store:" << *message;
    m_model.setErrorMessage(std::nullopt);
    return;
  }
  if (!message) {
    if (m_errorAlert)
      m_errorAlert->close();
    return;
  }
  if (!m_errorAlert) {
    m_errorAlert = new QMessageBox(QMessageBox::Warning, localized("出错了"), QString(),
                                   QMessageBox::Ok, window());
    m_errorAlert->setObjectName(QStringLiteral("errorAlert"));
    m_errorAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_errorAlert->setWindowModality(Qt::WindowModal);
    m_errorAlert->button(QMessageBox::Ok)->setText(localized("好"));
    // The style would put its own icon on the button.
    m_errorAlert->button(QMessageBox::Ok)->setIcon(QIcon());
    // Any closing clears the message.
    connect(m_errorAlert, &QMessageBox::finished, this,
            [this] { m_model.setErrorMessage(std::nullopt); });
    setAlertText(*m_errorAlert, localized("出错了"), *message);
    m_errorAlert->open();
    return;
  }
  setAlertText(*m_errorAlert, localized("出错了"), *message);
}

// ---- Sheets ----

void ContentView::updateRenameSheet() {
  followRequest(m_renameSheet, m_model.renameRequest().has_value(),
                [this] { return makeRenameSheet(); }, this,
                [this] { m_model.setRenameRequest(std::nullopt); });
}

void ContentView::updateDeletionSheet() {
  followRequest(m_deletionSheet, m_model.pendingRecordingDeletion().has_value(),
                [this] { return makeDeletionSheet(); }, this, [this] {
                  // A close asked for while the deletion runs leaves the request; the sheet
                  // goes when the deletion ends and clears it.
                  if (!m_model.isDeletingRecording())
                    m_model.setPendingRecordingDeletion(std::nullopt);
                  if (const std::optional<QString> deferred = m_model.deferredAudioError()) {
                    m_model.setDeferredAudioError(std::nullopt);
                    m_model.setErrorMessage(deferred);
                  }
                });
}

void ContentView::updateImportSheet() {
  followRequest(m_importSheet, m_model.importSheet().has_value(),
                [this] { return makeImportSheet(); }, this, {});
}

void ContentView::showOnboarding() {
  if (m_onboarding)
    return;
  m_onboarding = makeOnboardingSheet(m_model.hasUserContent());
  m_onboarding->setObjectName(QStringLiteral("onboarding"));
  openSheet(*m_onboarding);
}

void ContentView::finishOnboarding() {
  if (m_onboarding)
    m_onboarding->close();
  QSettings defaults;
  m_model.startBackgroundWorkIfConsented(defaults);
  if (m_page)
    m_page->setProperty("monitoringAllowed", consentIsStored());
  startDiagramsAhead();
}

// ---- Drop ----

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
  // While a sheet is up the drop is refused, which the pointer shows.
  if (event->mimeData()->hasUrls() && !fileURLsOnly(event->mimeData()->urls()).isEmpty() &&
      !hasOpenSheet())
    event->acceptProposedAction();
  else
    event->ignore();
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) {
  if (hasOpenSheet())
    event->ignore();
  else
    event->acceptProposedAction();
}

void ContentView::dropEvent(QDropEvent* event) {
  const QList<QUrl> files = fileURLsOnly(event->mimeData()->urls());
  if (files.isEmpty() || hasOpenSheet()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  Q_EMIT importRequested(files);
}

} // namespace tov
