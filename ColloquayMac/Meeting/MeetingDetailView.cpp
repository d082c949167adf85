/*
 * Shows one meeting: header, queue banner, four tabs and the player bar. The constructor builds
 * the fixed parts and follows the meeting's snapshot in the database; applySnapshot() passes each
 * one to the tabs already made, redraws through refresh() and loads the audio again when the
 * meeting turns busy or idle. User actions set the chosen tab and the transcript jump, then redraw
 * the same way, while signals from the model, session and player run the refresh step they
 * concern. The player is shared with other pages, so the destructor checks whose audio it holds
 * before resetting it.
 */
#include "ColloquayMac/Meeting/MeetingDetailView.h"

#include "ColloquayMac/Knowledge/SedimentTab.h"
#include "ColloquayMac/Meeting/MeetingTitleMenuItems.h"
#include "ColloquayMac/Meeting/PlayerBar.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ExportEntry.h"
#include "ColloquayMac/Model/MeetingRowText.h"
#include "ColloquayMac/Notes/NotesPanel.h"
#include "ColloquayMac/Outline/OutlineTab.h"
#include "ColloquayMac/Recording/QueueStatusBanner.h"
#include "ColloquayMac/Recording/RecordingColors.h"
#include "ColloquayMac/Recording/RecordingWidgets.h"
#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Meeting/PlaybackSync.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/MeetingPlayer.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Database/AppDatabase.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tov {
namespace {

// The picker gets one segment per entry, and segments are looked up by the enum's numeric value. A
// tab added to the enum has to be added here too, or it gets no segment, name or title.
constexpr std::array allTabs{DetailTab::notes, DetailTab::outline, DetailTab::transcript,
                             DetailTab::sediment};


// The switches over enums here have no default label, so a compiler can warn about an enumerator
// left out. The return after the switch is reached only by a value outside the enum.
QString captureModeText(CaptureMode mode) {
  switch (mode) {
  case CaptureMode::micOnly:
    return localized("仅麦克风");
  case CaptureMode::micAndSystem:
    return localized("麦克风 + 电脑声音");
  }
  return {};
}

// Finishing counts as busy like recording, so audioTaskKey() does not change between the two and
// no load starts until the meeting is completed or interrupted.
bool isBusy(MeetingStatus status) {
  switch (status) {
  case MeetingStatus::recording:
  case MeetingStatus::finishing:
    return true;
  case MeetingStatus::completed:
  case MeetingStatus::interrupted:
    return false;
  }
  return false;
}

QLabel* captionLabel(const QString& text = {}) {
  QLabel* label = plainLabel(text);
  label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QString tabObjectName(DetailTab tab) {
  switch (tab) {
  case DetailTab::notes:
    return QStringLiteral("notesTab");
  case DetailTab::outline:
    return QStringLiteral("outlineTab");
  case DetailTab::transcript:
    return QStringLiteral("transcriptTab");
  case DetailTab::sediment:
    return QStringLiteral("sedimentTab");
  }
  return {};
}

} // namespace

// Members are initialised in the order of their declaration, and several depend on earlier ones.
// The banner copies m_openSettings, since the parameter has been moved from by then; m_layers and
// m_space need m_tabArea, and m_failedRows needs m_failedChunks. The audio key starts as the
// "-loading" one, so the first snapshot always changes it and starts a load.
MeetingDetailView::MeetingDetailView(AppModel& model, const QString& meetingID,
                                     std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), m_model(model), m_meetingID(meetingID),
      m_openSettings(std::move(openSettings)), m_audioKey(audioTaskKey(meetingID, std::nullopt)),
      m_header(new QWidget), m_title(new WrappingText), m_importedBadge(new QLabel),
      m_meta(captionLabel()), m_interruptedNotice(new QLabel), m_untranscribedNotice(new QWidget),
      m_banner(new QueueStatusBanner(model, m_openSettings)), m_tabPicker(new SegmentedPicker(QStringList(static_cast<qsizetype>(allTabs.size()), QString()))),
      m_tabArea(new QWidget), m_layers(new QStackedLayout(m_tabArea)),
      m_transcriptLayer(new QWidget), m_failedChunks(new QGroupBox(localized("转写失败的片段"))),
      m_failedRows(new QVBoxLayout(m_failedChunks)), m_waiting(captionLabel()),
      m_transcript(new TranscriptList(localized("这场会议还没有转写文字"))),
      m_playerBar(new PlayerBar(model)), m_moreButton(new QToolButton), m_moreMenu(new QMenu(this)),
      m_exportButton(new QToolButton), m_space(new QShortcut(QKeySequence(Qt::Key_Space), m_tabArea)) {
  setObjectName(QStringLiteral("meetingDetailView"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* content = new QVBoxLayout;
  // The style's left margin is the unit: doubled at the sides and the top, single at the bottom
  // above the player bar. A style margin of 10 gives 20, 20, 20 and 10.
  const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  content->setContentsMargins(margin * 2, margin * 2, margin * 2, margin);
  content->setSpacing(12);
  page->addLayout(content, 1);
  page->addWidget(m_playerBar);

  // The header beside the toolbar's two items.
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  m_header->setObjectName(QStringLiteral("meetingHeader"));
  auto* header = new QVBoxLayout(m_header);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(12);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  m_title->setObjectName(QStringLiteral("meetingTitle"));
  m_title->setFont(ColloquayTheme::serifFont(ColloquayTheme::TextStyle::title2, QFont::DemiBold));
  m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A title breaks inside a word longer than the line rather than widening the window.
  titleRow->addWidget(m_title);
  m_importedBadge->setObjectName(QStringLiteral("importedBadge"));
  Icons::show(*m_importedBadge, Icons::Symbol::imported, 16, Icons::secondaryColor);
  m_importedBadge->setToolTip(localized("导入的录音"));
  m_importedBadge->setAccessibleName(localized("导入的录音"));
  titleRow->addWidget(m_importedBadge);
  titleRow->addStretch(1);
  header->addLayout(titleRow);
  m_meta->setObjectName(QStringLiteral("meetingMeta"));
  header->addWidget(m_meta);
  m_interruptedNotice->setObjectName(QStringLiteral("interruptedNotice"));
  m_interruptedNotice->setWordWrap(true);
  m_interruptedNotice->setText(
      localized("这场录音意外中断（如 App 被强制退出），已录部分已保留并继续转写。"));
  Icons::showBeside(*m_interruptedNotice, Icons::Symbol::interrupted, RecordingColors::orange);
  ColloquayTheme::showTextIn(*m_interruptedNotice, ColloquayTheme::SystemColor::orange);
  header->addWidget(m_interruptedNotice);
  // Said on the meeting, not only beside each failed chunk of the transcript: its words will
  // not be transcribed as long as the language stays one the engine has no model for.
  m_untranscribedNotice->setObjectName(QStringLiteral("untranscribedNotice"));
  auto* untranscribedLine = new QHBoxLayout(m_untranscribedNotice);
  untranscribedLine->setContentsMargins(0, 0, 0, 0);
  auto* untranscribedText = new QLabel;
  untranscribedText->setObjectName(QStringLiteral("untranscribedText"));
  setPhraseWrappedText(*untranscribedText, localized("该语言暂不支持本机转写，这场录音没有转成文字"));
  Icons::showBeside(*untranscribedText, Icons::Symbol::warning, RecordingColors::orange);
  ColloquayTheme::showTextIn(*untranscribedText, ColloquayTheme::SystemColor::orange);
  untranscribedLine->addWidget(untranscribedText, 1, Qt::AlignVCenter);
  auto* openSettingsForLanguage = new QPushButton(localized("打开设置"));
  openSettingsForLanguage->setObjectName(QStringLiteral("openSettingsForLanguage"));
  openSettingsForLanguage->setAutoDefault(false);
  connect(openSettingsForLanguage, &QPushButton::clicked, this, [this] {
    // The callback may be empty, and calling an empty std::function throws.
    if (m_openSettings)
      m_openSettings();
  });
  untranscribedLine->addWidget(openSettingsForLanguage, 0, Qt::AlignVCenter);
  m_untranscribedNotice->hide();
  header->addWidget(m_untranscribedNotice);
  // Hidden until refreshHeader() has a snapshot to fill it from.
  m_header->hide();
  top->addWidget(m_header, 1);

  m_moreButton->setObjectName(QStringLiteral("moreMenuButton"));
  m_moreButton->setText(localized("更多"));
  m_moreButton->setIcon(Icons::icon(Icons::Symbol::more));
  m_moreButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_moreButton->setPopupMode(QToolButton::InstantPopup);
  m_moreButton->setAutoRaise(true);
  m_moreButton->setMenu(m_moreMenu);
  m_moreMenu->setObjectName(QStringLiteral("moreMenu"));
  top->addWidget(m_moreButton, 0, Qt::AlignTop);
  m_exportButton->setObjectName(QStringLiteral("exportButton"));
  m_exportButton->setText(localized("导出"));
  m_exportButton->setIcon(Icons::icon(Icons::Symbol::share));
  m_exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_exportButton->setAutoRaise(true);
  top->addWidget(m_exportButton, 0, Qt::AlignTop);
  content->addLayout(top);

  content->addWidget(m_banner);

  m_tabPicker->setObjectName(QStringLiteral("tabPicker"));
  m_tabPicker->setFixedWidth(tabPickerWidth);
  // The segments were created with empty texts; refreshTabs() sets the titles, because the
  // sediment one changes with its count. The object names are fixed and set once.
  for (const DetailTab tab : allTabs)
    m_tabPicker->segment(static_cast<int>(tab))->setObjectName(tabObjectName(tab));
  connect(m_tabPicker, &SegmentedPicker::chosen, this,
          [this](int id) { chooseTab(static_cast<DetailTab>(id)); });
  content->addWidget(m_tabPicker);

  content->addWidget(new Divider(Qt::Horizontal));

  // The transcript layer: failed chunks, the waiting count, the list.
  m_tabArea->setObjectName(QStringLiteral("tabArea"));
  m_transcriptLayer->setObjectName(QStringLiteral("transcriptLayer"));
  auto* transcriptColumn = new QVBoxLayout(m_transcriptLayer);
  transcriptColumn->setContentsMargins(0, 0, 0, 0);
  transcriptColumn->setSpacing(12);
  m_failedChunks->setObjectName(QStringLiteral("failedChunks"));
  m_failedChunks->hide();
  transcriptColumn->addWidget(m_failedChunks);
  m_waiting->setObjectName(QStringLiteral("waitingChunks"));
  m_waiting->hide();
  transcriptColumn->addWidget(m_waiting);
  m_transcript->setObjectName(QStringLiteral("transcriptList"));
  transcriptColumn->addWidget(m_transcript, 1);
  // The first layer added, and the only one that exists from the start: refreshTabs() falls back
  // to it whenever the chosen tab's own layer has not been made.
  m_layers->addWidget(m_transcriptLayer);
  content->addWidget(m_tabArea, 1);

  // Space plays and pauses while the outline or the transcript holds the focus and the
  // audio is ready; otherwise the shortcut is off and the key goes on to the focused view.
  m_space->setContext(Qt::WidgetWithChildrenShortcut);
  connect(m_space, &QShortcut::activated, &model.player(), &MeetingPlayer::togglePlayback);

  connect(m_transcript, &TranscriptList::tapped, this, &MeetingDetailView::transcriptTap);
  connect(m_transcript, &TranscriptList::followChanged, this, &MeetingDetailView::setFollow);
  connect(m_playerBar, &PlayerBar::followRequested, this, [this] { setFollow(true); });
  // Built again at each opening as well as in refreshToolbar(), so the items reflect the state at
  // the moment the user looks.
  connect(m_moreMenu, &QMenu::aboutToShow, this, &MeetingDetailView::rebuildMoreMenu);
  // Runs to its end without the page; the model shows the export sheet.
  connect(m_exportButton, &QToolButton::clicked, this,
          [this] { (void)m_model.presentExport(ExportEntry::meeting(m_meetingID)); });

  connect(&model, &AppModel::detailFocusChanged, this, &MeetingDetailView::applyDetailFocus);
  connect(&model, &AppModel::audioStateChanged, this, &MeetingDetailView::refreshDeleteBlocker);
  connect(&model, &AppModel::noteBadgesChanged, this, &MeetingDetailView::noteBadgesChanged);
  connect(&model, &AppModel::pendingSedimentCountsChanged, this, &MeetingDetailView::refreshTabs);
  connect(&model, &AppModel::providerConfigsChanged, this, &MeetingDetailView::refreshUntranscribed);
  // The export button depends on the session's phase, whichever meeting is being recorded.
  connect(&model.session(), &RecordingSession::phaseChanged, this, &MeetingDetailView::refreshToolbar);
  connect(&model.session(), &RecordingSession::finishingMarksChanged, this,
          &MeetingDetailView::refreshHeader);
  MeetingPlayer& player = model.player();
  // One loop can connect all three because the signals share a type. The position signal fires
  // during playback, so refreshPlayback() is the step that runs most often and should stay cheap.
  for (auto changed : {&MeetingPlayer::isReadyChanged, &MeetingPlayer::isPlayingChanged,
                       &MeetingPlayer::positionMsChanged})
    connect(&player, changed, this, &MeetingDetailView::refreshPlayback);
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &MeetingDetailView::refreshHeader);

  // The starting badge is remembered so that noteBadgesChanged() reacts only to a later change of
  // this meeting's entry.
  if (const auto badge = model.noteBadges().find(meetingID); badge != model.noteBadges().end())
    m_noteBadge = *badge;
  setFollow(true);

  // Coming on screen: no tab choice and no jump, then a focus request waiting for this
  // meeting, then the meeting's snapshot.
  applyDetailFocus();
  // A copy for the closure below, which can run after the constructor's reference argument is
  // gone.
  const QString id = meetingID;
  m_snapshotFollower.follow(
      this, model.environment().engine->database(),
      [id](const AppDatabase& database) { return database.observeMeetingSnapshot(id); },
      [this](std::optional<MeetingSnapshot> snapshot) { applySnapshot(std::move(snapshot)); },
      [this](const std::exception& error) {
        // A failed read leaves the last snapshot on the page and reports the error through the
        // model.
        m_model.setErrorMessage(localized("读取会议失败：%@", describeError(error)));
      });
  // applyDetailFocus() draws only if a request was waiting for this meeting, so the first drawing
  // is done here in any case.
  refresh();
}

MeetingDetailView::~MeetingDetailView() {
  // The next meeting's page may already have handed its audio to the player: resetting then
  // would drop that load and leave its bar disabled with audio available.
  const std::optional<QString>& loaded = m_model.loadedPlayerMeetingID();
  // With no loaded meeting, or with this page's own, the player is reset. Any other ID means the
  // audio was loaded for a different page and must stay.
  if (!loaded || *loaded == m_meetingID)
    m_model.player().reset();
}

// ---- Derived values ----

DetailTab MeetingDetailView::shownTab(const std::optional<DetailTab>& chosen,
                                      const std::optional<MeetingSnapshot>& snapshot) {
  // An explicit choice wins over everything. Without one the tab follows the status: a meeting
  // being recorded opens on the transcript and, once completed, the same call gives the notes. An
  // interrupted meeting, or one with no snapshot yet, gives the transcript.
  if (chosen)
    return *chosen;
  if (snapshot && snapshot->meeting.status == MeetingStatus::completed)
    return DetailTab::notes;
  return DetailTab::transcript;
}

// No entry and a count of 0 both give the plain title; a count of 3 gives "沉淀 ●3".
QString MeetingDetailView::knowledgeTabTitle(std::optional<std::int64_t> pendingCount) {
  if (pendingCount && *pendingCount >= 1)
    return localized("沉淀 ●%lld", *pendingCount);
  return localized("沉淀");
}

// Names the state the audio was last loaded for. For a meeting "m1" it goes from "m1-loading" to
// "m1-busy" while recording and finishing, then to "m1-idle"; each change starts a new audio task,
// while snapshots that leave the key as it is start none.
QString MeetingDetailView::audioTaskKey(const QString& meetingID,
                                        const std::optional<MeetingSnapshot>& snapshot) {
  if (!snapshot)
    return meetingID + QStringLiteral("-loading");
  return meetingID + (isBusy(snapshot->meeting.status) ? QStringLiteral("-busy") : QStringLiteral("-idle"));
}

// Two tests, because the session covers a recording of any meeting, including the stopping phase,
// while the stored status covers this one. Before the first snapshot only the session counts.
bool MeetingDetailView::isExportDisabled() const {
  if (m_model.session().phase().isRecordingOrStopping())
    return true;
  return m_snapshot && m_snapshot->meeting.status == MeetingStatus::recording;
}

// Read from the list's own model, so the playing row and jump targets are always looked up among
// the rows the list holds.
QList<TimelineEntry> MeetingDetailView::timeline() const {
  return m_transcript->model().entries();
}

// No row is marked while the player is at rest at the beginning: paused at 0 ms gives none, paused
// at 5000 ms still gives a row, and playing gives one even at 0. The position is matched against
// the rows' start times, and the index found is valid for `entries` because both lists have the
// same order and length.
std::optional<QString> MeetingDetailView::playingSegmentID() const {
  const MeetingPlayer& player = m_model.player();
  if (!player.isReady() || (!player.isPlaying() && player.positionMs() <= 0))
    return std::nullopt;
  const QList<TimelineEntry> entries = timeline();
  QList<std::int64_t> starts;
  starts.reserve(entries.size());
  for (const TimelineEntry& entry : entries)
    starts << entry.startMs;
  const std::optional<qsizetype> index = PlaybackSync::currentIndex(starts, player.positionMs());
  if (!index)
    return std::nullopt;
  return entries.at(*index).id;
}

// ---- Actions ----

void MeetingDetailView::chooseTab(DetailTab tab) {
  // A tab picked by hand drops the last jump, so coming back to the transcript later does not
  // carry out an old one.
  m_tab = tab;
  m_jump.reset();
  refresh();
}

// Shows the transcript at `ms` and, if the audio is ready, plays from there. The redraw comes
// first so that the transcript is the current layer before it gets the focus, and the jump happens
// even without audio.
void MeetingDetailView::outlineJump(std::int64_t ms) {
  m_jump = TranscriptJump::to(ms);
  m_tab = DetailTab::transcript;
  refresh();
  // The Space shortcut works only while the focus is inside the tab area, so the focus is moved
  // there for the user to pause at once.
  m_tabArea->setFocus(Qt::OtherFocusReason);
  MeetingPlayer& player = m_model.player();
  if (!player.isReady())
    return;
  setFollow(true);
  // Playback starts at the beginning of the row the jump lands on, or at the exact time asked for
  // when no row is found.
  player.seek(jumpTargetStartMs(timeline(), ms).value_or(ms));
  player.play();
}

// Moves to the place in the transcript without touching the player, unlike outlineJump().
void MeetingDetailView::knowledgeJump(std::int64_t ms) {
  m_jump = TranscriptJump::to(ms);
  m_tab = DetailTab::transcript;
  refresh();
}

// A tap is ignored until the audio is ready. It turns following on again, since the user has just
// chosen the row to play from, and takes the focus so that Space works.
void MeetingDetailView::transcriptTap(std::int64_t startMs) {
  MeetingPlayer& player = m_model.player();
  if (!player.isReady())
    return;
  setFollow(true);
  m_tabArea->setFocus(Qt::MouseFocusReason);
  player.seek(startMs);
  player.play();
}

// The flag is held here, in the list and in the player bar; changing it anywhere but through this
// method would let the three disagree.
void MeetingDetailView::setFollow(bool follow) {
  m_follow = follow;
  m_transcript->setFollow(follow);
  m_playerBar->setFollow(follow);
}

// ---- Reactions ----

void MeetingDetailView::applySnapshot(std::optional<MeetingSnapshot> snapshot) {
  m_snapshot = std::move(snapshot);
  // The list is filled before refresh(), which hands it a waiting jump and looks up the playing
  // row among its entries. It also takes an empty snapshot, whereas the notes and the outline keep
  // their last one.
  m_transcript->setSnapshot(m_snapshot);
  // Whether the language can be transcribed depends on the provider configuration, so it is asked
  // again only when the meeting's configuration ID differs from the last one seen, which includes
  // the first snapshot.
  if (m_snapshot && m_snapshot->meeting.providerConfigID != m_configID) {
    m_configID = m_snapshot->meeting.providerConfigID;
    refreshUntranscribed();
  }
  if (m_notes && m_snapshot)
    m_notes->setSnapshot(*m_snapshot);
  if (m_outline && m_snapshot)
    m_outline->setSnapshot(*m_snapshot);
  refresh();
  refreshDeleteBlocker();
  startAudioTaskIfKeyChanged();
}

// Takes a request to show a tab, and perhaps a time, addressed to this meeting. One for another
// meeting is left in the model for that page to find.
void MeetingDetailView::applyDetailFocus() {
  const std::optional<DetailFocus> focus = m_model.detailFocus();
  if (!focus || focus->meetingID != m_meetingID)
    return;
  m_tab = focus->tab;
  // A request without a time clears any earlier jump.
  m_jump = focus->jumpMs ? std::optional(TranscriptJump::to(*focus->jumpMs)) : std::nullopt;
  // The request is used once: left in place, it would be applied again by the next page made for
  // this meeting. Should clearing it signal a change, the nested call finds no request and
  // returns.
  m_model.setDetailFocus(std::nullopt);
  refresh();
}

// The blocker is kept in a member, so the menu and the tooltip show the same reason until the next
// call. Whatever can change the answer has to end up here: audio state, note badge, snapshot or a
// finished load.
void MeetingDetailView::refreshDeleteBlocker() {
  m_deleteBlocker = m_model.recordingCleanupBlocker(m_meetingID);
  refreshToolbar();
}

void MeetingDetailView::noteBadgesChanged() {
  std::optional<NoteBadge> badge;
  if (const auto found = m_model.noteBadges().find(m_meetingID); found != m_model.noteBadges().end())
    badge = *found;
  // The signal covers the badges of all meetings. Only a change of this one's entry, including its
  // appearing or disappearing, is worth asking for the blocker again.
  if (badge == m_noteBadge)
    return;
  m_noteBadge = badge;
  refreshDeleteBlocker();
}

void MeetingDetailView::startAudioTaskIfKeyChanged() {
  const QString key = audioTaskKey(m_meetingID, m_snapshot);
  if (key == m_audioKey)
    return;
  // The key is stored before the task starts, so another snapshot arriving during the load does
  // not start a second one. The raised generation makes any earlier task still waiting give up
  // when it resumes.
  m_audioKey = key;
  (void)runAudioTask(++m_audioGeneration);
}

QCoro::Task<void> MeetingDetailView::runAudioTask(std::uint64_t generation) {
  // When the snapshot has gone the key is back to "-loading" and there is nothing to load, but the
  // new generation still retires the older task.
  if (!m_snapshot)
    co_return;
  setFollow(true);
  const QPointer<MeetingDetailView> self(this);
  // A local copy, so the argument does not depend on the page, which may be destroyed during the
  // wait.
  const QString meetingID = m_meetingID;
  co_await m_model.loadPlayerAudio(meetingID);
  // After the wait the page may be gone, or a newer task may have taken over. The pointer must be
  // tested first, since reading the generation needs a living page.
  if (!self || m_audioGeneration != generation)
    co_return;
  refreshDeleteBlocker();
}

// ---- Drawing ----

void MeetingDetailView::refresh() {
  // The order matters in one place: ensureLayers() must run before refreshTabs(), which can only
  // switch to a layer that exists.
  refreshHeader();
  ensureLayers();
  refreshTabs();
  refreshTranscriptExtras();
  refreshPlayback();
  refreshToolbar();
}

void MeetingDetailView::refreshHeader() {
  m_header->setVisible(m_snapshot.has_value());
  if (!m_snapshot)
    return;
  const MeetingRecord& meeting = m_snapshot->meeting;
  // The title can be selected with the mouse, and setting its text again would lose the selection,
  // so it is set only when the shown form differs.
  if (m_title->toPlainText() != shownText(meeting.title))
    m_title->setPlainContent(meeting.title);
  m_importedBadge->setVisible(meeting.source == MeetingSource::import);
  m_meta->setText(MeetingRowText::timeSummary(meeting) + QStringLiteral("  ·  ") +
                  captureModeText(meeting.captureMode) + QStringLiteral("  ·  ") +
                  MeetingRowText::statusLabel(m_model.shownStatus(meeting)));
  m_interruptedNotice->setVisible(meeting.status == MeetingStatus::interrupted);
  // Only while some of its audio is left untranscribed: a meeting transcribed before the
  // language was changed keeps its words.
  const bool leftOver =
      std::any_of(m_snapshot->chunks.cbegin(), m_snapshot->chunks.cend(),
                  [](const AudioChunkRecord& chunk) { return chunk.status != ChunkStatus::done; });
  // Until the check has answered the notice stays hidden. With the language unsupported, four
  // chunks done and one failed show it, while five done, or no chunks at all, do not.
  m_untranscribedNotice->setVisible(m_untranscribed.value_or(false) && leftOver);
}

void MeetingDetailView::refreshUntranscribed() {
  // Empty until a snapshot has named a configuration, though a change of the provider settings can
  // arrive before that.
  if (m_configID.isEmpty())
    return;
  // The answer may come later; until then the header keeps showing the previous one.
  m_untranscribedCheck.ask(*m_model.environment().engine, m_configID, [this](bool untranscribed) {
    m_untranscribed = untranscribed;
    refreshHeader();
  });
}

// Makes each layer once and keeps it. The notes come with the first snapshot whatever tab is
// shown; the outline waits until its tab is shown and a snapshot is there; the sediment tab needs
// only the meeting's ID, so it can come before the snapshot. Later snapshots reach the notes and
// the outline through applySnapshot().
void MeetingDetailView::ensureLayers() {
  const DetailTab shown = shownTab();
  if (m_snapshot && !m_notes) {
    m_notes = new NotesPanel(m_model, *m_snapshot);
    m_notes->setObjectName(QStringLiteral("notesLayer"));
    connect(m_notes, &NotesPanel::settingsRequested, this, [this] {
      if (m_openSettings)
        m_openSettings();
    });
    m_layers->addWidget(m_notes);
  }
  if (m_snapshot && shown == DetailTab::outline && !m_outline) {
    m_outline = new OutlineTab(m_model, *m_snapshot);
    m_outline->setObjectName(QStringLiteral("outlineLayer"));
    connect(m_outline, &OutlineTab::jumpRequested, this, &MeetingDetailView::outlineJump);
    connect(m_outline, &OutlineTab::settingsRequested, this, [this] {
      if (m_openSettings)
        m_openSettings();
    });
    m_layers->addWidget(m_outline);
  }
  if (shown == DetailTab::sediment && !m_sediment) {
    m_sediment = new SedimentTab(m_model, m_meetingID,
                                 [this](std::chrono::milliseconds offset) { knowledgeJump(offset.count()); });
    m_sediment->setObjectName(QStringLiteral("sedimentLayer"));
    m_layers->addWidget(m_sediment);
  }
}

// Also called alone when the sediment counts change, so it sets everything that depends on the
// shown tab: titles, checked segment, current layer, jump and focus policy.
void MeetingDetailView::refreshTabs() {
  const DetailTab shown = shownTab();
  for (const DetailTab tab : allTabs) {
    QAbstractButton* segment = m_tabPicker->segment(static_cast<int>(tab));
    switch (tab) {
    case DetailTab::notes:
      segment->setText(localized("纪要"));
      break;
    case DetailTab::outline:
      segment->setText(localized("大纲"));
      break;
    case DetailTab::transcript:
      segment->setText(localized("转写"));
      break;
    case DetailTab::sediment: {
      const auto count = m_model.pendingSedimentCounts().find(m_meetingID);
      segment->setText(knowledgeTabTitle(count == m_model.pendingSedimentCounts().end()
                                             ? std::nullopt
                                             : std::optional<std::int64_t>(*count)));
      break;
    }
    }
    segment->setChecked(tab == shown);
  }

  // The notes stay in place on every tab (hidden, they keep their own state); the
  // transcript stands in for the outline and the notes until the snapshot is there.
  QWidget* layer = m_transcriptLayer;
  if (shown == DetailTab::notes && m_notes)
    layer = m_notes;
  else if (shown == DetailTab::outline && m_outline && m_snapshot)
    layer = m_outline;
  else if (shown == DetailTab::sediment && m_sediment)
    layer = m_sediment;
  m_layers->setCurrentWidget(layer);
  // The list honours a jump when it changes; one asked for before the rows came (a search
  // hit opening the page) is handed over once they are there.
  const std::optional<TranscriptJump> listJump = m_snapshot ? m_jump : std::nullopt;
  if (m_transcript->jump() != listJump)
    m_transcript->setJump(listJump);

  // Only these two tabs use Space for playback, so only they let the tab area take the focus by
  // click or Tab key.
  const bool takesKeys = shown == DetailTab::outline || shown == DetailTab::transcript;
  m_tabArea->setFocusPolicy(takesKeys ? Qt::StrongFocus : Qt::NoFocus);
  refreshPlayback();
}

// Sorts the chunks by status: with ten done, two pending, one transcribing and one failed, the
// label counts three waiting and one row offers a retry. Without a snapshot both parts are hidden.
void MeetingDetailView::refreshTranscriptExtras() {
  QList<AudioChunkRecord> failed;
  std::int64_t waiting = 0;
  if (m_snapshot) {
    for (const AudioChunkRecord& chunk : m_snapshot->chunks) {
      switch (chunk.status) {
      case ChunkStatus::failed:
        failed << chunk;
        break;
      case ChunkStatus::pending:
      case ChunkStatus::transcribing:
        ++waiting;
        break;
      case ChunkStatus::done:
        break;
      }
    }
  }
  m_waiting->setVisible(waiting >= 1);
  m_waiting->setText(localized("还有 %lld 个片段等待转写", waiting));

  // Rows are made anew; failed chunks are few and change rarely.
  while (QLayoutItem* item = m_failedRows->takeAt(0)) {
    // A layout item does not own its widget, so the two are deleted separately.
    delete item->widget();
    delete item;
  }
  m_failedChunks->setVisible(!failed.isEmpty());
  for (const AudioChunkRecord& chunk : failed) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("failedChunk_") + chunk.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // Rounded to the nearest second, as the meeting's length on the title line is: the last
    // chunk ends where the title line says the meeting does.
    const auto rounded = [](std::int64_t ms) {
      return MeetingRowText::formatDuration(std::chrono::milliseconds(ms));
    };
    auto* range = new QLabel(rounded(chunk.startMs) + QChar(0x2013) + rounded(chunk.endMs));
    range->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    line->addWidget(range, 0, Qt::AlignVCenter);
    const QString message = chunk.lastErrorMessage.value_or(localized("未知错误"));
    QLabel* error = captionLabel(message);
    error->setObjectName(QStringLiteral("chunkError"));
    error->setWordWrap(true);
    // The label is cut to two lines, so the tooltip carries the whole message.
    error->setToolTip(plainToolTip(message));
    // At most two lines.
    error->setMaximumHeight(error->fontMetrics().lineSpacing() * 2);
    line->addWidget(error, 1, Qt::AlignVCenter);
    auto* retry = new QPushButton(localized("重试"));
    retry->setObjectName(QStringLiteral("retryChunk"));
    // Copied for the button's closure: `chunk` refers to a list that is gone when this method
    // returns.
    const QString chunkID = chunk.id;
    connect(retry, &QPushButton::clicked, this, [this, chunkID] { m_model.retryFailedChunk(chunkID); });
    line->addWidget(retry, 0, Qt::AlignVCenter);
    m_failedRows->addWidget(row);
  }
}

// The list takes taps whenever the audio is ready, but Space also needs the outline or the
// transcript to be shown. This is why a change of tab comes through here as well as the player's
// signals.
void MeetingDetailView::refreshPlayback() {
  const bool ready = m_model.player().isReady();
  m_transcript->setTapEnabled(ready);
  m_transcript->setPlayingID(playingSegmentID());
  const DetailTab shown = shownTab();
  m_space->setEnabled(ready && (shown == DetailTab::outline || shown == DetailTab::transcript));
}

void MeetingDetailView::refreshToolbar() {
  // When deletion is blocked the button's tooltip gives the reason, so it can be read without
  // opening the menu.
  m_moreButton->setToolTip(m_deleteBlocker ? label(*m_deleteBlocker) : localized("更多操作"));
  m_exportButton->setEnabled(!isExportDisabled());
  rebuildMoreMenu();
}

void MeetingDetailView::rebuildMoreMenu() {
  // Clearing deletes the actions the menu owns, and their connections with them, so repeated
  // rebuilding does not pile up handlers.
  m_moreMenu->clear();
  if (m_snapshot) {
    MeetingTitleMenuItems::addTo(*m_moreMenu, m_model, m_snapshot->meeting, m_openSettings);
    m_moreMenu->addSeparator();
  }
  // Offered even before the snapshot, as it needs only the meeting's ID. The title takes the
  // blocker too, and the item is disabled while there is one.
  QAction* remove = m_moreMenu->addAction(AppModel::deleteRecordingMenuTitle(m_deleteBlocker));
  remove->setObjectName(QStringLiteral("deleteRecording"));
  remove->setEnabled(!m_deleteBlocker);
  connect(remove, &QAction::triggered, this, [this] { m_model.requestRecordingDeletion(m_meetingID); });
}

} // namespace tov
