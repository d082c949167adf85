/*
 * Shows one meeting's notes in a single body widget that is replaced when there is something else
 * to show. Snapshots come through setSnapshot(), note versions through a store subscription,
 * progress and provider changes through model signals, and each path ends in refresh(). That
 * derives a mode and compares it with the one drawn: an unchanged panel is left alone, ticking
 * progress is updated in place, and anything else goes through rebuild() to the builder for its
 * mode. While a version is edited, the editor stands in the body's place and refresh() does
 * nothing.
 */
#include "ColloquayMac/Notes/NotesPanel.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/MeetingRowText.h"
#include "ColloquayMac/Notes/MarkdownView.h"
#include "ColloquayMac/Notes/MeetingMarkdownView.h"
#include "ColloquayMac/Notes/NoteEditor.h"
#include "ColloquayMac/Notes/RegenerateSheet.h"
#include "ColloquayMac/Recording/RecordingColors.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/ErrorText.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

namespace {

// A symbol and a text side by side, as one label of the platform.
QWidget* symbolAndText(const QString& name, Icons::Symbol symbol, Icons::ColorSource symbolColor,
                       const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* mark = new QLabel(row);
  Icons::show(*mark, symbol, 16, symbolColor);
  // Aligned to the top so that the symbol stays beside the first line when the text wraps onto
  // several.
  layout->addWidget(mark, 0, Qt::AlignTop);
  QLabel* label = plainLabel(text, row);
  label->setObjectName(name);
  label->setWordWrap(true);
  layout->addWidget(label, 1);
  return row;
}

} // namespace

