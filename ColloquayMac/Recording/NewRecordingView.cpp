/*
 * Builds the form that precedes a recording and keeps it in step with the model. The choices live
 * in members; the setters change a member and call the refresh functions, which write members and
 * model state to the widgets. Beside that, monitor() keeps at most one coroutine starting the
 * capture that feeds the level meters. startRecording() checks the chosen service, saves the
 * choices worth keeping and hands them to the session, which goes on without the form.
 */
#include "ColloquayMac/Recording/NewRecordingView.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ProjectResolution.h"
#include "ColloquayMac/Model/SettingsKeys.h"
#include "ColloquayMac/Recording/RecordingWidgets.h"
#include "ColloquayMac/Recording/TrackMeters.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/LabeledField.h"
#include "ColloquayMac/Shell/NamePicker.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/ScrollingColumn.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "TovAudio/Capture/InputDeviceWatch.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LibraryVocabulary.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/OnboardingGate.h"
#include "TovEngine/ProviderResolver.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

namespace tov {
namespace {

// The box is made without a parent; it gets one from the widget that `column` lays out, which then
// owns it.
QGroupBox* section(const QString& title, QVBoxLayout* column) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  layout->setSpacing(6);
  column->addWidget(box);
  return box;
}

using RecordingWidgets::makeCaption;

// A row: a text, a spacer and a button, centred vertically.
QWidget* buttonRow(QLabel* text, QPushButton* button) {
  // The layout takes both widgets over as children of the row. Its margins are zero because the
  // row sits inside a section that has its own.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  layout->addWidget(button, 0, Qt::AlignVCenter);
  return row;
}

} // namespace

NewRecordingView::NewRecordingView(AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions)),
      m_projectID(ProjectRecord::uncategorizedID()) {
  setObjectName(QStringLiteral("newRecordingView"));
  // The widgets have to exist before the connections below, as the connected functions use their
  // pointers without a check.
  build();

  connect(&model, &AppModel::newRecordingProjectIDChanged, this,
          &NewRecordingView::newRecordingProjectRequested);
  connect(&model, &AppModel::projectsChanged, this, &NewRecordingView::projectsChanged);
  connect(&model, &AppModel::providerConfigsChanged, this, &NewRecordingView::configurationsChanged);
  connect(&model, &AppModel::hotwordSupportChanged, this, &NewRecordingView::refreshLibrary);
  connect(&model, &AppModel::libraryCountsChanged, this, &NewRecordingView::refreshVocabularyCount);
  connect(&model.session(), &RecordingSession::phaseChanged, this, &NewRecordingView::refreshPhase);
  // The onboarding's consent starts the background work: monitoring may begin then.
  connect(&model, &AppModel::backgroundWorkStartedChanged, this, &NewRecordingView::monitor);
  // A microphone that comes while the form says there is none is taken up at once.
  connect(new InputDeviceWatch(this), &InputDeviceWatch::inputChanged, this, [this] {
    // A device change matters only after a failure; in the other phases the capture is left alone.
    if (m_model.session().phase().kind == RecordingPhase::Kind::failed)
      monitor();
  });

  // The first fill is done by hand, since the signals above report later changes only. Monitoring
  // comes last, when the mode and the texts are set.
  applyDefaults();
  refreshModeTexts();
  refreshPhase();
  monitor();
}

// The stop is not awaited: a QCoro task starts running when it is called, and this one belongs to
// the session's work, not to the form.
NewRecordingView::~NewRecordingView() {
  RecordingSession& session = m_model.session();
  // A recording that took the capture over keeps it; only the form's monitoring stops.
  if (session.phase().kind == RecordingPhase::Kind::monitoring)
    (void)session.stopRecording();
}

