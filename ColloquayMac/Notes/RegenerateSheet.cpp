/*
 * Asks how a meeting's notes should be generated again and hands the choices to the application
 * model. The constructor builds the controls, then loadChoices preselects the default service, the
 * stored output language and the default template. Generation needs a service, so the button
 * follows the service picker, while every other choice has a fallback. The getters read the
 * controls directly, so the widgets themselves hold the state.
 */
#include "ColloquayMac/Notes/RegenerateSheet.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/NamePicker.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "ColloquayMac/AppLog.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

namespace {

// The enumeration's case stored in a combo box item, by its position among the stored cases.
template <typename Enum>
void addCases(QComboBox& box) {
  for (const auto& stored : StoredCases<Enum>::cases)
    box.addItem(label(stored.value), static_cast<int>(stored.value));
}

// Needs a selected item: without one the data is invalid and toInt gives 0, whatever case that is.
template <typename Enum>
Enum caseOf(const QComboBox& box) {
  return static_cast<Enum>(box.currentData().toInt());
}

template <typename Enum>
void selectCase(QComboBox& box, Enum value) {
  // The lookup compares the same int that addCases stored; a value without an item gives -1, which
  // clears the selection.
  box.setCurrentIndex(box.findData(static_cast<int>(value)));
}

} // namespace

// The form and detail passed in are only starting selections. The model is kept by reference and
// must outlive the sheet.
RegenerateSheet::RegenerateSheet(AppModel& model, QString meetingID, NoteForm form,
                                 DetailLevel detail, QWidget* parent)
    : QDialog(parent), m_model(model), m_meetingID(std::move(meetingID)) {
  setObjectName(QStringLiteral("regenerateSheet"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(tr("重新生成纪要"));
  setFixedWidth(420);

  m_form = new QComboBox(this);
  m_form->setObjectName(QStringLiteral("regenerateForm"));
  addCases<NoteForm>(*m_form);
  selectCase(*m_form, form);

  QStringList detailTitles;
  for (const auto& stored : StoredCases<DetailLevel>::cases)
    detailTitles.append(label(stored.value));
  m_detail = new SegmentedPicker(detailTitles, this);
  m_detail->setObjectName(QStringLiteral("regenerateDetail"));
  // Segment positions equal positions in the stored cases, which detail() relies on to turn an
  // index back into a value. Reordering one without the other would return the wrong level.
  for (int index = 0; index < static_cast<int>(StoredCases<DetailLevel>::cases.size()); ++index) {
    const auto& stored = StoredCases<DetailLevel>::cases.at(static_cast<std::size_t>(index));
    m_detail->segment(index)->setObjectName(
        QStringLiteral("regenerateDetail-%1").arg(stored.text.toString()));
    if (stored.value == detail)
      m_detail->setCurrentIndex(index);
  }

  m_config = new NamePicker(this);
  m_config->setObjectName(QStringLiteral("regenerateConfig"));
  for (const ProviderConfigRecord& config : m_model.llmConfigs())
    m_config->addItem(config.displayName, config.id);
  // No option stands for none: nothing is selected until a service is.
  m_config->setCurrentIndex(-1);

  m_template = new NamePicker(this);
  m_template->setObjectName(QStringLiteral("regenerateTemplate"));
  // This entry stays at index 0 and carries no data; templateID() reads that position as no
  // template.
  m_template->addItem(tr("默认（内置）"));

  m_language = new QComboBox(this);
  m_language->setObjectName(QStringLiteral("regenerateLanguage"));
  addCases<OutputLanguage>(*m_language);

  auto* rows = new QFormLayout;
  rows->addRow(tr("形态"), m_form);
  rows->addRow(tr("详略"), m_detail);
  rows->addRow(tr("大模型服务"), m_config);
  rows->addRow(tr("提示词模板"), m_template);
  rows->addRow(tr("输出语言"), m_language);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(tr("取消"), this);
  cancel->setObjectName(QStringLiteral("regenerateCancel"));
  // Push buttons in a dialog are auto-default, so a focused cancel button would otherwise take the
  // Enter key from the generate button.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  m_generate = new QPushButton(tr("生成"), this);
  m_generate->setObjectName(QStringLiteral("regenerateGenerate"));
  m_generate->setDefault(true);
  makeProminent(m_generate);
  connect(m_generate, &QPushButton::clicked, this, &RegenerateSheet::generate);
  buttons->addWidget(m_generate);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rows);
  layout->addLayout(buttons);

  // Connected before loadChoices so that preselecting a service enables the button. The explicit
  // update afterwards covers the case where the index stays at -1 and no signal is sent.
  connect(m_config, &QComboBox::currentIndexChanged, this, &RegenerateSheet::updateGenerate);
  loadChoices();
  updateGenerate();
}

RegenerateSheet::~RegenerateSheet() = default;

// Runs once the pickers exist and hold their fixed entries. A default service id that is not among
// the listed services gives -1, so nothing is selected and the button stays disabled.
void RegenerateSheet::loadChoices() {
  if (const std::optional<QString> config = m_model.defaultLLMConfigID())
    m_config->setCurrentIndex(m_config->findData(*config));

  const AppDatabase& database = *m_model.environment().engine->database();
  // A failed read is logged and leaves this value in place, so the sheet still opens with a
  // language selected.
  OutputLanguage language = OutputLanguage::automatic;
  try {
    language = database.outputLanguage();
  } catch (const std::exception& error) {
    qCWarning(appLog) << "reading the output language failed:" << error.what();
  }
  selectCase(*m_language, language);

  try {
    m_templates = database.fetchPromptTemplates(PromptKind::notes);
  } catch (const std::exception& error) {
    qCWarning(appLog) << "reading the notes templates failed:" << error.what();
    // After a failed read the loop below adds nothing, leaving just the built-in entry to choose.
    m_templates.clear();
  }
  // Zero means both the built-in entry and that no default has been found yet, so the first stored
  // default wins. With templates A, B and C where B is the default, adding B brings the count to 3
  // and selects index 2.
  int selected = 0;
  for (const PromptTemplateRecord& stored : m_templates) {
    m_template->addItem(stored.name, stored.id);
    if (stored.isDefault && selected == 0)
      selected = m_template->count() - 1;
  }
  m_template->setCurrentIndex(selected);
}

void RegenerateSheet::updateGenerate() { m_generate->setEnabled(configID().has_value()); }

NoteForm RegenerateSheet::form() const { return caseOf<NoteForm>(*m_form); }

DetailLevel RegenerateSheet::detail() const {
  return StoredCases<DetailLevel>::cases.at(static_cast<std::size_t>(m_detail->currentIndex())).value;
}

// Having no value is what keeps the generate button disabled.
std::optional<QString> RegenerateSheet::configID() const {
  if (m_config->currentIndex() < 0)
    return std::nullopt;
  return m_config->currentData().toString();
}

std::optional<QString> RegenerateSheet::templateID() const {
  // Covers index 0, the built-in entry, as well as -1 for no selection.
  if (m_template->currentIndex() <= 0)
    return std::nullopt;
  return m_template->currentData().toString();
}

OutputLanguage RegenerateSheet::outputLanguage() const { return caseOf<OutputLanguage>(*m_language); }

void RegenerateSheet::generate() {
  const std::optional<QString> config = configID();
  // Guards the dereference below even though the button is disabled without a service; the sheet
  // then stays open.
  if (!config)
    return;
  m_model.regenerateNotes(m_meetingID, form(), detail(), *config, templateID(), outputLanguage());
  // Closes the sheet once the request is handed over; the outcome is not shown here but reaches
  // the notes panel through the model.
  accept();
}

} // namespace tov
