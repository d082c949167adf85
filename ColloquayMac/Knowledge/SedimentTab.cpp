/*
 * Shows what was extracted from one meeting and lets the user review it group by group. While the
 * tab is shown, a coroutine follows the store and puts each delivery into m_state; refresh() then
 * derives the widgets from that state. Decisions go to the store and come back through the same
 * observation, so handlers do not remove rows themselves. A generation number, raised at each
 * start and stop, lets suspended coroutines see that they are out of date. Accepted corrections
 * are handed on as sync requests, previewed one sheet at a time.
 */
#include "ColloquayMac/Knowledge/SedimentTab.h"


#include "ColloquayMac/Knowledge/CandidateRow.h"
#include "ColloquayMac/Knowledge/KnowledgeColors.h"
#include "ColloquayMac/Knowledge/PersonCandidateCard.h"
#include "ColloquayMac/Knowledge/ReviewDecision.h"
#include "ColloquayMac/Knowledge/SyncPreviewSheet.h"
#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/ReplacementService.h"
#include "TovEngine/SedimentRunner.h"
#include "TovStore/Database/AppDatabase.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tov {
namespace {

constexpr int pickerWidth = 320;

QLabel* sectionHeader(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::subheadline));
  // A palette role rather than a fixed colour, so that the header follows the appearance without a
  // refresh.
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

} // namespace