// Creates the widgets from top to bottom and connects them, but leaves most values to the refresh
// functions. It runs once, from the constructor.
void NewRecordingView::build() {
  // The start stays in sight under a form that scrolls where the window is short.
  auto* startSection = new QWidget;
  startSection->setObjectName(QStringLiteral("startSection"));
  const ScrollingColumn form = ScrollingColumn::fillAbove(
      *this, *startSection, ScrollingColumn::Footer::afterColumn, {24, 20, 24, 0}, 14);
  form.content->setObjectName(QStringLiteral("newRecordingForm"));
  QVBoxLayout* column = form.column;

  // Capture mode.
  QGroupBox* modeSection = section(localized("录音模式"), column);
  // Segment 0 is the microphone alone, segment 1 adds the computer's audio.
  auto* picker = new SegmentedPicker({localized("仅麦克风"), localized("麦克风 + 电脑声音")});
  picker->setObjectName(QStringLiteral("modePicker"));
  m_micOnlyButton = picker->segment(0);
  m_micOnlyButton->setObjectName(QStringLiteral("modeMicOnly"));
  m_micAndSystemButton = picker->segment(1);
  m_micAndSystemButton->setObjectName(QStringLiteral("modeMicAndSystem"));
  connect(picker, &SegmentedPicker::chosen, this, [this](int index) {
    setMode(index == 1 ? CaptureMode::micAndSystem : CaptureMode::micOnly);
  });
  auto* pickerRow = new QHBoxLayout;
  pickerRow->addWidget(picker);
  pickerRow->addStretch(1);
  // QWidget::layout() returns a plain QLayout, which has no addLayout(); section() gives its box a
  // QVBoxLayout, so the cast holds.
  static_cast<QVBoxLayout*>(modeSection->layout())->addLayout(pickerRow);
  m_modeHint = makeCaption(QString());
  m_modeHint->setObjectName(QStringLiteral("modeHint"));
  modeSection->layout()->addWidget(m_modeHint);
  m_headphonesHint = RecordingWidgets::makeHeadphonesHint(
      localized("建议佩戴耳机：不戴耳机时，扬声器的声音会被麦克风录进「我」这一轨。"), false);
  modeSection->layout()->addWidget(m_headphonesHint);

  // Project.
  QGroupBox* projectSection = section(localized("项目"), column);
  m_projectPicker = new NamePicker;
  m_projectPicker->setObjectName(QStringLiteral("projectPicker"));
  m_projectPicker->setMinimumWidth(200);
  // activated comes from a choice by the user, not from setCurrentIndex(), so refreshProjects()
  // does not lead back here. The item's data is the project's id.
  connect(m_projectPicker, &QComboBox::activated, this, [this](int index) {
    setProjectID(m_projectPicker->itemData(index).toString());
  });
  auto* newProject = new QPushButton(localized("新建项目…"));
  newProject->setObjectName(QStringLiteral("newProjectButton"));
  newProject->setAutoDefault(false);
  // A host that cannot create projects leaves the action empty, and the button is then not
  // offered.
  if (!m_actions.createProject)
    newProject->hide();
  connect(newProject, &QPushButton::clicked, this, [this] {
    if (m_actions.createProject)
      m_actions.createProject();
  });
  auto* projectRow = new QWidget;
  auto* projectLayout = new QHBoxLayout(projectRow);
  projectLayout->setContentsMargins(0, 0, 0, 0);
  projectLayout->addWidget(new LabeledField(localized("项目"), m_projectPicker), 1, Qt::AlignVCenter);
  projectLayout->addWidget(newProject, 0, Qt::AlignVCenter);
  projectSection->layout()->addWidget(projectRow);

  // Transcription service.
  QGroupBox* serviceSection = section(localized("转写服务"), column);
  auto* openSettingsForService = new QPushButton(localized("打开设置"));
  openSettingsForService->setObjectName(QStringLiteral("openSettingsForService"));
  openSettingsForService->setAutoDefault(false);
  // The action may be empty, in which case the click does nothing; the other two settings buttons
  // work the same way.
  connect(openSettingsForService, &QPushButton::clicked, this, [this] {
    if (m_actions.openSettings)
      m_actions.openSettings();
  });
  m_noConfigRow = buttonRow(new QLabel(localized("尚未配置转写服务")), openSettingsForService);
  m_noConfigRow->setObjectName(QStringLiteral("noTranscriptionConfig"));
  serviceSection->layout()->addWidget(m_noConfigRow);
  m_configPicker = new NamePicker;
  m_configPicker->setObjectName(QStringLiteral("configPicker"));
  connect(m_configPicker, &QComboBox::activated, this, [this](int index) {
    setConfigID(m_configPicker->itemData(index).toString());
  });
  m_configRow = new LabeledField(localized("使用配置"), m_configPicker);
  serviceSection->layout()->addWidget(m_configRow);
  // Told before the start, as a missing service is; the recording itself may still be made.
  auto* openSettingsForLanguage = new QPushButton(localized("打开设置"));
  openSettingsForLanguage->setObjectName(QStringLiteral("openSettingsForLanguage"));
  openSettingsForLanguage->setAutoDefault(false);
  connect(openSettingsForLanguage, &QPushButton::clicked, this, [this] {
    if (m_actions.openSettings)
      m_actions.openSettings();
  });
  auto* untranscribedText = new QLabel;
  setPhraseWrappedText(*untranscribedText, localized("该语言暂不支持本机转写，录音不会转成文字"));
  ColloquayTheme::showTextIn(*untranscribedText, ColloquayTheme::SystemColor::orange);
  m_untranscribedRow = buttonRow(untranscribedText, openSettingsForLanguage);
  m_untranscribedRow->setObjectName(QStringLiteral("untranscribedLanguage"));
  // Hidden until the check in refreshUntranscribed() answers, so that the warning does not flash
  // up for a language that is supported.
  m_untranscribedRow->hide();
  serviceSection->layout()->addWidget(m_untranscribedRow);

  // Library.
  m_librarySection = section(localized("资料库"), column);
  m_librarySection->setObjectName(QStringLiteral("librarySection"));
  m_librarySwitch = new QCheckBox(localized("使用资料库"));
  m_librarySwitch->setObjectName(QStringLiteral("librarySwitch"));
  // clicked, unlike toggled, is not raised by setChecked(), so refreshLibrary() can set the box
  // without calling this again.
  connect(m_librarySwitch, &QCheckBox::clicked, this, [this](bool checked) {
    m_useLibrary = checked;
    refreshLibrary();
  });
  m_librarySection->layout()->addWidget(m_librarySwitch);
  m_librarySummary = makeCaption(QString());
  m_librarySummary->setObjectName(QStringLiteral("librarySummary"));
  m_librarySection->layout()->addWidget(m_librarySummary);

  // Live outline.
  QGroupBox* outlineSection = section(localized("实时大纲"), column);
  m_outlineSwitch = new QCheckBox(localized("录音时实时整理话题大纲"));
  m_outlineSwitch->setObjectName(QStringLiteral("outlineSwitch"));
  connect(m_outlineSwitch, &QCheckBox::clicked, this, [this] {
    // The switch writes the flipped value of what it showed.
    m_outlineEnabled = !outlineShownOn();
    refreshOutline();
  });
  outlineSection->layout()->addWidget(m_outlineSwitch);
  m_outlineExplanation =
      makeCaption(localized("使用默认大模型服务，约每半分钟根据新转写更新一次。关闭后也可以会后再生成。"));
  outlineSection->layout()->addWidget(m_outlineExplanation);
  auto* openSettingsForLLM = new QPushButton(localized("打开设置"));
  openSettingsForLLM->setObjectName(QStringLiteral("openSettingsForLLM"));
  openSettingsForLLM->setAutoDefault(false);
  connect(openSettingsForLLM, &QPushButton::clicked, this, [this] {
    if (m_actions.openSettings)
      m_actions.openSettings();
  });
  m_noLLMRow = buttonRow(makeCaption(localized("尚未配置大模型服务，无法实时整理大纲")), openSettingsForLLM);
  m_noLLMRow->setObjectName(QStringLiteral("noLLMConfig"));
  outlineSection->layout()->addWidget(m_noLLMRow);

  // Levels.
  QGroupBox* levelSection = section(localized("电平（开录前确认有声音）"), column);
  // The meters start with the form's mode; setMode() has to pass each later change on to them.
  m_meters = new TrackMeters(m_model.session(), m_mode);
  levelSection->layout()->addWidget(m_meters);
  m_failure = plainLabel();
  m_failure->setObjectName(QStringLiteral("phaseFailure"));
  m_failure->setWordWrap(true);
  ColloquayTheme::showTextIn(*m_failure, ColloquayTheme::SystemColor::red);
  levelSection->layout()->addWidget(m_failure);

  // Start.
  auto* startColumn = new QVBoxLayout(startSection);
  // The top margin is the form column's spacing, so the gap above the start row follows the
  // spacing between the sections.
  startColumn->setContentsMargins(24, column->spacing(), 24, 20);
  auto* startRow = new QHBoxLayout;
  m_startButton = new QPushButton(localized("开始录音"));
  m_startButton->setObjectName(QStringLiteral("startButton"));
  m_startButton->setDefault(true);
  makeProminent(m_startButton);
  connect(m_startButton, &QPushButton::clicked, this, &NewRecordingView::startRecording);
  startRow->addWidget(m_startButton, 0, Qt::AlignVCenter);
  m_startingIndicator = RecordingWidgets::makeBusyIndicator(localized("正在启动…"));
  m_startingIndicator->setObjectName(QStringLiteral("startingIndicator"));
  startRow->addWidget(m_startingIndicator, 0, Qt::AlignVCenter);
  startRow->addStretch(1);
  startColumn->addLayout(startRow);
  m_messageLabel = plainLabel();
  m_messageLabel->setObjectName(QStringLiteral("startMessage"));
  m_messageLabel->setWordWrap(true);
  ColloquayTheme::showTextIn(*m_messageLabel, ColloquayTheme::SystemColor::red);
  m_messageLabel->hide();
  startColumn->addWidget(m_messageLabel);

  // Return is the start button's shortcut; a disabled button ignores it.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Key_Return is the main key and Key_Enter the keypad's, so each gets a shortcut of its own.
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    // With the window as context the key works whichever control of the window has the focus.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (m_startButton->isEnabled())
        startRecording();
    });
  }
}

