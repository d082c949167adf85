/*
 * Builds the page shown during a recording and keeps it current: a one-shot timer drives the
 * running time, signals of the session and the theme drive the warning, and two store followers
 * bring the snapshot and the outline. The constructor lays out its widgets before it starts the
 * followers, whose handlers write to those widgets. The outline panel is made only once a snapshot
 * says the outline is enabled, so snapshot and outline may arrive in either order. Stopping goes
 * from the button through a confirmation to the model, and the page itself only shows that it is
 * under way.
 */
#include "ColloquayMac/Recording/RecordingView.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Outline/LiveOutlinePanel.h"
#include "ColloquayMac/Recording/QueueStatusBanner.h"
#include "ColloquayMac/Recording/RecordingColors.h"
#include "ColloquayMac/Recording/RecordingWidgets.h"
#include "ColloquayMac/Recording/TrackMeters.h"
#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/DestructiveChoice.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Database/AppDatabase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace tov {
namespace {

constexpr qint64 msPerSecond = 1000;

// The pixmap is taken once at `size`. A null icon gives an empty label, which still has its place
// in the layout.
QLabel* symbolLabel(const QIcon& icon, int size) {
  auto* label = new QLabel;
  if (!icon.isNull())
    label->setPixmap(icon.pixmap(size, size));
  return label;
}

} // namespace