NotesPanel::NotesPanel(AppModel& model, const MeetingSnapshot& snapshot, QWidget* parent)
    : QWidget(parent), m_model(model), m_snapshot(snapshot) {
  setObjectName(QStringLiteral("notesPanel"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  // Both signals announce a change in what mode() reads from the model: the progress of a run and
  // the number of configured providers.
  connect(&model, &AppModel::briefingProgressChanged, this, &NotesPanel::refresh);
  connect(&model, &AppModel::providerConfigsChanged, this, &NotesPanel::refresh);
  subscribe();
  // Draws a body even if no notes have been delivered yet: refresh() and rebuild() take an empty
  // m_notes as an empty list of versions.
  refresh();
}

// The follower's callbacks capture this, so it is stopped before anything is torn down. Retired
// widgets have no parent and would not go with the panel's children, hence the loop; one that the
// event loop has deleted already reads as null, and deleting null does nothing.
NotesPanel::~NotesPanel() {
  m_notesFollower.stop();
  for (const QPointer<QWidget>& widget : std::as_const(m_retired))
    delete widget.data();
}

void NotesPanel::retire(QWidget* widget) {
  if (!widget)
    return;
  // Out of the panel at once, deleted later: the click that replaces it may still be
  // running in one of its buttons. None outlives the panel.
  widget->hide();
  // Without a parent the widget leaves the panel's layout, but the panel no longer owns it either.
  // That is why it is remembered in m_retired until its deferred deletion has run.
  widget->setParent(nullptr);
  widget->deleteLater();
  // Drops the entries whose widgets have been deleted since, so the list does not grow with every
  // rebuild.
  m_retired.removeAll(nullptr);
  m_retired.append(widget);
}

// For the same meeting an open editor or sheet stays as it is and the new snapshot is merely
// stored and drawn. The ids are compared before the assignment, after which they would be equal.
void NotesPanel::setSnapshot(const MeetingSnapshot& snapshot) {
  const bool otherMeeting = snapshot.meeting.id != m_snapshot.meeting.id;
  m_snapshot = snapshot;
  if (otherMeeting) {
    // The editor and the sheet belong to the meeting they were opened for.
    closeEditor();
    if (m_sheet)
      m_sheet->reject();
    subscribe();
  }
  // The check box is updated on its own because refresh() may find nothing to redraw and return
  // early.
  updateLibraryToggle();
  refresh();
}

// Follows the notes of the meeting in m_snapshot, which must be set before. The earlier
// subscription ends first, and a version picked by hand is forgotten with it, as its id belongs to
// the notes followed until then.
void NotesPanel::subscribe() {
  m_notesFollower.stop();
  m_selectedVersionID.reset();
  // Copied into the query, so that the subscription stays with this meeting whatever m_snapshot
  // holds later.
  const QString meetingID = m_snapshot.meeting.id;
  m_notesFollower.follow(
      this, m_model.environment().engine->database(),
      [meetingID](const AppDatabase& store) { return store.observeMeetingNotes(meetingID); },
      [this](MeetingNotes notes) { acceptNotes(std::move(notes)); },
      [this](const std::exception& error) {
        // A failed read is reported through the model; the notes received last and the body drawn
        // from them stay.
        m_model.setErrorMessage(tr("读取纪要失败：") + describeError(error));
      });
}

void NotesPanel::acceptNotes(MeetingNotes notes) {
  // Read before the notes are moved away; the first version in the list counts as the newest, and
  // an empty list gives no id.
  std::optional<QString> newest;
  if (!notes.versions.isEmpty())
    newest = notes.versions.first().id;
  m_notes = std::move(notes);
  // Any new version (a run, a regeneration, a saved edit) brings back the current one.
  if (newest != m_newestVersionID) {
    // Example: the reader has picked v1 while v2 is the newest. When v3 arrives in first place the
    // ids differ and the pick is dropped; a delivery that still starts with v2, say after a change
    // of the current mark, keeps v1 on screen.
    m_newestVersionID = newest;
    m_selectedVersionID.reset();
  }
  refresh();
}

// Worked out anew at each call and not stored, so refresh() can hold the result against m_shown,
// the mode last drawn.
NotesPanelMode NotesPanel::mode() const {
  return NotesPanelMode::make(m_snapshot, m_notes, m_model.briefingProgress(),
                              m_model.llmConfigs().size(), m_selectedVersionID);
}

QString NotesPanel::versionLabel(const NoteVersionRecord& version) {
  const QString when = MeetingRowText::shortDateTime(version.createdAt, QLocale());
  const QString dot = QStringLiteral(" · ");
  // The form and the detail level are joined by a bare dot, the rest by dots with spaces:
  // "form·detail · model · time · source".
  return label(version.form) + u'\u00B7' + label(version.detailLevel) + dot + version.modelName +
         dot + when + dot + label(version.source);
}

QMenu* NotesPanel::versionsMenu() const { return m_versions; }

NoteEditor* NotesPanel::editor() const { return m_editor; }

RegenerateSheet* NotesPanel::regenerateSheet() const { return m_sheet; }

// Records the choice and lets mode() find the version. The choice lasts until a new newest
// version, another meeting, a saved edit or makeCurrent() clears it.
void NotesPanel::selectVersion(const QString& versionID) {
  m_selectedVersionID = versionID;
  refresh();
}

// Safe to call after any change of state, as it draws only what differs. With an editor open it
// returns at once; what arrived meanwhile is kept in the members and drawn by the refresh that
// follows the editor's end.
void NotesPanel::refresh() {
  if (m_editor)
    return;
  const NotesPanelMode current = mode();
  // The same mode over the same versions is drawn already: keep the reader's scroll place.
  const QList<NoteVersionRecord> versions = m_notes ? m_notes->versions : QList<NoteVersionRecord>();
  // The versions are compared as well as the mode because the menu in buildReady() lists them all,
  // not just the one on screen.
  if (m_shown == current && m_shownVersions == versions)
    return;
  // Progress ticks often: the running layout takes them in place.
  if (m_shown && m_shown->kind() == NotesPanelMode::Kind::generating &&
      current.kind() == NotesPanelMode::Kind::generating && m_step) {
    // Remembered so that the next tick is compared with this one. The spinner and the cancel
    // button stay the same widgets, so a click under way is not cut off by a tick.
    m_shown = current;
    showProgress(current);
    return;
  }
  rebuild(current);
}

// m_body has to be the new widget before a builder runs: button(), libraryToggle() and the
// builders create their widgets in it and cast its layout to the QVBoxLayout made here.
void NotesPanel::rebuild(const NotesPanelMode& mode) {
  retire(m_body);
  m_body = new QWidget(this);
  m_body->setObjectName(QStringLiteral("notesBody"));
  auto* layout = new QVBoxLayout(m_body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_layout->addWidget(m_body);
  m_shown = mode;
  m_shownVersions = m_notes ? m_notes->versions : QList<NoteVersionRecord>();

  switch (mode.kind()) {
  case NotesPanelMode::Kind::generating:
    buildGenerating(mode);
    break;
  case NotesPanelMode::Kind::ready:
    buildReady(mode);
    break;
  case NotesPanelMode::Kind::stopped:
    buildStopped(mode);
    break;
  case NotesPanelMode::Kind::waitingTranscription:
    buildUnavailable(Icons::Symbol::hourglass, tr("转写完成后将自动生成纪要"), {});
    break;
  case NotesPanelMode::Kind::noContent:
    buildUnavailable(Icons::Symbol::noContent, tr("这场会议没有可整理的转写内容"), {});
    break;
  case NotesPanelMode::Kind::noLLMConfig:
    buildUnavailable(Icons::Symbol::sparkles, tr("尚未配置大模型服务"),
                     {button(QStringLiteral("openSettingsButton"), tr("打开设置"),
                             [this] { Q_EMIT settingsRequested(); })});
    break;
  case NotesPanelMode::Kind::notGenerated:
    buildUnavailable(Icons::Symbol::notes, tr("还没有纪要"),
                     {button(QStringLiteral("generateNotesButton"), tr("生成纪要…"),
                             [this] { showRegenerate(); }),
                      libraryToggle()});
    break;
  }
  // Shown once the builder has filled it.
  m_body->show();
}

// The button belongs to the body and goes with it. Its action may well replace that body, which is
// why retire() puts deletion off.
QWidget* NotesPanel::button(const QString& name, const QString& text, std::function<void()> action) {
  auto* button = new QPushButton(text, m_body);
  button->setObjectName(name);
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, std::move(action));
  return button;
}

QCheckBox* NotesPanel::libraryToggle() {
  auto* toggle = new QCheckBox(tr("使用资料库"), m_body);
  toggle->setObjectName(QStringLiteral("useLibraryToggle"));
  toggle->setToolTip(tr("开启后，重新生成纪要、补完大纲与重新提取会把本项目人员与热词作为参考资料发给大模型"));
  // Listens to clicked, which setChecked() does not emit, so updateLibraryToggle() cannot write
  // back to the model.
  connect(toggle, &QCheckBox::clicked, this, [this](bool on) {
    m_model.setMeetingUsesLibrary(m_snapshot.meeting.id, on);
    // The switch shows the snapshot: it moves once the store write comes back in it.
    updateLibraryToggle();
  });
  m_library = toggle;
  updateLibraryToggle();
  return toggle;
}

void NotesPanel::updateLibraryToggle() {
  if (!m_library)
    return;
  // setChecked() would otherwise emit toggled() for a change that no user made.
  const QSignalBlocker quiet(m_library);
  m_library->setChecked(m_snapshot.meeting.useLibrary);
  m_library->setEnabled(m_snapshot.meeting.status != MeetingStatus::recording);
}

// Creates the three widgets that showProgress() fills, so that call comes last. Later ticks reach
// the same widgets through refresh() without a rebuild.
void NotesPanel::buildGenerating(const NotesPanelMode& mode) {
  const QString meetingID = m_snapshot.meeting.id;
  auto* column = new QWidget(m_body);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* row = new QHBoxLayout;
  auto* spinner = new BusyIndicator(column);
  spinner->setObjectName(QStringLiteral("notesSpinner"));
  row->addWidget(spinner, 0, Qt::AlignVCenter);
  m_step = plainLabel(QString(), column);
  m_step->setObjectName(QStringLiteral("notesStep"));
  row->addWidget(m_step, 0, Qt::AlignVCenter);
  row->addStretch();
  // The meeting's id is copied, so the button cancels the run of the meeting it was built for.
  row->addWidget(button(QStringLiteral("cancelNotesButton"), tr("取消"),
                        [this, meetingID] { m_model.cancelNotesGeneration(meetingID); }));
  layout->addLayout(row);

  m_partsBar = new QProgressBar(column);
  m_partsBar->setObjectName(QStringLiteral("notesPartsBar"));
  m_partsBar->setTextVisible(false);
  // The style's thin track; the bar's own minimum would keep it a line of text tall.
  m_partsBar->setFixedHeight(m_partsBar->sizeHint().height());
  layout->addWidget(m_partsBar);
  m_receivedChars = new QLabel(column);
  m_receivedChars->setObjectName(QStringLiteral("notesReceivedChars"));
  m_receivedChars->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  m_receivedChars->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(m_receivedChars);
  m_body->layout()->addWidget(column);
  static_cast<QVBoxLayout*>(m_body->layout())->addStretch();
  showProgress(mode);
}

void NotesPanel::showProgress(const NotesPanelMode& mode) {
  const std::optional<BriefingProgress>& progress = mode.progress();
  m_step->setText(progress ? progress->stepText : tr("排队等待生成纪要…"));
  // A single part could only jump from empty to full, so the bar appears from two parts on.
  const bool parts = progress && progress->totalParts >= 2;
  m_partsBar->setVisible(parts);
  if (parts) {
    // The range goes first, as a progress bar ignores a value outside its range. With 2 of 5 parts
    // done it becomes 0 to 5 and the value 2.
    m_partsBar->setRange(0, static_cast<int>(progress->totalParts));
    m_partsBar->setValue(static_cast<int>(progress->completedParts));
  }
  const bool chars = progress && progress->receivedChars >= 1;
  m_receivedChars->setVisible(chars);
  if (chars)
    m_receivedChars->setText(tr("本步已生成 %1 字").arg(progress->receivedChars));
}

void NotesPanel::buildReady(const NotesPanelMode& mode) {
  // A mode of kind ready must carry a version, as it is dereferenced unchecked. The copy is for
  // the buttons' actions, which run long after `mode` is gone.
  const NoteVersionRecord version = *mode.version();
  const QList<NoteVersionRecord> versions = m_notes ? m_notes->versions : QList<NoteVersionRecord>();
  auto* layout = static_cast<QVBoxLayout*>(m_body->layout());

  auto* toolbar = new QHBoxLayout;
  auto* menuButton = new QPushButton(tr("版本"), m_body);
  menuButton->setObjectName(QStringLiteral("versionsButton"));
  menuButton->setAutoDefault(false);
  menuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The button is made the parent because setMenu() does not take ownership of the menu.
  auto* menu = new QMenu(menuButton);
  menu->setObjectName(QStringLiteral("versionsMenu"));
  for (const NoteVersionRecord& entry : versions) {
    // Cut in the middle: the model's name may be long, the form and the time are not.
    QAction* action = addBoundedItem(*menu, versionLabel(entry), Qt::ElideMiddle);
    // The mark follows the current version, not the one on screen.
    action->setCheckable(entry.isCurrent);
    action->setChecked(entry.isCurrent);
    action->setData(entry.id);
    const QString id = entry.id;
    connect(action, &QAction::triggered, this, [this, id, action, isCurrent = entry.isCurrent] {
      // Triggering toggles a checkable action; the current version keeps its mark.
      action->setChecked(isCurrent);
      // This can rebuild the panel and retire the button that owns this menu while the action's
      // signal is still being delivered; the deferred deletion keeps both alive until it returns.
      selectVersion(id);
    });
  }
  menuButton->setMenu(menu);
  m_versions = menu;
  toolbar->addWidget(menuButton);
  toolbar->addWidget(libraryToggle());
  toolbar->addWidget(button(QStringLiteral("regenerateNotesButton"), tr("重新生成…"),
                            [this] { showRegenerate(); }));
  toolbar->addWidget(button(QStringLiteral("editNotesButton"), tr("编辑"),
                            [this, version] { edit(version); }));
  // Copies the Markdown source as plain text, from the version this body was built for.
  toolbar->addWidget(button(QStringLiteral("copyNotesButton"), tr("复制"), [body = version.body] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(body);
  }));
  toolbar->addStretch();
  layout->addLayout(toolbar);

  // This row and the one for a historical version are independent: both appear when an older
  // version is viewed after an unfinished run.
  if (mode.text()) {
    const QString meetingID = m_snapshot.meeting.id;
    auto* row = new QHBoxLayout;
    row->addWidget(symbolAndText(QStringLiteral("notesIssue"), Icons::Symbol::caution, RecordingColors::orange,
                                 tr("最近一次生成未完成：") + *mode.text(), m_body),
                   1);
    row->addWidget(button(QStringLiteral("resumeNotesButton"), tr("继续生成"),
                          [this, meetingID] { m_model.resumeNotesGeneration(meetingID); }));
    layout->addLayout(row);
  }
  if (!version.isCurrent) {
    auto* row = new QHBoxLayout;
    row->addWidget(symbolAndText(QStringLiteral("notesHistorical"), Icons::Symbol::history, Icons::secondaryColor,
                                 tr("正在查看历史版本"), m_body),
                   1);
    row->addWidget(button(QStringLiteral("makeCurrentButton"), tr("设为当前版本"),
                          [this, version] { makeCurrent(version); }));
    layout->addLayout(row);
  }

  // The view scrolls its column itself: no widget is as tall as a long note.
  auto* markdown = new MarkdownView(false, m_body);
  markdown->setObjectName(QStringLiteral("notesMarkdown"));
  markdown->content()->setObjectName(QStringLiteral("notesScroll"));
  markdown->content()->setTrailingInset(8);
  markdown->setText(version.body);
  // The stretch gives the text all the height the rows above leave, so no spacer follows as in the
  // other builders.
  layout->addWidget(markdown, 1);
}

void NotesPanel::buildStopped(const NotesPanelMode& mode) {
  const QString meetingID = m_snapshot.meeting.id;
  auto* layout = static_cast<QVBoxLayout*>(m_body->layout());
  layout->addWidget(symbolAndText(QStringLiteral("notesStopReason"), Icons::Symbol::caution,
                                  RecordingColors::orange, mode.text().value_or(QString()), m_body));
  auto* row = new QHBoxLayout;
  row->addWidget(button(QStringLiteral("resumeNotesButton"), tr("继续生成"),
                        [this, meetingID] { m_model.resumeNotesGeneration(meetingID); }));
  row->addWidget(button(QStringLiteral("regenerateNotesButton"), tr("重新生成…"),
                        [this] { showRegenerate(); }));
  row->addWidget(libraryToggle());
  row->addWidget(button(QStringLiteral("openSettingsButton"), tr("打开设置"),
                        [this] { Q_EMIT settingsRequested(); }));
  row->addStretch();
  layout->addLayout(row);
  layout->addStretch();
}

void NotesPanel::buildUnavailable(Icons::Symbol symbol, const QString& title,
                                  const QList<QWidget*>& actions) {
  auto* layout = static_cast<QVBoxLayout*>(m_body->layout());
  // Clears the alignment set by rebuild(), which would hold the layout to the top left; now the
  // box fills the body and the stretches inside centre its content.
  layout->setAlignment(Qt::Alignment());
  auto* box = new QWidget(m_body);
  box->setObjectName(QStringLiteral("notesUnavailable"));
  auto* column = new QVBoxLayout(box);
  column->setSpacing(8);
  column->addStretch();
  auto* mark = new QLabel(box);
  mark->setObjectName(QStringLiteral("notesUnavailableSymbol"));
  Icons::show(*mark, symbol, 40, Icons::secondaryColor);
  mark->setAlignment(Qt::AlignCenter);
  column->addWidget(mark);
  auto* heading = new QLabel(title, box);
  heading->setObjectName(QStringLiteral("notesUnavailableTitle"));
  heading->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title3));
  heading->setAlignment(Qt::AlignCenter);
  heading->setWordWrap(true);
  column->addWidget(heading);
  // The buttons were created in the body before this call; adding their row to the column moves
  // them into the box. Without actions there is no row and no gap for it.
  if (!actions.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* action : actions)
      row->addWidget(action);
    row->addStretch();
    column->addLayout(row);
  }
  column->addStretch();
  layout->addWidget(box, 1);
}