// ---- State ----

void NewRecordingView::applyDefaults() {
  // Comes first, so that the default service and the lists below are taken from current
  // configurations.
  m_model.refreshProviderConfigs();
  // An explicit request wins over the project selected in the application, and that over the last
  // one recorded into.
  QString candidate = m_model.newRecordingProjectID()
                          .value_or(m_model.selectedProjectID().value_or(AppModel::lastProjectID()));
  // With no projects loaded yet there is nothing to check the id against, so it is kept as it is;
  // projectsChanged() resolves it once the list arrives.
  if (!m_model.projects().isEmpty())
    candidate = resolveProjectID(candidate, m_model.projects());
  m_projectID = candidate;
  // The request is used up, so it does not decide the project of a later form. If clearing it
  // raises the change signal, the handler finds no request and returns.
  m_model.setNewRecordingProjectID(std::nullopt);
  // The refresh above may already have set a service through configurationsChanged(); that one is
  // kept.
  if (!m_configID)
    m_configID = m_model.defaultTranscriptionConfigID();
  m_useLibrary = AppModel::defaultUseLibrary();
  refreshProjects();
  refreshConfigurations();
  refreshOutline();
  // Reads the count for the project chosen above and then draws the library section with
  // m_useLibrary, so both must be set by now.
  refreshVocabularyCount();
}