// Widgets created here without a parent get one through the layouts below, so a new one must be
// added to a layout or nothing will own it.
RecordingView::RecordingView(AppModel& model, const QString& meetingID, CaptureMode mode,
                             const QDateTime& startedAt, std::function<void()> openSettings,
                             QWidget* parent)
    : QWidget(parent), m_model(model), m_meetingID(meetingID), m_mode(mode), m_startedAt(startedAt),
      m_elapsed(new QLabel), m_ticker(new QTimer(this)),
      m_stoppingIndicator(RecordingWidgets::makeBusyIndicator(localized("正在停止…"))),
      m_stopButton(new QPushButton(localized("停止录音"))), m_warning(plainLabel()),
      m_meters(new TrackMeters(model.session(), mode)),
      m_banner(new QueueStatusBanner(model, std::move(openSettings))),
      m_backToLatest(new QPushButton(localized("回到最新"))),
      m_transcript(new TranscriptList(localized("正在录音，第一段文字约 30 秒后出现"))) {
  setObjectName(QStringLiteral("recordingView"));
  auto* layout = new QVBoxLayout(this);
  const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  layout->setContentsMargins(margin * 2, margin * 2, margin * 2, margin * 2);
  layout->setSpacing(12);

  // Header: the running time, and the stop.
  auto* header = new QHBoxLayout;
  header->addWidget(symbolLabel(Icons::icon(Icons::Symbol::recording), 22));
  m_elapsed->setObjectName(QStringLiteral("elapsedTime"));
  QFont clockFont = ColloquayTheme::font(ColloquayTheme::TextStyle::title2);
  clockFont.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
  // Fixed-pitch families come first so that the digits keep their width and the clock does not
  // shift from second to second; the theme's own family stays last as the fallback.
  clockFont.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                         clockFont.family()});
  m_elapsed->setFont(clockFont);
  header->addWidget(m_elapsed);
  header->addStretch(1);
  m_stoppingIndicator->setObjectName(QStringLiteral("stoppingIndicator"));
  m_stoppingIndicator->hide();
  header->addWidget(m_stoppingIndicator);
  m_stopButton->setObjectName(QStringLiteral("stopButton"));
  ColloquayTheme::showTextIn(*m_stopButton, ColloquayTheme::SystemColor::red);
  header->addWidget(m_stopButton);
  layout->addLayout(header);

  // The capture's latest warning, on an orange ground.
  m_warning->setObjectName(QStringLiteral("captureWarning"));
  m_warning->setWordWrap(true);
  m_warning->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::callout));
  Icons::showBeside(*m_warning, Icons::Symbol::warning, RecordingColors::orange);
  layout->addWidget(m_warning);

  if (capturesSystemAudio(mode))
    layout->addWidget(RecordingWidgets::makeHeadphonesHint(localized("建议佩戴耳机"), true));

  layout->addWidget(m_meters);
  layout->addWidget(m_banner);
  layout->addWidget(new Divider(Qt::Horizontal));

  // The transcript, and the live outline beside it once the meeting says it has one.
  auto* columns = new QHBoxLayout;
  columns->setSpacing(12);
  auto* transcriptColumn = new QVBoxLayout;
  transcriptColumn->setSpacing(6);
  m_backToLatest->setObjectName(QStringLiteral("backToLatestButton"));
  m_backToLatest->setFlat(true);
  m_backToLatest->setCursor(Qt::PointingHandCursor);
  m_backToLatest->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  ColloquayTheme::showTextIn(*m_backToLatest, ColloquayTheme::SystemColor::link);
  // jumpTo() shows the button and clearJump() hides it again, so it is offered just while a jump
  // holds the list.
  m_backToLatest->hide();
  transcriptColumn->addWidget(m_backToLatest, 0, Qt::AlignRight);
  transcriptColumn->addWidget(m_transcript, 1);
  columns->addLayout(transcriptColumn, 1);
  // The column starts hidden with its divider alone; showOutlineColumn() adds the panel later.
  m_outlineColumn = new QWidget;
  m_outlineColumn->setObjectName(QStringLiteral("outlineColumn"));
  auto* outlineLayout = new QHBoxLayout(m_outlineColumn);
  outlineLayout->setContentsMargins(0, 0, 0, 0);
  outlineLayout->setSpacing(12);
  outlineLayout->addWidget(new Divider(Qt::Vertical));
  m_outlineColumn->hide();
  columns->addWidget(m_outlineColumn);
  layout->addLayout(columns, 1);

  connect(m_stopButton, &QPushButton::clicked, this, &RecordingView::confirmStop);
  // A language changed in the settings meanwhile changes what the placeholder promises.
  connect(&model, &AppModel::providerConfigsChanged, this, &RecordingView::refreshUntranscribed);
  connect(m_backToLatest, &QPushButton::clicked, this, &RecordingView::clearJump);
  connect(&model.session(), &RecordingSession::captureWarningChanged, this,
          &RecordingView::showCaptureWarning);
  // The warning's style sheet holds fixed colour numbers, so a change of appearance has to build
  // it again.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &RecordingView::showCaptureWarning);
  // The session may already hold a warning, which no further signal would announce.
  showCaptureWarning();

  // The running time ticks on whole seconds counted from the start.
  m_ticker->setSingleShot(true);
  // A coarse timer may be off by about five percent, some 50 ms in a second, and may fire early;
  // the one spare millisecond in scheduleTick() would not cover that.
  m_ticker->setTimerType(Qt::PreciseTimer);
  connect(m_ticker, &QTimer::timeout, this, &RecordingView::tick);
  tick();

  const std::shared_ptr<AppDatabase> database = model.environment().engine->database();
  // The query lambdas capture only this copy of the id, so they hold no pointer to the view.
  const QString id = meetingID;
  m_snapshotFollower.follow(
      this, database, [id](const AppDatabase& db) { return db.observeMeetingSnapshot(id); },
      [this](std::optional<MeetingSnapshot> snapshot) { applySnapshot(std::move(snapshot)); },
      [this](const std::exception& error) {
        m_model.setErrorMessage(localized("读取转写失败：%@", describeError(error)));
      });
  m_outlineFollower.follow(
      this, database, [id](const AppDatabase& db) { return db.observeStoredOutline(id); },
      [this](std::optional<StoredOutline> outline) { applyOutline(std::move(outline)); },
      [this](const std::exception& error) {
        m_model.setErrorMessage(localized("读取大纲失败：%@", describeError(error)));
      });
}

