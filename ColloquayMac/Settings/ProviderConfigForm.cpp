/*
 * Builds a settings form from a provider's descriptor, one row for each of its fields, and edits a
 * configuration draft that lives behind a read and write binding. Each user change is written to
 * the draft at once, and saving, deleting and testing read the draft, not the widgets. Saving and
 * deleting go through the engine, refresh the model's configurations and then call the owner back.
 * The connection test is a coroutine that may outlive the form.
 */
#include "ColloquayMac/Settings/ProviderConfigForm.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Settings/LocalModelStatusView.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionSetup.h"
#include "TovEngine/ProviderConfigActions.h"
#include "TovProviders/Catalog/KimiPresets.h"
#include "TovProviders/Catalog/OpenAIChatAudioASR.h"
#include "TovProviders/Speech/ChatAudioContextMode.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tov {

namespace {

// The one key that ties the site picker to the address: choosing a site writes the value under it,
// and editing that value makes the picker match again.
QString endpointKey() { return QStringLiteral("endpoint"); }

// Tries the option as a language first, then as a context mode, and otherwise shows it as it is.
// The result is only a caption; the picker keeps the raw option as item data, and that is what the
// draft stores.
QString optionLabel(const QString& option) {
  if (const std::optional<QString> language = LocalSpeech::languageName(option))
    return *language;
  if (const std::optional<ChatAudioContextMode> mode = fromStored<ChatAudioContextMode>(option))
    return label(*mode);
  return option;
}

QLabel* makeCaption(QWidget* parent) {
  auto* caption = new QLabel(parent);
  caption->setWordWrap(true);
  caption->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  useSecondaryText(*caption);
  return caption;
}

} // namespace