// The count belongs to m_projectID, so it has to be read again whenever that changes.
void NewRecordingView::refreshVocabularyCount() {
  // LibraryVocabulary gives 0 for a read that fails.
  m_vocabularyCount = LibraryVocabulary(m_model.environment().engine->database()).entryCount(m_projectID);
  refreshLibrary();
}

void NewRecordingView::setMode(CaptureMode mode) {
  // Choosing the current mode again must not start another monitoring run.
  if (mode == m_mode)
    return;
  m_mode = mode;
  m_micOnlyButton->setChecked(mode == CaptureMode::micOnly);
  m_micAndSystemButton->setChecked(mode == CaptureMode::micAndSystem);
  m_meters->setMode(mode);
  refreshModeTexts();
  // With no run under way this starts one in the new mode; otherwise the running one sees the
  // changed m_mode when its start returns.
  monitor();
}

void NewRecordingView::setProjectID(const QString& projectID) {
  // Saves the database read behind the vocabulary count when nothing changed, as after most
  // changes of the project list.
  if (projectID == m_projectID)
    return;
  m_projectID = projectID;
  refreshProjects();
  refreshVocabularyCount();
}

// The service decides more than its own row: whether hotwords are supported goes into the library
// summary, and having a service at all enables the start button.
void NewRecordingView::setConfigID(const std::optional<QString>& configID) {
  m_configID = configID;
  refreshConfigurations();
  refreshLibrary();
  refreshPhase();
}

