/*
 * Shows an import of media files as a window-modal sheet whose choices live in the model's
 * ImportSheetState; the widgets only mirror it. The constructor builds the fixed widgets once,
 * connects the model's change signals and draws. After that, refresh shows, hides and fills the
 * sections by the state's phase. A control's change travels the other way, through edit, which
 * hands the model a changed copy of the state. The vocabulary count is kept here, outside that
 * state, so code that switches the project must also call refreshVocabularyCount. Closing goes
 * through reject, where the model decides.
 */
#include "ColloquayMac/Sheets/ImportSheet.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ProjectResolution.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/ElidedLabel.h"
#include "ColloquayMac/Shell/NamePicker.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Sidebar/ProjectEditSheet.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LibraryVocabulary.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovProviders/Catalog/ProviderRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tov {
namespace {

using PhaseKind = ImportSheetState::Phase::Kind;

constexpr int importSheetWidth = 480;
constexpr int listMaximumHeight = 200;
// Used both as the sheet's margin on all four sides and as the left inset that sets the caption
// lines under the text of their check boxes.
constexpr int indent = 20;

// A file name, a flexible space and a text at the end, which is red for a problem.
QWidget* fileRow(const QString& fileName, const QString& detail, bool isProblem) {
  // The row is made without a parent; the layout the caller adds it to takes it over, and
  // clearRows deletes it later.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // Shortened in the middle, so that a long name keeps its extension in view; it never
  // widens the sheet.
  auto* name = new ElidedLabel(Qt::ElideMiddle);
  name->setFullText(fileName);
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  name->setObjectName(QStringLiteral("fileName"));
  layout->addWidget(name, 1);
  QLabel* end = plainLabel(detail);
  end->setObjectName(QStringLiteral("detail"));
  ColloquayTheme::showTextIn(*end, isProblem ? ColloquayTheme::SystemColor::red
                                              : ColloquayTheme::SystemColor::secondaryLabel);
  layout->addWidget(end, 0, Qt::AlignRight);
  return row;
}

void clearRows(QVBoxLayout* rows) {
  // takeAt removes the first item and returns null once the layout is empty, which ends the loop.
  // A layout item does not own its widget, so both are deleted; deleting the item alone would
  // leave the old row on screen.
  while (QLayoutItem* item = rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

// A row indented by `left`, of a text and a button.
QWidget* textAndButton(QLabel* text, QPushButton* button, int left, bool stretchBetween) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(left, 0, 0, 0);
  layout->addWidget(text);
  // The stretch goes in once, either between the two, which pushes the button to the right edge,
  // or after them, which keeps the button next to the text.
  if (stretchBetween)
    layout->addStretch(1);
  layout->addWidget(button);
  if (!stretchBetween)
    layout->addStretch(1);
  return row;
}

} // namespace

ImportSheet::ImportSheet(AppModel& model, std::function<void()> openSettings, QWidget* parent)
    : QDialog(parent), m_model(model), m_openSettings(std::move(openSettings)),
      m_hadLLM(!model.llmConfigs().isEmpty()) {
  setObjectName(QStringLiteral("importSheet"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(importSheetWidth);
  build();

  // Each signal gets the smallest reaction that keeps the sheet right: new projects or
  // configurations may invalidate a choice in the state, changed library counts need a new read of
  // the database, and the other two only need a redraw. The connections come after build because
  // the handlers touch its widgets.
  connect(&model, &AppModel::importSheetChanged, this, &ImportSheet::refresh);
  connect(&model, &AppModel::projectsChanged, this, &ImportSheet::projectsChanged);
  connect(&model, &AppModel::providerConfigsChanged, this, &ImportSheet::configurationsChanged);
  connect(&model, &AppModel::hotwordSupportChanged, this, &ImportSheet::refresh);
  connect(&model, &AppModel::libraryCountsChanged, this, &ImportSheet::refreshVocabularyCount);
  // The signals report later changes only, so the present state has to be drawn once here.
  refresh();
}

ImportSheet::~ImportSheet() = default;

void ImportSheet::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(indent, indent, indent, indent);
  column->setSpacing(12);
  // The sheet always takes the size its layout asks for, so it grows and shrinks as refresh shows
  // and hides sections, and the user cannot resize it.
  column->setSizeConstraint(QLayout::SetFixedSize);

  m_title = plainLabel();
  m_title->setObjectName(QStringLiteral("title"));
  m_title->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  column->addWidget(m_title);

  m_candidateScroll = new QScrollArea;
  m_candidateScroll->setObjectName(QStringLiteral("candidates"));
  m_candidateScroll->setFrameShape(QFrame::NoFrame);
  // The list follows the width of the scroll area, which gives the file names a width to be
  // shortened to; there is no horizontal scroll bar to reach anything wider.
  m_candidateScroll->setWidgetResizable(true);
  m_candidateScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_candidateList = new QWidget;
  m_candidateRows = new QVBoxLayout(m_candidateList);
  m_candidateRows->setContentsMargins(0, 0, 0, 0);
  m_candidateRows->setSpacing(6);
  m_candidateScroll->setWidget(m_candidateList);
  // Gives the column its width whichever sections are visible: 480 - 2 * 20 = 440, and the two
  // margins bring the sheet back to 480.
  m_candidateScroll->setFixedWidth(importSheetWidth - 2 * indent);
  column->addWidget(m_candidateScroll);

  column->addWidget(new Divider(Qt::Horizontal));

  // Options.
  m_options = new QWidget;
  auto* grid = new QGridLayout(m_options);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  grid->setColumnStretch(1, 1);
  grid->addWidget(makeSecondaryLabel(localized("项目")), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  auto* projectRow = new QHBoxLayout;
  // Set, not taken from the grid, whose two spacings differ: the row would then fall back
  // to none between a picker and a button.
  projectRow->setSpacing(6);
  m_projectPicker = new NamePicker;
  m_projectPicker->setObjectName(QStringLiteral("projectPicker"));
  m_projectPicker->setAccessibleName(localized("项目"));
  projectRow->addWidget(m_projectPicker, 1);
  auto* newProject = new QPushButton(localized("新建项目…"));
  newProject->setObjectName(QStringLiteral("newProject"));
  // Push buttons in a dialog are auto-default unless told otherwise and would take over the Return
  // key when focused. Turning that off here and on the other side buttons leaves Return to the
  // prominent button.
  newProject->setAutoDefault(false);
  connect(newProject, &QPushButton::clicked, this, &ImportSheet::createProject);
  projectRow->addWidget(newProject);
  grid->addLayout(projectRow, 0, 1);
  grid->addWidget(makeSecondaryLabel(localized("转写服务")), 1, 0, Qt::AlignRight | Qt::AlignVCenter);
  auto* serviceCell = new QVBoxLayout;
  serviceCell->setContentsMargins(0, 0, 0, 0);
  auto* openSettings = new QPushButton(localized("打开设置"));
  openSettings->setObjectName(QStringLiteral("openSettingsForService"));
  openSettings->setAutoDefault(false);
  connect(openSettings, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a sheet made without a settings callback simply
    // ignores the click.
    if (m_openSettings)
      m_openSettings();
  });
  m_noConfigRow = textAndButton(new QLabel(localized("尚未配置转写服务")), openSettings, 0, true);
  m_noConfigRow->setObjectName(QStringLiteral("noConfigRow"));
  serviceCell->addWidget(m_noConfigRow);
  m_configPicker = new NamePicker;
  m_configPicker->setObjectName(QStringLiteral("configPicker"));
  m_configPicker->setAccessibleName(localized("转写服务"));
  serviceCell->addWidget(m_configPicker);
  grid->addLayout(serviceCell, 1, 1);
  column->addWidget(m_options);

  // activated is emitted for a choice by the user and not when refreshOptions sets the index, so
  // drawing never writes back into the state. The vocabulary belongs to the project, hence the
  // recount here and none for the service picker below.
  connect(m_projectPicker, &QComboBox::activated, this, [this](int index) {
    const QString id = m_projectPicker->itemData(index).toString();
    edit([&](ImportSheetState& state) { state.projectID = id; });
    refreshVocabularyCount();
  });
  connect(m_configPicker, &QComboBox::activated, this, [this](int index) {
    const QString id = m_configPicker->itemData(index).toString();
    edit([&](ImportSheetState& state) { state.providerConfigID = id; });
  });

  // Switches.
  m_switches = new QWidget;
  m_switches->setObjectName(QStringLiteral("switches"));
  auto* switches = new QVBoxLayout(m_switches);
  switches->setContentsMargins(0, 0, 0, 0);
  switches->setSpacing(6);
  m_librarySwitch = new QCheckBox(localized("使用资料库"));
  m_librarySwitch->setObjectName(QStringLiteral("librarySwitch"));
  // clicked, unlike toggled, stays silent when refreshOptions calls setChecked, so only the user's
  // own clicks reach the state. The outline switch relies on the same difference.
  connect(m_librarySwitch, &QCheckBox::clicked, this, [this](bool checked) {
    edit([&](ImportSheetState& state) { state.useLibrary = checked; });
  });
  switches->addWidget(m_librarySwitch);
  m_librarySummary = makeSecondaryLabel(QString(), ColloquayTheme::TextStyle::caption);
  m_librarySummary->setObjectName(QStringLiteral("librarySummary"));
  m_librarySummary->setContentsMargins(indent, 0, 0, 0);
  switches->addWidget(m_librarySummary);
  m_outlineSwitch = new QCheckBox(localized("转写完成后自动整理大纲"));
  m_outlineSwitch->setObjectName(QStringLiteral("outlineSwitch"));
  connect(m_outlineSwitch, &QCheckBox::clicked, this, [this](bool checked) {
    edit([&](ImportSheetState& state) { state.outlineEnabled = checked; });
  });
  switches->addWidget(m_outlineSwitch);
  auto* openLLMSettings = new QPushButton(localized("打开设置"));
  openLLMSettings->setObjectName(QStringLiteral("openSettingsForLLM"));
  openLLMSettings->setAutoDefault(false);
  openLLMSettings->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  connect(openLLMSettings, &QPushButton::clicked, this, [this] {
    if (m_openSettings)
      m_openSettings();
  });
  m_noLLMRow = textAndButton(
      makeSecondaryLabel(localized("尚未配置大模型服务"), ColloquayTheme::TextStyle::caption),
      openLLMSettings, indent, false);
  m_noLLMRow->setObjectName(QStringLiteral("noLLMRow"));
  switches->addWidget(m_noLLMRow);
  column->addWidget(m_switches);

  // Progress.
  m_progressRow = new QWidget;
  m_progressRow->setObjectName(QStringLiteral("progressRow"));
  auto* progress = new QHBoxLayout(m_progressRow);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(8);
  progress->addStretch(1);
  progress->addWidget(new BusyIndicator);
  m_progressText = makeSecondaryLabel(QString());
  m_progressText->setObjectName(QStringLiteral("progressText"));
  progress->addWidget(m_progressText);
  progress->addStretch(1);
  column->addWidget(m_progressRow);

  // Buttons.
  m_buttonRow = new QWidget;
  auto* buttons = new QHBoxLayout(m_buttonRow);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch(1);
  m_cancelButton = new QPushButton(localized("取消"));
  m_cancelButton->setObjectName(QStringLiteral("cancel"));
  m_cancelButton->setAutoDefault(false);
  connect(m_cancelButton, &QPushButton::clicked, this, &ImportSheet::reject);
  buttons->addWidget(m_cancelButton);
  m_startButton = new QPushButton(localized("开始导入"));
  m_startButton->setObjectName(QStringLiteral("start"));
  m_startButton->setDefault(true);
  makeProminent(m_startButton);
  connect(m_startButton, &QPushButton::clicked, this, [this] {
    // Passes the count from the last refreshVocabularyCount, the same number the library summary
    // was drawn with.
    m_model.startImport(m_vocabularyCount);
  });
  buttons->addWidget(m_startButton);
  column->addWidget(m_buttonRow);

  // Failures.
  m_failureSection = new QWidget;
  m_failureSection->setObjectName(QStringLiteral("failures"));
  auto* failures = new QVBoxLayout(m_failureSection);
  failures->setContentsMargins(0, 0, 0, 0);
  failures->setSpacing(6);
  failures->addWidget(new QLabel(localized("以下文件未能导入：")));
  // The rows have a layout of their own so that clearRows can empty it without removing the
  // heading above or the button below.
  m_failureRows = new QVBoxLayout;
  m_failureRows->setSpacing(6);
  failures->addLayout(m_failureRows);
  auto* doneRow = new QHBoxLayout;
  doneRow->addStretch(1);
  auto* done = new QPushButton(localized("好"));
  done->setObjectName(QStringLiteral("done"));
  // The second default button of the dialog. It does not compete with "开始导入": refresh hides the
  // button row in the finished phase and shows this section only then.
  done->setDefault(true);
  makeProminent(done);
  // Ends in reject although nothing is being cancelled: QDialog::accept would hide the sheet
  // without telling the model, whose state would then outlive it.
  connect(done, &QPushButton::clicked, this, &ImportSheet::reject);
  doneRow->addWidget(done);
  failures->addLayout(doneRow);
  column->addWidget(m_failureSection);
}

void ImportSheet::showEvent(QShowEvent* event) {
  // The constructor draws with a count of 0, so the real number is read here, before the sheet
  // appears; showing it again reads it anew.
  refreshVocabularyCount();
  QDialog::showEvent(event);
}

void ImportSheet::reject() {
  m_model.closeImportSheet();
  // The model refuses while the import runs; the sheet stays then.
  if (!m_model.importSheet())
    QDialog::reject();
}

void ImportSheet::edit(const std::function<void(ImportSheetState&)>& change) {
  if (!m_model.importSheet())
    return;
  // Works on a copy, so the model receives one finished change through setImportSheet and is never
  // altered halfway. The change is not called at all when the model holds no state, which lets
  // late callers, such as the project sheet's saved signal, use this without checking first.
  ImportSheetState state = *m_model.importSheet();
  change(state);
  m_model.setImportSheet(state);
}

void ImportSheet::createProject() {
  // A child of this sheet that deletes itself on closing. open() returns at once, so the new
  // project arrives later through saved and then becomes the chosen one.
  auto* sheet = new ProjectEditSheet(m_model, std::nullopt, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &ProjectEditSheet::saved, this, [this](const ProjectRecord& project) {
    edit([&](ImportSheetState& state) { state.projectID = project.id; });
    refreshVocabularyCount();
  });
  sheet->open();
}

// ---- Keeping the options consistent ----

void ImportSheet::projectsChanged() {
  // With no project in the list there is nothing to resolve the choice against, so the stored id
  // is left as it is.
  if (!m_model.importSheet() || m_model.projects().isEmpty()) {
    refresh();
    return;
  }
  // The chosen project may have gone from the list, so its id is resolved against the new one
  // before counting; the count would otherwise be read for the old id.
  const QString resolved = resolveProjectID(m_model.importSheet()->projectID, m_model.projects());
  edit([&](ImportSheetState& state) { state.projectID = resolved; });
  refreshVocabularyCount();
  refresh();
}

void ImportSheet::configurationsChanged() {
  const bool hasLLM = !m_model.llmConfigs().isEmpty();
  // True only when the first language-model configuration appears or the last one goes. From 0 to
  // 1 the outline becomes available and is switched on; from 1 to 2 nothing changes, so an outline
  // the user has switched off stays off. The remembered value is updated even while no sheet state
  // exists.
  const bool llmChanged = hasLLM != m_hadLLM;
  m_hadLLM = hasLLM;
  if (const std::optional<ImportSheetState>& current = m_model.importSheet()) {
    const QList<ProviderConfigRecord> configs = m_model.transcriptionConfigs();
    // False when no service was chosen as well as when the chosen one is gone; both cases take the
    // default, which may itself be empty and then leaves nothing selected. This is worked out
    // before edit, which replaces the state that `current` refers to.
    const bool kept = current->providerConfigID &&
                      std::any_of(configs.begin(), configs.end(), [&](const ProviderConfigRecord& c) {
                        return c.id == *current->providerConfigID;
                      });
    const std::optional<QString> fallback = m_model.defaultTranscriptionConfigID();
    edit([&](ImportSheetState& state) {
      if (!kept)
        state.providerConfigID = fallback;
      if (llmChanged) {
        state.outlineAvailable = hasLLM;
        if (hasLLM)
          state.outlineEnabled = true;
      }
    });
  }
  refresh();
}

void ImportSheet::refreshVocabularyCount() {
  // Without a state there is no project to count for, and the previous count stays. Otherwise a
  // redraw always follows, because the library switch and its summary depend on the number.
  const std::optional<ImportSheetState>& state = m_model.importSheet();
  if (!state)
    return;
  // LibraryVocabulary gives 0 for a read that fails.
  m_vocabularyCount =
      LibraryVocabulary(m_model.environment().engine->database()).entryCount(state->projectID);
  refresh();
}

// ---- Drawing ----

void ImportSheet::refresh() {
  // Without a state the last drawing stays as it is. Confirming shows the options, switches and
  // buttons; importing shows the progress and the buttons, with cancel disabled; finished shows
  // only the failures below the file list. The switches also need at least one language-model
  // provider in the registry, and the library switch, being inside the same widget, is hidden
  // along with them.
  const std::optional<ImportSheetState>& current = m_model.importSheet();
  if (!current)
    return;
  const ImportSheetState& state = *current;
  m_title->setText(state.title());
  refreshCandidates(state);
  const PhaseKind phase = state.phase.kind;
  m_options->setVisible(phase == PhaseKind::confirming);
  m_switches->setVisible(phase == PhaseKind::confirming &&
                         !m_model.environment()
                              .engine->registry()
                              .descriptors(ProviderKind::llm)
                              .isEmpty());
  m_buttonRow->setVisible(phase != PhaseKind::finished);
  m_progressRow->setVisible(phase == PhaseKind::importing);
  m_failureSection->setVisible(phase == PhaseKind::finished);
  m_cancelButton->setEnabled(phase != PhaseKind::importing);
  m_startButton->setEnabled(state.canStart());
  m_progressText->setText(
      localized("正在导入 %lld / %lld", state.phase.done, state.phase.total));
  refreshOptions(state);
  refreshFailures(state);
}

void ImportSheet::refreshCandidates(const ImportSheetState& state) {
  // refresh runs after every small change, so the rows are rebuilt only when the candidates differ
  // from those last drawn.
  if (state.candidates == m_shownCandidates)
    return;
  m_shownCandidates = state.candidates;
  clearRows(m_candidateRows);
  // As tall as its rows, up to the limit. Summed from the rows themselves: rows added to a
  // list on screen are shown only later, and the layout counts hidden rows as nothing.
  int height = 0;
  for (const ImportCandidate& candidate : state.candidates) {
    QWidget* row = fileRow(candidate.fileName, detailText(candidate), candidate.problem.has_value());
    // Spacing is added before every row but the first. With rows 20 high and a spacing of 6, three
    // rows give 20 + 26 + 26 = 72 and fit; eight give 202, so the area stops at 200 and gets its
    // scroll bar.
    height += row->sizeHint().height() + (height > 0 ? m_candidateRows->spacing() : 0);
    m_candidateRows->addWidget(row);
  }
  m_candidateScroll->setFixedHeight(std::min(listMaximumHeight, height));
  m_candidateScroll->setVerticalScrollBarPolicy(height > listMaximumHeight ? Qt::ScrollBarAlwaysOn
                                                                           : Qt::ScrollBarAlwaysOff);
}

void ImportSheet::refreshOptions(const ImportSheetState& state) {
  {
    // Clearing and refilling move the current index on their own, since the first item added
    // becomes current. The blocker keeps these steps from going out as signals and ends with the
    // block.
    const QSignalBlocker blocker(m_projectPicker);
    m_projectPicker->clear();
    for (const ProjectRecord& project : m_model.projects())
      m_projectPicker->addItem(ProjectNameText::displayName(project), project.id);
    // findData gives -1 for an id that is not in the list, which leaves the picker without a
    // selection.
    m_projectPicker->setCurrentIndex(m_projectPicker->findData(state.projectID));
  }
  const QList<ProviderConfigRecord> configs = m_model.transcriptionConfigs();
  m_noConfigRow->setVisible(configs.isEmpty());
  m_configPicker->setVisible(!configs.isEmpty());
  {
    const QSignalBlocker blocker(m_configPicker);
    m_configPicker->clear();
    for (const ProviderConfigRecord& config : configs)
      m_configPicker->addItem(LocalTranscriptionUI::configLabel(config), config.id);
    // No empty entry: nothing is selected while no service is chosen.
    m_configPicker->setCurrentIndex(
        state.providerConfigID ? m_configPicker->findData(*state.providerConfigID) : -1);
  }

  // Stays false when no service is chosen, and also when the model has no entry for the chosen
  // one.
  bool takesHotwords = false;
  if (state.providerConfigID)
    takesHotwords = m_model.hotwordSupport().value(*state.providerConfigID, false);
  const std::optional<QString> summary = AppModel::hotwordSummaryText(m_vocabularyCount, takesHotwords);
  if (summary) {
    // Once shown, the switch keeps its room while a project without a library hides it:
    // the sheet keeps its size, and "开始导入" stays under the pointer.
    for (QWidget* part : {static_cast<QWidget*>(m_librarySwitch), static_cast<QWidget*>(m_librarySummary)}) {
      // The room is reserved only from the first summary on, so a sheet that never had one to show
      // carries no empty gap.
      QSizePolicy policy = part->sizePolicy();
      policy.setRetainSizeWhenHidden(true);
      part->setSizePolicy(policy);
    }
    m_librarySummary->setText(*summary);
  }
  // Hiding the switch leaves useLibrary in the state untouched, so the user's choice is back when
  // a summary appears again.
  m_librarySwitch->setVisible(summary.has_value());
  m_librarySummary->setVisible(summary.has_value());
  m_librarySwitch->setChecked(state.useLibrary);
  // Ticked only when the outline is both wanted and available. While it is unavailable the box is
  // empty and disabled, but outlineEnabled keeps its value in the state.
  m_outlineSwitch->setChecked(state.outlineEnabled && state.outlineAvailable);
  m_outlineSwitch->setEnabled(state.outlineAvailable);
  m_noLLMRow->setVisible(!state.outlineAvailable);
}

void ImportSheet::refreshFailures(const ImportSheetState& state) {
  // Both lists start empty, so nothing is built until the first failures arrive, and an unchanged
  // list keeps its rows.
  if (state.phase.failures == m_shownFailures)
    return;
  m_shownFailures = state.phase.failures;
  clearRows(m_failureRows);
  for (const ImportFailure& failure : state.phase.failures)
    m_failureRows->addWidget(fileRow(failure.fileName, message(failure.problem), true));
}

} // namespace tov