SedimentTab::SedimentTab(AppModel& model, QString meetingID, Jump onJump, QWidget* parent)
    : QWidget(parent), m_model(model), m_meetingID(std::move(meetingID)),
      m_onJump(std::move(onJump)) {
  setObjectName(QStringLiteral("sedimentTab"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  m_statusLine = plainLabel();
  m_statusLine->setObjectName(QStringLiteral("statusLine"));
  m_statusLine->setWordWrap(true);
  m_headerButton = new QPushButton;
  m_headerButton->setObjectName(QStringLiteral("headerButton"));
  m_spinner = new BusyIndicator;
  m_spinner->setObjectName(QStringLiteral("extractionSpinner"));
  header->addWidget(m_statusLine, 1);
  header->addWidget(m_headerButton, 0, Qt::AlignVCenter);
  header->addWidget(m_spinner, 0, Qt::AlignVCenter);
  column->addLayout(header);
  connect(m_headerButton, &QPushButton::clicked, this, [this] { startExtraction(); });
  // The warning orange is the appearance's own.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          [this] { refresh(); });

  // The segmented picker: one segment per group, the chosen one filled, so that it shows in
  // either appearance.
  m_picker = new SegmentedPicker(QStringList(static_cast<qsizetype>(allReviewGroups.size()), QString()));
  m_picker->setObjectName(QStringLiteral("groupPicker"));
  m_picker->setFixedWidth(pickerWidth);
  // Segment numbers equal positions in allReviewGroups; the handler below and refresh() both rely
  // on this. The segments begin with empty titles, which refresh() fills in.
  for (int index = 0; index < static_cast<int>(allReviewGroups.size()); ++index)
    m_picker->segment(index)->setObjectName(QStringLiteral("group_") +
                                            rawValue(allReviewGroups[static_cast<std::size_t>(index)]));
  connect(m_picker, &SegmentedPicker::chosen, this, [this](int index) {
    m_state.group = allReviewGroups[static_cast<std::size_t>(index)];
    refresh();
  });
  column->addWidget(m_picker, 0, Qt::AlignHCenter);

  m_scroll = new QScrollArea;
  m_scroll->setObjectName(QStringLiteral("candidateList"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  m_items = new QVBoxLayout(content);
  m_items->setSpacing(10);
  m_scroll->setWidget(content);
  column->addWidget(m_scroll, 1);

  // The button and the two section headers are made once and parented to the list's content.
  // refreshContent() only takes them out of the layout, hides them and puts back those it needs.
  m_ignoreAll = new QPushButton(localized("全部忽略"), content);
  m_ignoreAll->setObjectName(QStringLiteral("ignoreAllButton"));
  connect(m_ignoreAll, &QPushButton::clicked, this, [this] { ignoreAll(); });
  m_hotwordHeader = sectionHeader(localized("热词"), "hotwordSection");
  m_hotwordHeader->setParent(content);
  m_correctionHeader = sectionHeader(localized("纠错建议"), "correctionSection");
  m_correctionHeader->setParent(content);

  m_actionBar = new QWidget;
  m_actionBar->setObjectName(QStringLiteral("actionBar"));
  auto* bar = new QHBoxLayout(m_actionBar);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addStretch();
  m_ignoreUnchecked = new QPushButton(localized("忽略未选"));
  m_ignoreUnchecked->setObjectName(QStringLiteral("ignoreUncheckedButton"));
  m_accept = new QPushButton;
  m_accept->setObjectName(QStringLiteral("acceptButton"));
  m_accept->setDefault(true);
  makeProminent(m_accept);
  bar->addWidget(m_ignoreUnchecked);
  bar->addWidget(m_accept);
  column->addWidget(m_actionBar);
  // Takes the room the hidden list leaves, so a lone header row stays at the top.
  column->addStretch();
  connect(m_ignoreUnchecked, &QPushButton::clicked, this, [this] { ignoreUnchecked(); });
  connect(m_accept, &QPushButton::clicked, this, [this] { acceptChecked(); });

  refresh();
}

SedimentTab::~SedimentTab() {
  // The observation may still be suspended here. Cancelling the token asks it to end, and its own
  // check for a living tab keeps it from using members afterwards.
  m_observing.cancel();
}

SyncPreviewSheet* SedimentTab::presentedSheet() const {
  return m_sheet;
}

void SedimentTab::setMeetingID(const QString& meetingID) {
  // The same meeting must not restart the observation, as that would clear the state and with it
  // the listed cards and rows.
  if (meetingID == m_meetingID)
    return;
  m_meetingID = meetingID;
  // A hidden tab only remembers the id; the next showEvent() starts the observation with it.
  if (m_isObserving) {
    stopObserving();
    startObserving();
  }
}

// Minimising and restoring the window hide and show the tab spontaneously: the tab stays
// as it was, so that cards and rows keep what the user typed. Another group or tab shows
// it afresh.
void SedimentTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // After a spontaneous hide this is still true, so restoring the window does not run observe()
  // again, which would reset the sediment.
  if (!m_isObserving)
    startObserving();
}

void SedimentTab::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous())
    stopObserving();
}

// Takes a new token because the old one may be cancelled already. The raised generation marks
// older coroutines as out of date: if 3 was running, a change of meeting makes it 4 on stopping
// and 5 on starting, and the coroutine holding 3 gives up.
void SedimentTab::startObserving() {
  m_isObserving = true;
  m_observing = CancelToken();
  (void)observe(++m_generation, m_observing);
}

// Raising the generation matters beyond the token: requestExtraction() has no token and learns
// only from the number that its answer is no longer wanted.
void SedimentTab::stopObserving() {
  m_isObserving = false;
  m_observing.cancel();
  ++m_generation;
}

bool SedimentTab::readHasNote() const {
  try {
    return m_model.environment().engine->database()->fetchCurrentNoteVersion(m_meetingID)
        .has_value();
  } catch (const std::exception&) {
    // A failed read counts as no note. The next delivery asks again.
    return false;
  }
}

// Follows one meeting until it is cancelled, superseded or the stream ends. Token and generation
// are taken by value, since the coroutine outlives the call that started it.
QCoro::Task<void> SedimentTab::observe(std::uint64_t generation, CancelToken token) {
  const QPointer<SedimentTab> self(this);
  // Copied before the first suspension: setMeetingID() may change the member meanwhile, and the
  // shared pointers keep engine and database alive even if the tab goes.
  const QString meetingID = m_meetingID;
  const std::shared_ptr<EngineEnvironment> engine = m_model.environment().engine;
  const std::shared_ptr<AppDatabase> database = engine->database();
  // Must be asked after each co_await, before any member is touched. The pointer is tested first,
  // because m_generation belongs to the tab.
  const auto isCurrent = [&] {
    return self && generation == m_generation && !token.isCancelled();
  };

  // Cleared at once, so that candidates of the previous meeting do not stay on screen during the
  // waits below.
  m_state.sediment.reset();
  m_state.queued = false;
  // The job's time is read before the wait for isExtracting(), so a job row that changes during
  // that wait is newer than the baseline and not mistaken for it.
  std::optional<QDateTime> baseline;
  try {
    if (const std::optional<SedimentJobRecord> job = database->fetchSedimentJob(meetingID))
      baseline = job->updatedAt;
  } catch (const std::exception&) {
    // Counts as no row.
  }
  refresh();
  const bool extracting = co_await engine->sediment().isExtracting(meetingID);
  if (!isCurrent())
    co_return;
  // Restores the queued state for an extraction that was requested earlier, for instance before
  // the tab was hidden.
  if (extracting) {
    m_state.queuedBaseline = baseline;
    m_state.queued = true;
  }
  m_state.hasNote = readHasNote();
  refresh();

  try {
    ChangeStream<MeetingSediment> stream = database->observeMeetingSediment(meetingID);
    while (true) {
      std::optional<MeetingSediment> value = co_await stream.next(token);
      // An empty value means that the stream has ended, which finishes the observation without a
      // message.
      if (!isCurrent() || !value)
        co_return;
      m_state.sediment = std::move(*value);
      // Read again with each delivery, since a note may have been added or removed in the
      // meantime.
      m_state.hasNote = readHasNote();
      refresh();
      // Sent after refresh(), so that receivers find the widgets already up to date.
      Q_EMIT sedimentDelivered();
    }
  } catch (const CancelledError&) {
    // Cancelling is the normal end of an observation and therefore reports nothing, unlike a
    // failed read.
    co_return;
  } catch (const std::exception&) {
    // A failure of an outdated observation is not shown, as it concerns a meeting or a view the
    // user has left.
    if (isCurrent())
      m_model.setErrorMessage(localized("读取沉淀失败"));
  }
}

void SedimentTab::startExtraction() {
  (void)requestExtraction(m_generation, m_state.jobUpdatedAt());
}

QCoro::Task<void> SedimentTab::requestExtraction(std::uint64_t generation,
                                                 std::optional<QDateTime> remembered) {
  // Guards against the tab being destroyed during the wait; it is tested before the generation,
  // which is a member.
  const QPointer<SedimentTab> self(this);
  const std::shared_ptr<EngineEnvironment> engine = m_model.environment().engine;
  const std::optional<SedimentRunner::Refusal> refusal =
      co_await engine->sediment().requestExtraction(m_meetingID);
  if (!self || generation != m_generation)
    co_return;
  // An empty optional equals neither value, so an accepted request takes the other branch, and the
  // dereference below happens only when there is a refusal.
  if (refusal == SedimentRunner::Refusal::noNote || refusal == SedimentRunner::Refusal::noConfig) {
    m_model.setErrorMessage(SedimentRunner::message(*refusal));
  } else {
    // Busy counts as accepted: the meeting is queued either way.
    m_state.queuedBaseline = remembered;
    // Shown as queued from here, without waiting for the store to deliver. The time kept beside it
    // was read before the request, so it describes the job row as it was then.
    m_state.queued = true;
    refresh();
  }
  // Sent after a refusal too, but not when the tab has gone or moved on during the wait.
  Q_EMIT extractionRequested();
}

void SedimentTab::ignoreAll() {
  // Taken once, so that the number in the message and the ids written come from the same list.
  const QList<SedimentCandidateRecord> candidates = m_state.shownItems();
  decide(candidates, localized("已忽略 %lld 位", candidates.size()), false);
}

void SedimentTab::ignoreUnchecked() {
  const QList<SedimentCandidateRecord> candidates = m_state.untickedItems();
  decide(candidates, localized("已忽略 %lld 条", candidates.size()), false);
}

void SedimentTab::acceptChecked() {
  const QList<SedimentCandidateRecord> candidates = m_state.tickedItems();
  decide(candidates, localized("已加入 %lld 条", candidates.size()), true);
}

// The common path of the three bulk decisions. Edits are sent only when accepting; ignoring
// changes candidates by id alone. The list itself is updated by the observation, not here.
void SedimentTab::decide(const QList<SedimentCandidateRecord>& candidates, const QString& message,
                         bool accept) {
  const QStringList ids = idsOf(candidates);
  const QHash<QString, SedimentPayload> edits = m_state.editsOf(candidates);
  const std::optional<SedimentUndo> undo = runReviewDecision(
      m_model, message, [&](const AppDatabase& database, const QDateTime& now) {
        return accept ? database.keepCandidates(ids, edits, now)
                      : database.ignoreCandidates(ids, now);
      });
  // The undo value is empty after a failed write, so rules are handed on only if they were really
  // created.
  if (accept && undo)
    handOffCorrections(undo->createdRuleIDs);
}

// The rules just accepted become one request over the project's meetings; no error of the
// reads is reported.
void SedimentTab::handOffCorrections(const QStringList& createdRuleIDs) {
  // Without new rules an open sheet and the waiting requests stay as they are. The sediment is
  // needed for its project id.
  if (createdRuleIDs.isEmpty() || !m_state.sediment)
    return;
  const QSet<QString> created(createdRuleIDs.begin(), createdRuleIDs.end());
  const std::shared_ptr<AppDatabase> database = m_model.environment().engine->database();
  QList<CorrectionRuleRecord> rules;
  try {
    // Keeps only rules that are both enabled for this meeting and just created: with a and b
    // created and a and c enabled, only a goes on.
    for (const CorrectionRuleRecord& rule : database->fetchEnabledCorrectionRules(m_meetingID))
      if (created.contains(rule.id))
        rules << rule;
  } catch (const std::exception&) {
    // A partly filled list is dropped, so that a failed read does not produce a request for just
    // some of the rules.
    rules.clear();
  }
  QList<SyncRequest> requests;
  if (!rules.isEmpty()) {
    try {
      requests << ReplacementService::correctionRequest(
          rules, database->fetchProjectMeetingIDs(m_state.sediment->projectID));
    } catch (const std::exception&) {
      requests.clear();
    }
  }
  // An empty list is passed on as well, and closes a sheet that is still open.
  setCorrectionRequests(std::move(requests));
}

void SedimentTab::setCorrectionRequests(QList<SyncRequest> requests) {
  m_correctionRequests = std::move(requests);
  // A sheet shows the first request only; another first request replaces it.
  if (m_sheet && (m_correctionRequests.isEmpty() ||
                  m_correctionRequests.front().id != m_sheet->request().id)) {
    // The order matters: reject() emits finished, whose handler removes the first request and
    // presents the next. Disconnecting first keeps it from removing a request of the new list, and
    // clearing m_sheet lets the new sheet open below.
    SyncPreviewSheet* replaced = m_sheet;
    m_sheet = nullptr;
    replaced->disconnect(this);
    replaced->reject();
    replaced->deleteLater();
  }
  // Does nothing when the open sheet already shows the first request.
  presentFirstRequest();
}

void SedimentTab::presentFirstRequest() {
  if (m_sheet || m_correctionRequests.isEmpty())
    return;
  m_sheet = new SyncPreviewSheet(m_model, m_correctionRequests.front(), this);
  // However the sheet ends, its request is done. From requests r1 and r2, finishing r1 leaves r2
  // first, and the call at the end opens its sheet; with none left the chain stops.
  connect(m_sheet, &QDialog::finished, this, [this] {
    if (m_sheet)
      m_sheet->deleteLater();
    m_sheet = nullptr;
    if (!m_correctionRequests.isEmpty())
      m_correctionRequests.removeFirst();
    presentFirstRequest();
  });
  // Returns at once, so the sequence runs through the finished signal and not through nested event
  // loops.
  m_sheet->open();
}

// Brings all widgets in line with m_state and may be called at any time. Code that changes what is
// displayed sets the state first and then calls this.
void SedimentTab::refresh() {
  m_statusLine->setText(m_state.statusLine());
  QPalette palette = m_statusLine->palette();
  // The Link entry of the label's palette carries the warning colour, so choosing the role below
  // is enough to switch between warning and normal text. It is set anew each time because it
  // depends on the appearance.
  palette.setColor(QPalette::Link, warningColor());
  m_statusLine->setPalette(palette);
  m_statusLine->setForegroundRole(m_state.statusLineIsWarning() ? QPalette::Link
                                                                : QPalette::PlaceholderText);

  // Spinner and button exclude each other: the spinner's case below hides the button.
  const SedimentHeaderControl control = m_state.headerControl();
  m_spinner->setVisible(control == SedimentHeaderControl::spinner);
  switch (control) {
  case SedimentHeaderControl::queuedButton:
    m_headerButton->setText(localized("排队中…"));
    m_headerButton->setEnabled(false);
    m_headerButton->setVisible(true);
    break;
  case SedimentHeaderControl::extractButton:
    m_headerButton->setText(localized("提取沉淀"));
    m_headerButton->setEnabled(true);
    m_headerButton->setVisible(true);
    break;
  case SedimentHeaderControl::retryButton:
    m_headerButton->setText(localized("重试"));
    m_headerButton->setEnabled(true);
    m_headerButton->setVisible(true);
    break;
  case SedimentHeaderControl::reextractButton:
    m_headerButton->setText(localized("重新提取"));
    m_headerButton->setEnabled(true);
    m_headerButton->setVisible(true);
    break;
  case SedimentHeaderControl::none:
  case SedimentHeaderControl::spinner:
    m_headerButton->setVisible(false);
    break;
  }

  // Picker and list appear only while candidates await review. The action bar is also hidden for
  // persons, whose cards carry their own buttons.
  const bool reviewing = m_state.status().kind == SedimentStatusKind::awaitingReview;
  m_picker->setVisible(reviewing);
  m_scroll->setVisible(reviewing);
  const ReviewGroup shown = m_state.shownGroup();
  m_actionBar->setVisible(reviewing && shown != ReviewGroup::person);
  for (int index = 0; index < static_cast<int>(allReviewGroups.size()); ++index) {
    const ReviewGroup group = allReviewGroups[static_cast<std::size_t>(index)];
    m_picker->segment(index)->setText(m_state.pickerLabel(group));
    // Marks the group that refreshContent() lists, so that picker and list agree.
    if (group == shown)
      m_picker->setCurrentIndex(index);
  }
  refreshContent();
}

// The widgets are kept by candidate id: a row keeps its disclosure and a card its edits for
// as long as its candidate stays listed.
void SedimentTab::refreshContent() {
  // Outside review the item list is empty, so the clean-up below discards all cards and rows.
  const bool reviewing = m_state.status().kind == SedimentStatusKind::awaitingReview;
  const QList<SedimentCandidateRecord> items =
      reviewing ? m_state.shownItems() : QList<SedimentCandidateRecord>();
  const ReviewGroup group = m_state.shownGroup();

  // Only one of the two sets can be filled, so a change between persons and another group discards
  // the widgets of the group left behind. Rows get ticks and edits back from m_state when built
  // again; a card's draft is lost with the card.
  QSet<QString> cardIDs;
  QSet<QString> rowIDs;
  for (const SedimentCandidateRecord& item : items) {
    if (group != ReviewGroup::person)
      rowIDs.insert(item.id);
    else if (std::holds_alternative<PersonCandidate>(item.payload.candidate))
      cardIDs.insert(item.id);
  }
  // erase() returns the next entry, so the iterator advances by hand only when an entry is kept.
  for (auto it = m_cards.begin(); it != m_cards.end();) {
    if (cardIDs.contains(it.key())) {
      ++it;
      continue;
    }
    discardWidget(*it);
    it = m_cards.erase(it);
  }
  for (auto it = m_rows.begin(); it != m_rows.end();) {
    if (rowIDs.contains(it.key())) {
      ++it;
      continue;
    }
    discardWidget(*it);
    it = m_rows.erase(it);
  }

  // Removes just the layout's entries, including the old stretch. The widgets remain children of
  // the content and are added again in the current order.
  while (QLayoutItem* item = m_items->takeAt(0))
    delete item;
  m_ignoreAll->hide();
  m_hotwordHeader->hide();
  m_correctionHeader->hide();
  QWidget* content = m_scroll->widget();

  // Reuses the candidate's row if there is one, else builds it. Either way the tick and the texts
  // come from m_state, which makes the state and not the row the authority.
  const auto addRow = [&](const SedimentCandidateRecord& item) {
    CandidateRow* row = m_rows.value(item.id);
    if (!row) {
      const QString id = item.id;
      // The callbacks capture the id by value, as they outlive the item. A tick refreshes the tab
      // because the action bar follows the ticks; an edit is only stored, since the row already
      // shows it.
      CandidateRow::Callbacks callbacks{
          .setChecked =
              [this, id](bool checked) {
                m_state.setChecked(id, checked);
                refresh();
              },
          .setPayload = [this, id](const SedimentPayload& payload) { m_state.edits.insert(id, payload); },
          .jump = m_onJump};
      row = new CandidateRow(item, m_state.isChecked(id), m_state.payload(item),
                             std::move(callbacks), content);
      m_rows.insert(id, row);
    } else {
      row->setChecked(m_state.isChecked(item.id));
      row->setPayload(m_state.payload(item));
    }
    m_items->addWidget(row);
    row->show();
  };

  switch (group) {
  case ReviewGroup::person:
    // Persons and words add a button or headers even without items, so they must stop here outside
    // review. The other groups need no such test, as their list is then empty.
    if (!reviewing)
      break;
    for (const SedimentCandidateRecord& item : items) {
      const auto* person = std::get_if<PersonCandidate>(&item.payload.candidate);
      // The same condition as for cardIDs above: a candidate with another payload gets no card.
      if (!person)
        continue;
      PersonCandidateCard* card = m_cards.value(item.id);
      if (!card) {
        card = new PersonCandidateCard(m_model, item, *person, m_state.matches(item), m_onJump,
                                       content);
        m_cards.insert(item.id, card);
      } else {
        // Only the matches are renewed; the card keeps the candidate it was built with, its mode
        // and its draft.
        card->setMatches(m_state.matches(item));
      }
      m_items->addWidget(card);
      card->show();
    }
    m_items->addWidget(m_ignoreAll, 0, Qt::AlignLeft);
    m_ignoreAll->show();
    break;
  case ReviewGroup::todo:
  case ReviewGroup::card:
    for (const SedimentCandidateRecord& item : items)
      addRow(item);
    break;
  case ReviewGroup::word:
    if (!reviewing)
      break;
    // Hotwords and corrections share one group, so the list is walked twice, which keeps its order
    // within each section. Both headers appear even if a section has no rows.
    m_items->addWidget(m_hotwordHeader);
    m_hotwordHeader->show();
    for (const SedimentCandidateRecord& item : items)
      if (item.kind == SedimentGroup::hotword)
        addRow(item);
    m_items->addWidget(m_correctionHeader);
    m_correctionHeader->show();
    for (const SedimentCandidateRecord& item : items)
      if (item.kind == SedimentGroup::correction)
        addRow(item);
    break;
  }
  // Keeps a short list at the top; it has to be added last and anew each time, because the layout
  // was emptied above.
  m_items->addStretch();

  // The buttons follow the ticks: with nothing ticked accepting is disabled, and with nothing
  // unticked ignoring the rest is.
  const qsizetype ticked = m_state.tickedItems().size();
  m_ignoreUnchecked->setEnabled(!m_state.untickedItems().isEmpty());
  m_accept->setText(acceptTitle(group, ticked));
  m_accept->setEnabled(ticked > 0);
}

} // namespace tov