void NewRecordingView::setMessage(const std::optional<QString>& message) {
  m_message = message;
  m_messageLabel->setText(message.value_or(QString()));
  m_messageLabel->setVisible(message.has_value());
}

void NewRecordingView::projectCreated(const ProjectRecord& project) {
  // The model's list may not contain the new project yet. The id is remembered so that
  // projectsChanged() does not replace the choice before the project arrives.
  m_createdProjectID = project.id;
  setProjectID(project.id);
}

// Two conditions in one: the user's wish and a service to carry it out. m_outlineEnabled is kept
// while there is no service, so the switch returns to the wish once one is added.
bool NewRecordingView::outlineShownOn() const {
  return m_outlineEnabled && !m_model.llmConfigs().isEmpty();
}

// None means unknown, either because no service is chosen or because the model has no entry for
// it; refreshLibrary() treats that as unsupported.
std::optional<bool> NewRecordingView::selectedConfigSupportsHotwords() const {
  if (!m_configID)
    return std::nullopt;
  const auto found = m_model.hotwordSupport().constFind(*m_configID);
  if (found == m_model.hotwordSupport().constEnd())
    return std::nullopt;
  return *found;
}

// ---- Change handlers ----

void NewRecordingView::newRecordingProjectRequested() {
  const std::optional<QString> requested = m_model.newRecordingProjectID();
  if (!requested)
    return;
  // The request is applied before it is cleared below. Against an empty list it is taken
  // unchecked, as in applyDefaults().
  setProjectID(m_model.projects().isEmpty() ? *requested
                                            : resolveProjectID(*requested, m_model.projects()));
  m_model.setNewRecordingProjectID(std::nullopt);
}

void NewRecordingView::projectsChanged() {
  // An empty list gives nothing to resolve against: the picker is emptied, but m_projectID stays
  // for the time when projects are there.
  if (m_model.projects().isEmpty()) {
    refreshProjects();
    return;
  }
  if (m_createdProjectID) {
    const QList<ProjectRecord>& projects = m_model.projects();
    const bool arrived = std::any_of(projects.begin(), projects.end(), [&](const ProjectRecord& p) {
      return p.id == *m_createdProjectID;
    });
    // The created project is still missing from this list. Resolving now could move the choice to
    // another project, so only the picker is redrawn and the id is kept for the next change.
    if (!arrived) {
      refreshProjects();
      return;
    }
    m_createdProjectID.reset();
  }
  const QString resolved = resolveProjectID(m_projectID, m_model.projects());
  // Drawn here as well, because setProjectID() returns early for an unchanged id while names or
  // other projects may have changed.
  refreshProjects();
  setProjectID(resolved);
}

void NewRecordingView::configurationsChanged() {
  const QList<ProviderConfigRecord> configs = m_model.transcriptionConfigs();
  // A choice that still exists survives the change; a deleted one, or none, gives way to the
  // default, which may itself be none.
  const bool kept = m_configID && std::any_of(configs.begin(), configs.end(),
                                               [&](const ProviderConfigRecord& config) {
                                                 return config.id == *m_configID;
                                               });
  if (!kept)
    m_configID = m_model.defaultTranscriptionConfigID();
  refreshConfigurations();
  refreshLibrary();
  refreshOutline();
  refreshPhase();
}

// ---- Drawing ----