ProviderConfigForm::ProviderConfigForm(AppModel& model, DraftBinding draft,
                                       ProviderDescriptor descriptor,
                                       std::function<void(const QString&)> onSaved,
                                       std::function<void()> onDeleted, QWidget* parent)
    : QWidget(parent), m_model(model), m_draft(std::move(draft)),
      m_descriptor(std::move(descriptor)), m_onSaved(std::move(onSaved)),
      m_onDeleted(std::move(onDeleted)) {
  setObjectName(QStringLiteral("providerConfigForm"));
  // Which rows and buttons exist is decided once from this reading of the draft; later handlers
  // read the draft again to get its current values.
  const ConfigDraft initial = m_draft.read();
  const bool offersLLM = m_model.offersLanguageModels();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  auto* group = new QGroupBox(this);
  auto* form = new QFormLayout(group);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setVerticalSpacing(10);
  column->addWidget(group);

  m_name = new QLineEdit(initial.displayName, group);
  m_name->setObjectName(QStringLiteral("configName"));
  form->addRow(localized("名称"), m_name);
  connect(m_name, &QLineEdit::textEdited, this,
          [this](const QString& text) { edit([&](ConfigDraft& d) { d.displayName = text; }); });

  // Presets without sites get no picker and m_sites stays null, which setValue() checks before it
  // refreshes the picker.
  if (!KimiPresets::sites(initial.presetID).isEmpty()) {
    m_sites = new QComboBox(group);
    m_sites->setObjectName(QStringLiteral("sitePicker"));
    form->addRow(KimiPresets::siteLabel(), m_sites);
    connect(m_sites, &QComboBox::activated, this, [this](int index) {
      // The id is taken before anything is written, because setValue() on the endpoint refills the
      // picker, after which the index may point to another entry or to none.
      const QString siteID = m_sites->itemData(index).toString();
      for (const ProviderSite& site : KimiPresets::sites(m_draft.read().presetID)) {
        if (site.id != siteID)
          continue;
        setValue(endpointKey(), site.endpoint);
        // setText() does not emit textEdited, so the field shows the address without writing it to
        // the draft a second time.
        if (auto* field = qobject_cast<QLineEdit*>(fieldControl(endpointKey()))) {
          field->setText(site.endpoint);
          field->setCursorPosition(0);
        }
      }
      // An entry whose id matches no site has changed nothing; this puts the picker back on the
      // entry that fits the endpoint.
      showSites();
    });
  }

  for (const ConfigField& field : m_descriptor.fields)
    addField(*form, field);

  if (const std::optional<QString> note = KimiPresets::note(initial.presetID)) {
    m_note = makeCaption(group);
    m_note->setObjectName(QStringLiteral("presetNote"));
    setPhraseWrappedText(*m_note, *note);
    form->addRow(m_note);
  }

  if (isOnDevice()) {
    const QString languageKey = QString::fromUtf16(LocalSpeech::languageKey);
    // A language entry in the draft wins even if it is empty; the default from the preferred
    // languages serves only when there is no entry at all.
    const QString language = initial.values.contains(languageKey)
                                 ? initial.values.value(languageKey)
                                 : LocalSpeech::defaultLocaleID(LocalSpeech::preferredLanguages());
    // The engine is always built in; only its model may be missing.
    m_modelStatus = new LocalModelStatusView(language, std::make_shared<SystemSpeechEngine>(), group);
    form->addRow(m_modelStatus);
  }

  if (offersLLM) {
    m_default = new QCheckBox(localized("设为默认"), group);
    m_default->setObjectName(QStringLiteral("makeDefault"));
    // Set before the signal is connected, so filling in the initial state does not write to the
    // draft.
    m_default->setChecked(initial.makeDefault);
    form->addRow(m_default);
    connect(m_default, &QCheckBox::toggled, this,
            [this](bool on) { edit([&](ConfigDraft& d) { d.makeDefault = on; }); });
  }

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  m_save = new QPushButton(localized("保存"), this);
  m_save->setObjectName(QStringLiteral("saveConfig"));
  makeProminent(m_save);
  buttons->addWidget(m_save, 0, Qt::AlignVCenter);
  connect(m_save, &QPushButton::clicked, this, &ProviderConfigForm::save);
  // An on-device provider gets no test button. m_test then stays null, which showTesting() and
  // test() both check.
  if (!isOnDevice()) {
    m_test = new QPushButton(this);
    m_test->setObjectName(QStringLiteral("testConfig"));
    buttons->addWidget(m_test, 0, Qt::AlignVCenter);
    // The task ends by itself; a form gone meanwhile is not touched.
    connect(m_test, &QPushButton::clicked, this, [this] { (void)test(); });
  }
  buttons->addStretch(1);
  // Only a configuration that already has an id can be deleted, so a new draft is shown without
  // this button.
  if (initial.id && offersLLM) {
    m_delete = makeDestructiveButton(localized("删除"), this);
    m_delete->setObjectName(QStringLiteral("deleteConfig"));
    buttons->addWidget(m_delete, 0, Qt::AlignVCenter);
    connect(m_delete, &QPushButton::clicked, this, &ProviderConfigForm::remove);
  }
  column->addLayout(buttons);

  m_feedbackLabel = plainLabel(QString(), this);
  m_feedbackLabel->setObjectName(QStringLiteral("configFeedback"));
  m_feedbackLabel->setWordWrap(true);
  m_feedbackLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_feedbackLabel->hide();
  column->addWidget(m_feedbackLabel);
  column->addStretch(1);

  // Until here the picker has no entries and the test button no caption; these calls fill them in.
  if (m_sites)
    showSites();
  showTesting();
}

ProviderConfigForm::~ProviderConfigForm() = default;

