/*
 * A window-modal dialog that draws and edits the export state held by the model. A toggle or scope
 * segment passes its change to edit(), which alters that state and asks for a new plan when the
 * resulting requests differ. Whenever the model signals exportSheetChanged, refresh() redraws the
 * controls from the state. Choosing a folder, exporting and closing are calls to the model as
 * well. The constructor has to build the widgets before its first refresh(), which uses them
 * without null checks.
 */
#include "ColloquayMac/Sheets/ExportSheet.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ExportSheetState.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/CheckBoxIndent.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/ElidedLabel.h"
#include "ColloquayMac/Shell/ScreenRoom.h"
#include "ColloquayMac/Shell/ScrollingColumn.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/ProviderRegistry.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tov {
namespace {

constexpr int exportSheetWidth = 480;
constexpr int inset = 20;
constexpr int spacing = 12;

// The dimmed colour is a palette role, not a fixed colour, so the label follows a change of
// palette.
QLabel* secondaryText(const QString& text, ColloquayTheme::TextStyle style, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setFont(ColloquayTheme::font(style));
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

} // namespace

ExportSheet::ExportSheet(AppModel& model, QWidget* parent)
    : QDialog(parent), m_model(model), m_content(new QWidget(this)) {
  setObjectName(QStringLiteral("exportSheet"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(localized("导出到 Markdown"));
  // With the width fixed, wrapped texts and rows that come and go alter only the height, which
  // refresh() adjusts.
  setFixedWidth(exportSheetWidth);
  // Asked once, here: the rows that need a language model are shown or hidden by this answer for
  // as long as the dialog lives.
  m_offersLanguageModel =
      !m_model.environment().engine->registry().descriptors(ProviderKind::llm).isEmpty();

  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);

  auto* heading = new QLabel(localized("导出到 Markdown"), m_content);
  heading->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  QFont bold = heading->font();
  bold.setWeight(QFont::DemiBold);
  heading->setFont(bold);
  column->addWidget(heading);
  column->addWidget(new Divider(Qt::Horizontal, m_content));

  // One scope: its label; several: a segmented picker.
  m_scopeRow = new QWidget(m_content);
  auto* labelRow = new QHBoxLayout(m_scopeRow);
  labelRow->setContentsMargins(0, 0, 0, 0);
  labelRow->setSpacing(spacing);
  // One line, cut in the middle: the title holds the project's name.
  m_scopeLabel = new ElidedLabel(Qt::ElideMiddle, m_scopeRow);
  m_scopeLabel->setObjectName(QStringLiteral("scopeLabel"));
  labelRow->addWidget(new QLabel(localized("范围"), m_scopeRow));
  labelRow->addWidget(m_scopeLabel, 1);
  column->addWidget(m_scopeRow);
  m_scopePicker = new QWidget(m_content);
  m_scopePicker->setObjectName(QStringLiteral("scopePicker"));
  auto* pickerRow = new QHBoxLayout(m_scopePicker);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->setSpacing(0);
  m_scopePickerTitle = new QLabel(localized("范围"), m_scopePicker);
  // The title and this gap are items 0 and 1 of the row. rebuildScopePicker() counts on exactly
  // these two and discards what follows them, so another fixed item here means changing its count.
  pickerRow->addWidget(m_scopePickerTitle);
  pickerRow->addSpacing(spacing);
  column->addWidget(m_scopePicker);

  column->addWidget(secondaryText(localized("导出内容"), ColloquayTheme::TextStyle::subheadline, m_content));
  m_notes = addToggle(QStringLiteral("notesToggle"), localized("纪要"));
  m_outline = addToggle(QStringLiteral("outlineToggle"), localized("大纲"));
  m_transcript = addToggle(QStringLiteral("transcriptToggle"), localized("转写原文"));
  QLabel* audioHint = nullptr;
  m_audio = addToggle(QStringLiteral("audioToggle"), localized("录音文件"), &audioHint);
  audioHint->setText(localized("m4a，文件较大；已清理录音的会议会跳过"));
  m_sediment = addToggle(QStringLiteral("sedimentToggle"), localized("沉淀资料"), &m_sedimentHint);
  // The parent is the row addToggle() made, so hiding it takes the hint away together with the
  // box.
  m_sedimentRow = m_sediment->parentWidget();
  m_notes->setVisible(m_offersLanguageModel);
  m_outline->setVisible(m_offersLanguageModel);
  // These handlers hear toggled, which setChecked() also emits; refresh() therefore blocks the
  // boxes' signals while it draws them.
  connect(m_notes, &QCheckBox::toggled, this,
          [this](bool on) { edit([on](ExportSheetState& state) { state.content.notes = on; }); });
  connect(m_outline, &QCheckBox::toggled, this,
          [this](bool on) { edit([on](ExportSheetState& state) { state.content.outline = on; }); });
  connect(m_transcript, &QCheckBox::toggled, this,
          [this](bool on) { edit([on](ExportSheetState& state) { state.content.transcript = on; }); });
  connect(m_audio, &QCheckBox::toggled, this,
          [this](bool on) { edit([on](ExportSheetState& state) { state.content.audio = on; }); });
  connect(m_sediment, &QCheckBox::toggled, this,
          [this](bool on) { edit([on](ExportSheetState& state) { state.includeSediment = on; }); });

  column->addWidget(new Divider(Qt::Horizontal, m_content));
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(secondaryText(localized("导出到"), ColloquayTheme::TextStyle::body, m_content),
                       0, Qt::AlignBaseline);
  auto* folder = new ElidedLabel(Qt::ElideMiddle, m_content);
  folder->setObjectName(QStringLiteral("folderName"));
  m_folder = folder;
  folderRow->addWidget(m_folder, 1);
  auto* change = new QPushButton(localized("更改…"), m_content);
  change->setObjectName(QStringLiteral("changeFolder"));
  // A push button in a dialog is auto-default and, once focused, would take Return from the export
  // button.
  change->setAutoDefault(false);
  // The result can be dropped because the folder label is filled by refresh() from the state.
  connect(change, &QPushButton::clicked, this,
          [this] { (void)m_model.chooseOneOffExportFolder(); });
  folderRow->addWidget(change);
  column->addLayout(folderRow);
  m_makeDefault = new QCheckBox(localized("设为默认导出文件夹"), m_content);
  m_makeDefault->setObjectName(QStringLiteral("makeDefaultToggle"));
  connect(m_makeDefault, &QCheckBox::toggled, this,
          [this](bool on) { edit([on](ExportSheetState& state) { state.makeDefault = on; }); });
  column->addWidget(m_makeDefault);
  QLabel* warning = secondaryText(
      localized("导出是一次性复制，会覆盖你在 Obsidian 里对这些同名文件的修改。"),
      ColloquayTheme::TextStyle::caption, m_content);
  warning->setWordWrap(true);
  column->addWidget(warning);

  // Outside the content that an export disables, so the progress reads clearly; in sight
  // under the content, which scrolls where the screen is short.
  auto* footer = new QWidget(this);
  auto* bottom = new QHBoxLayout(footer);
  bottom->setContentsMargins(inset, spacing, inset, inset);
  m_progress = new BusyIndicator(this);
  m_progress->setObjectName(QStringLiteral("exportProgress"));
  m_progressText = secondaryText(localized("正在导出…"), ColloquayTheme::TextStyle::body, this);
  bottom->addWidget(m_progress);
  bottom->addWidget(m_progressText);
  bottom->addStretch();
  m_cancel = new QPushButton(localized("取消"), this);
  m_cancel->setObjectName(QStringLiteral("cancel"));
  m_cancel->setAutoDefault(false);
  connect(m_cancel, &QPushButton::clicked, this, &ExportSheet::reject);
  // Made without a text: refresh() words it from the number of files.
  m_export = new QPushButton(this);
  m_export->setObjectName(QStringLiteral("export"));
  m_export->setDefault(true);
  makeProminent(m_export);
  connect(m_export, &QPushButton::clicked, this, [this] { (void)m_model.runExport(); });
  bottom->addWidget(m_cancel);
  bottom->addWidget(m_export);

  // The last inset is 0 because the footer brings its own top margin of 12.
  const ScrollingColumn body = ScrollingColumn::fillAbove(
      *this, *footer, ScrollingColumn::Footer::afterColumn, {inset, inset, inset, 0}, 0,
      ScrollingColumn::Background::parents);
  body.column->addWidget(m_content);

  // The signal reports only later changes, so the first drawing is called by hand. The size is
  // fitted after it, since the hint depends on which rows refresh() left visible.
  connect(&m_model, &AppModel::exportSheetChanged, this, &ExportSheet::refresh);
  refresh();
  fitToScreen(*this, sizeHint());
}

ExportSheet::~ExportSheet() = default;

// Appends a row to the content's layout, which must already exist; the order of calls is the order
// on screen. With a null `hint` the row holds the box alone; otherwise the caller gets an empty
// caption label, indented to line up with the box's text, and has to fill it.
QCheckBox* ExportSheet::addToggle(const QString& objectName, const QString& text, QLabel** hint) {
  auto* row = new QWidget(m_content);
  auto* rowColumn = new QVBoxLayout(row);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  rowColumn->setSpacing(2);
  auto* toggle = new QCheckBox(text, row);
  toggle->setObjectName(objectName);
  rowColumn->addWidget(toggle);
  if (hint) {
    *hint = secondaryText(QString(), ColloquayTheme::TextStyle::caption, row);
    (*hint)->setWordWrap(true);
    (*hint)->setContentsMargins(checkBoxTextIndent(*toggle), 0, 0, 0);
    rowColumn->addWidget(*hint);
  }
  m_content->layout()->addWidget(row);
  return toggle;
}

// Escape and the window's close button arrive here too, as QDialog routes both to reject(). The
// base version is not called, so the dialog does not hide itself.
void ExportSheet::reject() {
  // The model closes the sheet by dropping its state; while exporting it refuses.
  m_model.dismissExportSheet();
}

// The requests are taken before the change and compared by value after it, so an edit that leaves
// them equal starts no new plan. Without a state the edit is dropped. The state is looked up again
// after the call instead of being kept by reference across it.
void ExportSheet::edit(const std::function<void(ExportSheetState&)>& change) {
  if (!m_model.exportSheet())
    return;
  const QList<ExportRequest> before = m_model.exportSheet()->requests();
  m_model.editExportSheet(change);
  if (m_model.exportSheet() && m_model.exportSheet()->requests() != before)
    m_model.refreshExportPlan();
}

// Replaces the segments when the list of scopes has changed. They start without text, because
// refresh() writes the titles right after. A segment's index is its scope's position in `scopes`.
void ExportSheet::rebuildScopePicker(const QList<ExportScope>& scopes) {
  // The layout drops the old picker's item with it; what stays after the title is its stretch.
  delete m_scopeSegments;
  // On the first build the row counts 2 items and the loop below does nothing; on a later one it
  // counts 3, the old stretch being at index 2, and that one goes.
  auto* row = static_cast<QHBoxLayout*>(m_scopePicker->layout());
  while (row->count() > 2)
    delete row->takeAt(2);
  // The shared picker fills the chosen segment, which a pressed-in button hardly shows when dark.
  m_scopeSegments = new SegmentedPicker(QStringList(scopes.size(), QString()), m_scopePicker);
  // The object name carries the enumerator's number, not the position, so a scope keeps its name
  // when the list around it changes.
  for (qsizetype index = 0; index < scopes.size(); ++index)
    m_scopeSegments->segment(static_cast<int>(index))
        ->setObjectName(QStringLiteral("scope%1").arg(static_cast<int>(scopes.at(index))));
  connect(m_scopeSegments, &SegmentedPicker::chosen, this, [this](int index) {
    const ExportScope scope = m_drawnScopes.at(index);
    edit([scope](ExportSheetState& state) { state.scope = scope; });
  });
  row->addWidget(m_scopeSegments);
  row->addStretch();
  // Has to match the segments just made: the handler above turns an index into a scope through it,
  // and refresh() compares against it to decide on a rebuild.
  m_drawnScopes = scopes;
}

void ExportSheet::refresh() {
  const std::optional<ExportSheetState>& current = m_model.exportSheet();
  if (!current)
    return;
  // A copy, so that everything below draws one and the same state even if the model's changes
  // meanwhile.
  const ExportSheetState state = *current;
  // Rebuilding only for a different list keeps the buttons, and the keyboard focus on them,
  // through ordinary edits.
  if (state.scopes != m_drawnScopes)
    rebuildScopePicker(state.scopes);
  const bool picks = state.scopes.size() >= 2;
  m_scopeRow->setVisible(!picks);
  m_scopePicker->setVisible(picks);
  m_scopeLabel->setFullText(state.scopeTitle(state.scope));
  // Titles are written on every refresh, not just after a rebuild, since they can change while the
  // scopes stay the same.
  for (qsizetype index = 0; index < state.scopes.size(); ++index) {
    const ExportScope scope = state.scopes.at(index);
    m_scopeSegments->segment(static_cast<int>(index))->setText(verbatimTitle(state.scopeTitle(scope)));
    if (scope == state.scope)
      m_scopeSegments->setCurrentIndex(static_cast<int>(index));
  }

  // Unblocked, setChecked() would emit toggled and call edit() in the middle of the redraw.
  const auto show = [](QCheckBox* toggle, bool on) {
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(on);
  };
  show(m_notes, state.content.notes);
  show(m_outline, state.content.outline);
  show(m_transcript, state.content.transcript);
  show(m_audio, state.content.audio);
  show(m_sediment, state.includeSediment);
  show(m_makeDefault, state.makeDefault);
  const bool projectScope = state.scope == ExportScope::project;
  // Three cases: without a language model or a project scope on offer the row is hidden; with the
  // project scope offered but not chosen it shows a disabled box, and the hint says what to
  // choose; with it chosen the box can be used.
  m_sedimentRow->setVisible(m_offersLanguageModel && state.scopes.contains(ExportScope::project));
  m_sediment->setEnabled(projectScope);
  m_sedimentHint->setText(projectScope ? localized("人员、待办、学习卡")
                                       : localized("选「整个项目」时可导出人员、待办、学习卡"));

  // A folder "Notes" and a project "Alpha" read "Notes / Alpha"; an export across several projects
  // shows just "Notes".
  m_folder->setFullText(
      state.spansSeveralProjects() ? state.folderName
                                   : state.folderName + QStringLiteral(" / ") + state.projectName);

  m_progress->setVisible(state.isExporting);
  m_progressText->setVisible(state.isExporting);
  m_export->setText(AppModel::exportButtonTitle(state.fileCount));
  // The count must be present before it is dereferenced, so the order of these tests matters. A
  // known count of 3 still leaves the button off while a new count is running.
  m_export->setEnabled(!state.isExporting && !state.isCounting && state.fileCount &&
                       *state.fileCount > 0 && !state.requests().isEmpty());
  // Escape still reaches reject() while this button is off; the model then decides.
  m_cancel->setEnabled(!state.isExporting);
  // Enabling the content again does not enable the sediment box if it was disabled above, as Qt
  // remembers a child's own setting.
  m_content->setEnabled(!state.isExporting);
  // Rows come and go with the scope and the progress: the height follows, the width stays.
  adjustSize();
}

} // namespace tov