void NewRecordingView::refreshProjects() {
  // Emptying and filling the picker moves its current index several times; blocked, it reports
  // none of these steps as a change.
  const QSignalBlocker blocker(m_projectPicker);
  m_projectPicker->clear();
  for (const ProjectRecord& project : m_model.projects())
    m_projectPicker->addItem(ProjectNameText::displayName(project), project.id);
  // findData() gives -1 for an id not in the list, such as a project just created, and the picker
  // then shows no selection.
  m_projectPicker->setCurrentIndex(m_projectPicker->findData(m_projectID));
}

void NewRecordingView::refreshConfigurations() {
  const QList<ProviderConfigRecord> configs = m_model.transcriptionConfigs();
  m_noConfigRow->setVisible(configs.isEmpty());
  m_configRow->setVisible(!configs.isEmpty());
  const QSignalBlocker blocker(m_configPicker);
  m_configPicker->clear();
  for (const ProviderConfigRecord& config : configs)
    m_configPicker->addItem(LocalTranscriptionUI::configLabel(config), config.id);
  // Without a chosen service the index is -1, so the picker does not present its first entry as if
  // it were chosen.
  m_configPicker->setCurrentIndex(m_configID ? m_configPicker->findData(*m_configID) : -1);
  refreshUntranscribed();
}

void NewRecordingView::refreshUntranscribed() {
  // The former answer belonged to the former service, so it is cleared and its row hidden before
  // the new question is asked.
  m_untranscribed.reset();
  m_untranscribedRow->hide();
  if (!m_configID) {
    m_untranscribedCheck.drop();
    return;
  }
  // The answer comes through the callback; until then m_untranscribed is empty and the warning
  // stays hidden.
  m_untranscribedCheck.ask(*m_model.environment().engine, *m_configID, [this](bool untranscribed) {
    m_untranscribed = untranscribed;
    m_untranscribedRow->setVisible(untranscribed);
  });
}

void NewRecordingView::refreshModeTexts() {
  // Linux asks no permission for either source: the hint says what is recorded.
  switch (m_mode) {
  case CaptureMode::micOnly:
    m_modeHint->setText(localized("只录制默认麦克风的声音。"));
    break;
  case CaptureMode::micAndSystem:
    m_modeHint->setText(localized("录制默认麦克风的声音，以及电脑默认输出设备播放的声音。"));
    break;
  }
  // The hint is about speaker sound reaching the microphone track, which matters when the
  // computer's audio is recorded beside it.
  m_headphonesHint->setVisible(m_mode == CaptureMode::micAndSystem);
}

void NewRecordingView::refreshLibrary() {
  // No summary text means no library section at all. Unknown hotword support is passed as false,
  // so the text does not promise it.
  const std::optional<QString> summary =
      AppModel::hotwordSummaryText(m_vocabularyCount, selectedConfigSupportsHotwords().value_or(false));
  m_librarySection->setVisible(summary.has_value());
  m_librarySwitch->setChecked(m_useLibrary);
  m_librarySummary->setText(summary.value_or(QString()));
}

// Exactly one of the explanation and the missing-service row is shown. refreshPhase() follows
// because the switch's enabled state depends on the services too.
void NewRecordingView::refreshOutline() {
  const bool hasLLM = !m_model.llmConfigs().isEmpty();
  m_outlineSwitch->setChecked(outlineShownOn());
  m_outlineExplanation->setVisible(hasLLM);
  m_noLLMRow->setVisible(!hasLLM);
  refreshPhase();
}

void NewRecordingView::refreshPhase() {
  const RecordingPhase& phase = m_model.session().phase();
  const bool starting = phase.kind == RecordingPhase::Kind::starting;
  // A focused control that the start disables would hand the keyboard on to the next one
  // that takes it, the sidebar's search field: the form holds it meanwhile, and the page
  // that follows takes it over.
  if (const QWidget* focused = QApplication::focusWidget(); starting && focused && isAncestorOf(focused))
    setFocus(Qt::OtherFocusReason);
  // During the start these controls are locked, since mode, library and outline have already been
  // handed to the session and a change would no longer reach it.
  m_micOnlyButton->setEnabled(!starting);
  m_micAndSystemButton->setEnabled(!starting);
  m_librarySwitch->setEnabled(!starting);
  m_outlineSwitch->setEnabled(!starting && !m_model.llmConfigs().isEmpty());
  // startRecording() does nothing without a service, so the button is not offered then.
  m_startButton->setEnabled(!starting && m_configID.has_value());
  m_startingIndicator->setVisible(starting);
  // A failure without a message shows no line rather than an empty one.
  const bool failed = phase.kind == RecordingPhase::Kind::failed && !phase.message.isEmpty();
  m_failure->setText(failed ? phase.message : QString());
  m_failure->setVisible(failed);
}