// `version` may refer to the copy held by the clicked button's connection. It stays valid after
// the body is retired, as the button is deleted later.
void NotesPanel::edit(const NoteVersionRecord& version) {
  if (m_editor)
    return;
  retire(m_body);
  // Null, so that the next rebuild() does not retire the same body a second time.
  m_body = nullptr;
  // Nothing is drawn now: without this, an unchanged mode after a cancelled edit would make
  // refresh() return and leave the panel empty.
  m_shown.reset();
  m_editor = new NoteEditor(m_model, version, this);
  connect(m_editor, &NoteEditor::closed, this, &NotesPanel::editorClosed);
  m_layout->addWidget(m_editor);
  m_editor->show();
  m_editor->textEdit()->setFocus();
}

// Runs inside the editor's own closed signal, so the editor is retired, not deleted. The pointer
// must be null before refresh(), which otherwise returns at once. After a save the current version
// is shown, after a cancel the one picked before.
void NotesPanel::editorClosed(bool saved) {
  retire(m_editor);
  m_editor = nullptr;
  if (saved)
    m_selectedVersionID.reset();
  refresh();
}

// Does not go through NoteEditor::finish(), so closed is not emitted and the caller has to
// refresh. The guard is cleared here because the editor's destructor, which clears it too, runs
// later and the guard could still ask about dropped text until then.
void NotesPanel::closeEditor() {
  if (!m_editor)
    return;
  // Dropped without a question: whoever moved the panel has asked already.
  m_model.clearSelectionGuard(m_editor);
  retire(m_editor);
  m_editor = nullptr;
  m_shown.reset();
}

void NotesPanel::showRegenerate() {
  if (m_sheet)
    return;
  // The sheet starts from the current version's form and detail level, even while an older version
  // is on screen, and from synthesis and balanced when there is none.
  const std::optional<NoteVersionRecord> current =
      m_notes ? m_notes->currentVersion() : std::nullopt;
  auto* sheet = new RegenerateSheet(m_model, m_snapshot.meeting.id,
                                    current ? current->form : NoteForm::synthesis,
                                    current ? current->detailLevel : DetailLevel::balanced, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  m_sheet = sheet;
  // Returns at once; no result is read here.
  sheet->open();
}

void NotesPanel::makeCurrent(const NoteVersionRecord& version) {
  m_model.switchNoteVersion(version);
  // Back to the current version, which is this one once the store change arrives.
  m_selectedVersionID.reset();
  // If v3 is current and v1 is made current, v3 may be drawn until the store's change arrives.
  // acceptNotes() then refreshes to v1, though the newest id has not changed.
  refresh();
}

} // namespace tov