RecordingView::~RecordingView() = default;

// Shows the state without starting or ending a stop. While it is true the button is disabled and
// confirmStop() returns at once, so a second stop cannot be asked for.
void RecordingView::setStopping(bool stopping) {
  m_isStopping = stopping;
  // A focused button that is disabled hands the keyboard on to the next control that takes
  // it, the sidebar's search field: the page holds it, and the meeting's page takes it over.
  if (stopping && window()->focusWidget() == m_stopButton)
    setFocus(Qt::OtherFocusReason);
  // Has to come after the focus change above, because disabling the focused button moves the focus
  // at once.
  m_stopButton->setEnabled(!stopping);
  m_stoppingIndicator->setVisible(stopping);
}

QString RecordingView::elapsedText() const {
  return m_elapsed->text();
}

// Each tick measures from the start again instead of adding a second, so a late tick causes no
// lasting drift.
void RecordingView::tick() {
  m_elapsed->setText(formatElapsed(m_startedAt, QDateTime::currentDateTimeUtc()));
  scheduleTick();
}

// Waits for the rest of the current second. At 5230 ms after the start, 230 ms of the second are
// gone and the wait is 1000 - 230 + 1 = 771 ms, which puts the next tick at 6001 ms. The wait
// ranges from 2 to 1001 ms, so the timer never spins.
void RecordingView::scheduleTick() {
  const qint64 sinceStart = m_startedAt.msecsTo(QDateTime::currentDateTimeUtc());
  // The remainder of a negative number is negative in C++, so a start ahead of the clock is folded
  // back into 0 to 999: -300 becomes 700, which gives a wait of 301 ms.
  const qint64 intoSecond = ((sinceStart % msPerSecond) + msPerSecond) % msPerSecond;
  // One millisecond late rather than early, so the truncated seconds have moved on.
  m_ticker->start(static_cast<int>(msPerSecond - intoSecond + 1));
}

// Reads the warning from the session instead of taking it as an argument, so the same slot serves
// a new warning, a change of appearance and the first call in the constructor. An empty warning
// only hides the label.
void RecordingView::showCaptureWarning() {
  const QString& warning = m_model.session().captureWarning();
  m_warning->setVisible(!warning.isEmpty());
  if (warning.isEmpty())
    return;
  m_warning->setText(localized("录音出现问题：%@", warning));
  const QColor orange = RecordingColors::orange();
  QColor ground = orange;
  // Only the ground becomes translucent; the text keeps the full orange.
  ground.setAlphaF(0.12F);
  // The selector matches the object name given in the constructor, so the two must change
  // together.
  m_warning->setStyleSheet(
      QStringLiteral("QLabel#captureWarning { color: %1; background: rgba(%2, %3, %4, %5);"
                     " border-radius: 6px; padding: 8px; }")
          .arg(orange.name())
          .arg(ground.red())
          .arg(ground.green())
          .arg(ground.blue())
          .arg(ground.alphaF()));
}

// An empty snapshot is passed on like any other: it reaches the list and the panel and hides the
// outline column, while the last configuration id is kept.
void RecordingView::applySnapshot(std::optional<MeetingSnapshot> snapshot) {
  m_snapshot = std::move(snapshot);
  m_transcript->setSnapshot(m_snapshot);
  // Only a different configuration calls for a new question to the engine; other snapshots would
  // repeat the last one.
  if (m_snapshot && m_snapshot->meeting.providerConfigID != m_configID) {
    m_configID = m_snapshot->meeting.providerConfigID;
    refreshUntranscribed();
  }
  // Comes before the panel is handed the snapshot, because this call may be the one that creates
  // it.
  showOutlineColumn();
  if (m_outlinePanel)
    m_outlinePanel->setSnapshot(m_snapshot);
}