// ---- Monitoring and start ----

void NewRecordingView::monitor() {
  // No microphone before a privacy consent.
  if (!OnboardingGate::hasConsent(QSettings()))
    return;
  // A run under way picks the newest mode up when its start returns.
  if (m_monitoring)
    return;
  // Set before the call, because the coroutine runs at once up to its first suspension; a
  // monitor() call raised in that stretch finds the flag and returns.
  m_monitoring = true;
  (void)runMonitoring(QPointer<NewRecordingView>(this), QPointer<RecordingSession>(&m_model.session()));
}

// Takes guarded pointers and does not use `this`, since the form and the session may each be
// destroyed while a start is awaited. Both are therefore checked again after the wait, the session
// first, because the branch for a vanished form still uses it.
QCoro::Task<void> NewRecordingView::runMonitoring(QPointer<NewRecordingView> form,
                                                  QPointer<RecordingSession> session) {
  // Repeats while the mode changes during a start. If micOnly is starting and the user picks
  // micAndSystem, setMode() calls monitor(), which returns because a run is under way; this loop
  // then sees the difference and starts again with micAndSystem. A failed start, or a recording
  // that took over, ends the loop without another try.
  for (;;) {
    const CaptureMode mode = form->m_mode;
    co_await session->startMonitoring(mode);
    if (!session)
      co_return;
    if (!form) {
      // The form went away while the capture started: the capture is not wanted.
      if (session->phase().kind == RecordingPhase::Kind::monitoring)
        (void)co_await session->stopRecording();
      co_return;
    }
    // The mode changed while the capture started: monitor the new one.
    if (form->m_mode == mode || session->phase().kind != RecordingPhase::Kind::monitoring) {
      // Cleared on this exit alone: the other two leave because the session or the form is gone.
      // Left set, it would make later monitor() calls return without doing anything.
      form->m_monitoring = false;
      co_return;
    }
  }
}

// Checks the service before anything is saved or started, then stores the preferences, then
// starts. It can be reached from the button and from the Return shortcuts.
void NewRecordingView::startRecording() {
  if (!m_configID)
    return;
  const QString configID = *m_configID;
  // The capabilities are asked for up front because the session needs them as an argument. If the
  // service cannot be resolved, the form shows the reason and stays as it was.
  ProviderCapabilities capabilities;
  try {
    capabilities = m_model.environment().engine->resolver().resolveTranscriber(configID)->capabilities();
  } catch (const std::exception& error) {
    setMessage(describeError(error));
    return;
  }
  // Removes the error of an earlier try, which no longer applies once the service has been
  // resolved.
  setMessage(std::nullopt);
  QSettings defaults;
  defaults.setValue(SettingsKeys::lastProjectID(), m_projectID);
  // With an empty vocabulary the saved preference is left alone, so a recording made then does not
  // overwrite an earlier choice.
  if (m_vocabularyCount > 0)
    defaults.setValue(SettingsKeys::useLibrary(), m_useLibrary);
  const CaptureMode mode = m_mode;
  // The shown state, not the bare wish: without a language-model service this is false even when
  // m_outlineEnabled is true.
  const bool outline = outlineShownOn();
  const QString projectID = m_projectID;
  // The switch counts only when there are entries: with 0 entries and the switch off this is true,
  // with 12 entries and the switch off it is false.
  const bool useLibrary = m_vocabularyCount == 0 || m_useLibrary;
  // Runs on without the form, which the live view replaces once the recording runs.
  (void)m_model.session().startRecording(mode, configID, capabilities, outline, projectID, useLibrary);
}

} // namespace tov