void ProviderConfigForm::keyPressEvent(QKeyEvent* event) {
  // Return saves: the form's fields and switches pass it on to here.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Enter on the number pad carries the keypad modifier, which is masked out, so it saves too.
    // Return with Shift or another modifier goes on to the base class.
    save();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ProviderConfigForm::isOnDevice() const {
  return m_descriptor.id == QString::fromUtf16(LocalSpeech::descriptorID);
}

// Makes one row for a field of the descriptor. The control starts with value() and writes its
// changes through setValue() under the field's key; its object name is "field." followed by that
// key.
void ProviderConfigForm::addField(QFormLayout& form, const ConfigField& field) {
  QWidget* parent = form.parentWidget();
  auto* title = new QLabel(field.isRequired ? localized("%@（必填）", field.label) : field.label, parent);
  title->setObjectName(QStringLiteral("fieldTitle.") + field.key);
  QWidget* control = nullptr;
  switch (field.kind) {
  case ConfigFieldKind::text:
  case ConfigFieldKind::url:
  case ConfigFieldKind::secret: {
    auto* line = new QLineEdit(value(field.key), parent);
    // Long addresses show their start.
    line->setCursorPosition(0);
    if (field.kind == ConfigFieldKind::secret)
      line->setEchoMode(QLineEdit::Password);
    connect(line, &QLineEdit::textEdited, this,
            [this, key = field.key](const QString& text) { setValue(key, text); });
    control = line;
    break;
  }
  case ConfigFieldKind::choice: {
    auto* picker = new QComboBox(parent);
    for (const QString& option : field.options)
      picker->addItem(optionLabel(option), option);
    // If the value is not among the options, findData() gives -1 and the picker shows no choice.
    // The draft keeps its value until the user picks an entry, since activated is not emitted for
    // changes made in code.
    picker->setCurrentIndex(picker->findData(value(field.key)));
    connect(picker, &QComboBox::activated, this, [this, picker, key = field.key](int index) {
      setValue(key, picker->itemData(index).toString());
    });
    control = picker;
    break;
  }
  }
  control->setObjectName(QStringLiteral("field.") + field.key);
  title->setBuddy(control);
  form.addRow(title, control);
  m_titles.insert(field.key, title);
  m_controls.insert(field.key, control);
}

// Looks in the draft first, where an entry that is present but empty still counts, then falls back
// to the resolved context mode for that one descriptor and key, and otherwise gives an empty
// string.
QString ProviderConfigForm::value(const QString& key) const {
  const ConfigDraft draft = m_draft.read();
  if (const auto stored = draft.values.constFind(key); stored != draft.values.cend())
    return *stored;
  // Shown only: the draft gets the entry when the user changes the row.
  if (m_descriptor.id == QString::fromUtf16(OpenAIChatAudioASR::descriptorID) &&
      key == u"contextMode")
    return toStored(OpenAIChatAudioASR::resolvedContextMode(draft.values));
  return {};
}

// The draft is written first because showSites() reads the endpoint back from it. Typing in the
// endpoint field therefore moves the picker to the custom entry as soon as the address fits no
// site, and back again when it does.
void ProviderConfigForm::setValue(const QString& key, const QString& text) {
  edit([&](ConfigDraft& d) { d.values.insert(key, text); });
  if (key == endpointKey() && m_sites)
    showSites();
  if (m_modelStatus && key == QString::fromUtf16(LocalSpeech::languageKey))
    m_modelStatus->setLanguage(text);
}

// Reads the whole draft, changes the copy and writes it back, so the other values are kept. The
// change must not call edit() or setValue() itself: the outer write would overwrite what the inner
// one stored.
void ProviderConfigForm::edit(const std::function<void(ConfigDraft&)>& change) {
  ConfigDraft draft = m_draft.read();
  change(draft);
  m_draft.write(std::move(draft));
}

// Rebuilds the picker from the draft; callers make sure that m_sites exists. With two sites, an
// endpoint that matches the second gives two entries with the second selected, while one that
// matches neither gives three, with the added custom entry selected.
void ProviderConfigForm::showSites() {
  const ConfigDraft draft = m_draft.read();
  const auto endpoint = draft.values.constFind(endpointKey());
  // A missing endpoint is passed as no value, distinct from an endpoint that was entered and is
  // empty.
  const std::optional<ProviderSite> matching = KimiPresets::matchingSite(
      draft.presetID,
      endpoint != draft.values.cend() ? std::optional<QString>(*endpoint) : std::nullopt);
  // Clearing and refilling changes the current index several times; blocked signals keep those
  // passing states from listeners.
  const QSignalBlocker quiet(m_sites);
  m_sites->clear();
  for (const ProviderSite& site : KimiPresets::sites(draft.presetID))
    m_sites->addItem(site.name, site.id);
  if (!matching)
    m_sites->addItem(KimiPresets::customSiteLabel(), QString());
  m_sites->setCurrentIndex(m_sites->findData(matching ? matching->id : QString()));
}

void ProviderConfigForm::showTesting() {
  if (!m_test)
    return;
  m_test->setText(m_testing ? localized("测试中…") : localized("测试连通"));
  m_test->setEnabled(!m_testing);
}

// No value clears and hides the label. The signal comes last, so listeners find both the stored
// feedback and the label up to date.
void ProviderConfigForm::setFeedback(std::optional<QString> feedback) {
  m_feedback = std::move(feedback);
  m_feedbackLabel->setText(m_feedback.value_or(QString()));
  m_feedbackLabel->setVisible(m_feedback.has_value());
  Q_EMIT feedbackChanged();
}

void ProviderConfigForm::save() {
  const EngineEnvironment& engine = *m_model.environment().engine;
  const std::variant<QString, ProviderConfigFailure> saved =
      ProviderConfigActions::save(engine, m_descriptor, m_draft.read());
  // On failure only the feedback changes: the draft keeps what the user entered, and neither the
  // model nor the owner is told.
  if (const auto* failure = std::get_if<ProviderConfigFailure>(&saved)) {
    setFeedback(failure->text);
    return;
  }
  const QString configID = std::get<QString>(saved);
  // The order matters to the owner: when it is called, the model has been refreshed and the draft
  // carries its id, which remove() and the next save() rely on. The form must still exist after
  // the callback, because the feedback is set last.
  m_model.refreshProviderConfigs();
  edit([&](ConfigDraft& d) { d.id = configID; });
  m_onSaved(configID);
  setFeedback(localized("✅ 已保存"));
}

// Works on the id in the current draft, not the one at construction, and does nothing without one.
// A failed deletion shows its reason and leaves the model, the settings and the owner untouched.
void ProviderConfigForm::remove() {
  const std::optional<QString> configID = m_draft.read().id;
  if (!configID)
    return;
  const EngineEnvironment& engine = *m_model.environment().engine;
  if (const std::optional<ProviderConfigFailure> failure =
          ProviderConfigActions::deleteConfig(engine, *configID, m_descriptor)) {
    setFeedback(failure->text);
    return;
  }
  // Recorded only once the deletion has succeeded, and only for the on-device provider.
  if (isOnDevice()) {
    QSettings defaults;
    LocalTranscriptionSetup::markDeclined(defaults);
  }
  m_model.refreshProviderConfigs();
  // Comes last: no member of the form is used after the owner has been told.
  m_onDeleted();
}

// Tests the values as they stand in the draft, saved or not. A call while a test is running, or on
// a form without a test button, ends at once, so two tests of one form never overlap.
QCoro::Task<void> ProviderConfigForm::test() {
  if (m_testing || !m_test)
    co_return;
  // The form can be destroyed while the coroutine is suspended. This weak pointer lives in the
  // coroutine's own frame, so it can still be checked on resuming, before any member is touched.
  QPointer<ProviderConfigForm> self(this);
  m_testing = true;
  showTesting();
  Q_EMIT testingChanged();
  const QString result = co_await ProviderConfigActions::testConnection(
      *m_model.environment().engine, m_descriptor, m_draft.read().values);
  if (!self)
    co_return;
  setFeedback(result);
  // The result is set before the running state ends, so whoever waits for testingChanged finds the
  // feedback already in place.
  m_testing = false;
  showTesting();
  Q_EMIT testingChanged();
}

} // namespace tov