// No first text will come where the engine cannot take the meeting's language: the
// placeholder says so instead of promising one.
void RecordingView::refreshUntranscribed() {
  // The providers can change before the first snapshot has named a configuration; applySnapshot()
  // asks once it has.
  if (m_configID.isEmpty())
    return;
  // The callback may use `this` because the check has the view as its receiver and drops answers
  // that come after the view is gone.
  m_untranscribedCheck.ask(*m_model.environment().engine, m_configID, [this](bool untranscribed) {
    m_untranscribed = untranscribed;
    // The text is set for both answers, since a later one may take an earlier one back.
    m_transcript->placeholderTitle()->setText(
        untranscribed ? localized("正在录音；该语言暂不支持本机转写，录音不会转成文字")
                      : localized("正在录音，第一段文字约 30 秒后出现"));
  });
}

// Kept even while there is no panel, so that showOutlineColumn() can hand it to one made later.
void RecordingView::applyOutline(std::optional<StoredOutline> outline) {
  m_outline = std::move(outline);
  if (m_outlinePanel)
    m_outlinePanel->setOutline(m_outline);
}

// Makes the panel at most once and from then on only shows or hides its column, so a meeting whose
// outline is turned off and on again gets the same panel back.
void RecordingView::showOutlineColumn() {
  const bool shown = m_snapshot && m_snapshot->meeting.outlineEnabled;
  if (shown && !m_outlinePanel) {
    m_outlinePanel = new LiveOutlinePanel(m_model, m_meetingID);
    m_outlinePanel->setObjectName(QStringLiteral("liveOutlinePanel"));
    m_outlinePanel->setFixedWidth(outlineWidth);
    // Hands over an outline that arrived before the panel; the snapshot follows in
    // applySnapshot().
    m_outlinePanel->setOutline(m_outline);
    connect(m_outlinePanel, &LiveOutlinePanel::jumpRequested, this, &RecordingView::jumpTo);
    m_outlineColumn->layout()->addWidget(m_outlinePanel);
  }
  m_outlineColumn->setVisible(shown);
}

// The list does the scrolling in setJump(). While the jump is set, the list does not follow new
// segments.
void RecordingView::jumpTo(std::int64_t ms) {
  m_jump = TranscriptJump::to(ms);
  m_backToLatest->show();
  m_transcript->setJump(m_jump);
}

// The empty jump makes the list scroll to its last row and follow new segments again.
void RecordingView::clearJump() {
  m_jump.reset();
  m_backToLatest->hide();
  m_transcript->setJump(m_jump);
}

// A closed box is deleted a little later, and only then does the QPointer become null. The
// visibility test counts it as gone in the meantime.
QMessageBox* RecordingView::stopConfirmation() const {
  return m_confirmation && m_confirmation->isVisible() ? m_confirmation.data() : nullptr;
}

void RecordingView::confirmStop() {
  // Keeps a second click from opening another box over the first.
  if (m_isStopping || stopConfirmation())
    return;
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("stopConfirmation"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Warning);
  setAlertText(*box, localized("结束这场录音？"), localized("结束后，剩余片段会继续转写。"));
  QPushButton* end =
      DestructiveChoice::add(*box, localized("结束录音"), QStringLiteral("endRecordingButton"),
                             localized("继续录音"), QStringLiteral("continueRecordingButton"))
          .action;
  ColloquayTheme::showTextIn(*end, ColloquayTheme::SystemColor::red);
  // open() returns at once, so the answer arrives through this signal. Comparing with `end` means
  // that any other button leaves the recording running.
  connect(box, &QMessageBox::buttonClicked, this, [this, end](QAbstractButton* button) {
    if (button == end)
      stop();
  });
  m_confirmation = box;
  box->open();
}

void RecordingView::stop() {
  m_model.setSidebarSelections({SidebarItem::meeting(m_meetingID)});
  // Runs to its end without the view; the model reports the stop's problems.
  (void)m_model.stopRecordingAndWait();
}

} // namespace tov
