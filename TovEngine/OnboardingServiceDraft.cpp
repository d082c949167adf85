/*
 * Holds the state of one onboarding service form and turns it into a configuration draft for
 * testing or saving. The selection keeps only ids, which are looked up in the registry whenever
 * the preset is needed; the draft is built afresh from that preset, the typed key and the stored
 * configurations. Testing and saving both start from this draft, but only saving records an id,
 * and later drafts carry that id until the selection changes.
 */
#include "TovEngine/OnboardingServiceDraft.h"

#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/ProviderConfigActions.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/ProviderConfigRecord.h"

#include <QPointer>

#include <algorithm>

namespace tov {

OnboardingServiceDraft::OnboardingServiceDraft(const EngineEnvironment& environment,
                                               ProviderKind kind,
                                               const QList<ProviderDescriptor>& descriptors,
                                               bool makesDefault, std::function<void()> onSaved,
                                               QObject* parent)
    : QObject(parent), m_environment(environment), m_kind(kind), m_makesDefault(makesDefault),
      m_onSaved(std::move(onSaved)) {
  for (const ProviderDescriptor& descriptor : descriptors)
    for (const ProviderPreset& preset : descriptor.presets)
      m_options.append({descriptor.id, preset.id, preset.displayName});
  // Without presets the selection stays empty, so selectedPreset() and everything built on it give
  // none.
  if (!m_options.isEmpty())
    m_selection = m_options.first();
}

OnboardingServiceDraft::~OnboardingServiceDraft() = default;

void OnboardingServiceDraft::setSelection(const std::optional<Option>& selection) {
  if (selection == m_selection)
    return;
  // The new selection is in place before the dependent values are cleared, so a slot run by
  // savedIDChanged or feedbackChanged already reads it, ahead of selectionChanged.
  m_selection = selection;
  setSavedID(std::nullopt);
  setFeedback(std::nullopt);
  Q_EMIT selectionChanged();
}

void OnboardingServiceDraft::setApiKey(const QString& apiKey) {
  if (apiKey == m_apiKey)
    return;
  // The saved id stays, so saving again after correcting the key passes the same id instead of
  // none.
  m_apiKey = apiKey;
  Q_EMIT apiKeyChanged();
}

void OnboardingServiceDraft::setFeedback(const std::optional<QString>& feedback) {
  if (feedback == m_feedback)
    return;
  m_feedback = feedback;
  Q_EMIT feedbackChanged();
}

void OnboardingServiceDraft::setBusy(bool busy) {
  if (busy == m_isBusy)
    return;
  m_isBusy = busy;
  Q_EMIT isBusyChanged();
}

void OnboardingServiceDraft::setSavedID(const std::optional<QString>& savedID) {
  if (savedID == m_savedID)
    return;
  m_savedID = savedID;
  Q_EMIT savedIDChanged();
}

bool OnboardingServiceDraft::hasAPIKey() const {
  return !text::trimmed(m_apiKey).isEmpty();
}

// Stricter than save(): a blank key makes this false, while save() returns true for it because the
// step may be skipped.
bool OnboardingServiceDraft::canSave() const {
  return hasAPIKey() && selectedPreset() && !m_isBusy;
}

std::optional<OnboardingServiceDraft::SelectedPreset> OnboardingServiceDraft::selectedPreset() const {
  if (!m_selection)
    return std::nullopt;
  std::optional<ProviderDescriptor> descriptor = m_environment.registry().descriptor(m_selection->descriptorID);
  if (!descriptor)
    return std::nullopt;
  const auto preset = std::find_if(descriptor->presets.cbegin(), descriptor->presets.cend(),
                                   [&](const ProviderPreset& p) { return p.id == m_selection->presetID; });
  if (preset == descriptor->presets.cend())
    return std::nullopt;
  // Copied before the descriptor is moved from, because the iterator points into the descriptor's
  // own preset list.
  ProviderPreset chosen = *preset;
  return SelectedPreset{std::move(*descriptor), std::move(chosen)};
}

std::optional<ProviderSetupGuide> OnboardingServiceDraft::setupGuide() const {
  const std::optional<SelectedPreset> selected = selectedPreset();
  return selected ? selected->preset.setupGuide : std::nullopt;
}

std::optional<ConfigDraft> OnboardingServiceDraft::configDraft() const {
  const std::optional<SelectedPreset> selected = selectedPreset();
  if (!selected)
    return std::nullopt;
  const QList<ConfigField>& fields = selected->descriptor.fields;
  const auto secret = std::find_if(fields.cbegin(), fields.cend(), [](const ConfigField& f) { return f.isSecret(); });
  if (secret == fields.cend())
    return std::nullopt;
  QMap<QString, QString> values = ConfigDraft::defaultValues(selected->descriptor, &selected->preset);
  // Inserting after the defaults lets the typed key replace any default value under the same field
  // key.
  values.insert(secret->key, text::trimmed(m_apiKey));

  // Both flags start false, so a failed read leaves the decision to m_makesDefault alone and still
  // yields a draft.
  bool isFirstOfKind = false;
  bool isCurrentDefault = false;
  try {
    const QList<ProviderConfigRecord> stored = m_environment.database()->fetchProviderConfigsOfKind(m_kind);
    isFirstOfKind = stored.isEmpty();
    // Keeps the flag when saving again. With m_makesDefault false and nothing stored, the first
    // draft asks to be the default as first of its kind; the next finds one record, so
    // isFirstOfKind is false, and only this match on the saved id keeps makeDefault true.
    isCurrentDefault = m_savedID && std::any_of(stored.cbegin(), stored.cend(), [&](const ProviderConfigRecord& c) {
                         return c.id == *m_savedID && c.isDefault;
                       });
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "onboarding: configurations unreadable:" << describeError(error);
  }
  return ConfigDraft{.id = m_savedID,
                     .descriptorID = selected->descriptor.id,
                     .presetID = selected->preset.id,
                     .displayName = selected->preset.displayName,
                     .values = std::move(values),
                     .makeDefault = m_makesDefault || isFirstOfKind || isCurrentDefault};
}

QCoro::Task<void> OnboardingServiceDraft::testConnection() {
  if (!hasAPIKey() || m_isBusy)
    co_return;
  const std::optional<SelectedPreset> selected = selectedPreset();
  const std::optional<ConfigDraft> draft = configDraft();
  if (!selected || !draft)
    co_return;
  // Set before the first suspension, so a second call made while the service is asked returns at
  // the guard above.
  setBusy(true);
  // The view may close while the service is asked; then nobody wants the line.
  const QPointer<OnboardingServiceDraft> self(this);
  // The descriptor and the values belong to locals in the coroutine frame, which stay alive across
  // the co_await even if the draft is destroyed.
  QCoro::Task<QString> test =
      ProviderConfigActions::testConnection(m_environment, selected->descriptor, draft->values);
  const QString line = co_await std::move(test);
  if (!self)
    co_return;
  // The line is published before busy ends, so a slot on isBusyChanged already finds the result.
  setFeedback(line);
  setBusy(false);
}

bool OnboardingServiceDraft::save() {
  if (!hasAPIKey())
    return true;
  const std::optional<SelectedPreset> selected = selectedPreset();
  const std::optional<ConfigDraft> draft = configDraft();
  if (!selected || !draft)
    return false;
  const std::variant<QString, ProviderConfigFailure> result =
      ProviderConfigActions::save(m_environment, selected->descriptor, *draft);
  // A failure leaves the saved id as it was, so a retry still refers to the configuration saved
  // earlier, if there is one.
  if (const auto* failure = std::get_if<ProviderConfigFailure>(&result)) {
    setFeedback(failure->text);
    return false;
  }
  // The id and the line are set before the callback, so m_onSaved sees the finished state. Saving
  // again under an unchanged id emits no savedIDChanged, but the callback still runs.
  setSavedID(std::get<QString>(result));
  setFeedback(localized("✅ 已保存"));
  // Calling an empty std::function would throw, so a draft made without a callback skips it.
  if (m_onSaved)
    m_onSaved();
  return true;
}

} // namespace tov
