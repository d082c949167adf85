#pragma once

#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/ConfigDraft.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tov {

class EngineEnvironment;

// The form of one service step of the first-run onboarding: the user picks a ready-made
// service, pastes a key, may test it, and saving stores a configuration through the
// configuration actions. Each property notifies only when its value changes.
//
// Main thread only; the environment must outlive the draft. Nothing throws: every outcome
// reaches the user as `feedback`.
class OnboardingServiceDraft : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::optional<tov::OnboardingServiceDraft::Option> selection READ selection WRITE
                 setSelection NOTIFY selectionChanged)
  Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
  Q_PROPERTY(std::optional<QString> feedback READ feedback NOTIFY feedbackChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
  Q_PROPERTY(std::optional<QString> savedID READ savedID NOTIFY savedIDChanged)

public:
  // One choosable service: a preset of a descriptor.
  struct Option {
    QString descriptorID;
    QString presetID;
    QString name;  // the preset's display name

    // What a list tells options apart by: "<descriptorID>|<presetID>".
    [[nodiscard]] QString identity() const { return descriptorID + u'|' + presetID; }

    friend bool operator==(const Option&, const Option&) = default;
    friend size_t qHash(const Option& option, size_t seed = 0) {
      return qHashMulti(seed, option.descriptorID, option.presetID, option.name);
    }
  };

  struct SelectedPreset {
    ProviderDescriptor descriptor;
    ProviderPreset preset;
  };

  // Every preset of every descriptor, in the given order, is an option; the first is
  // selected. With `makesDefault` each saved configuration becomes its kind's default;
  // `onSaved` is called after every successful save.
  OnboardingServiceDraft(const EngineEnvironment& environment, ProviderKind kind,
                         const QList<ProviderDescriptor>& descriptors, bool makesDefault,
                         std::function<void()> onSaved, QObject* parent = nullptr);
  ~OnboardingServiceDraft() override;

  [[nodiscard]] ProviderKind kind() const { return m_kind; }
  [[nodiscard]] const QList<Option>& options() const { return m_options; }
  [[nodiscard]] bool makesDefault() const { return m_makesDefault; }

  [[nodiscard]] const std::optional<Option>& selection() const { return m_selection; }
  // Another selection forgets the saved configuration and the result line, so a later save
  // creates a new configuration; the key stays.
  void setSelection(const std::optional<Option>& selection);
  [[nodiscard]] const QString& apiKey() const { return m_apiKey; }
  void setApiKey(const QString& apiKey);
  [[nodiscard]] const std::optional<QString>& feedback() const { return m_feedback; }
  [[nodiscard]] bool isBusy() const { return m_isBusy; }
  [[nodiscard]] const std::optional<QString>& savedID() const { return m_savedID; }

  // The key holds more than white space and line breaks.
  [[nodiscard]] bool hasAPIKey() const;
  [[nodiscard]] bool canSave() const;
  // None when nothing is selected or the catalog no longer has the selection.
  [[nodiscard]] std::optional<SelectedPreset> selectedPreset() const;
  [[nodiscard]] std::optional<ProviderSetupGuide> setupGuide() const;
  // What a save stores: the preset's values with the trimmed key in the descriptor's first
  // secret field; none without a selected preset or a secret field. Reads the stored
  // configurations of the kind to decide the default flag (a failed read counts as neither
  // first of its kind nor default).
  [[nodiscard]] std::optional<ConfigDraft> configDraft() const;

  // Tests the service with the typed key; ignored without a key, a preset or while a test
  // runs. isBusy holds meanwhile; the line goes to feedback. Nothing is stored.
  QCoro::Task<void> testConnection();
  // True when the step may go on: at once without a key (nothing is stored), else after a
  // successful save. False when the preset is gone (feedback unchanged) or the save failed
  // (its line in feedback).
  [[nodiscard]] bool save();

Q_SIGNALS:
  void selectionChanged();
  void apiKeyChanged();
  void feedbackChanged();
  void isBusyChanged();
  void savedIDChanged();

private:
  void setFeedback(const std::optional<QString>& feedback);
  void setBusy(bool busy);
  void setSavedID(const std::optional<QString>& savedID);

  const EngineEnvironment& m_environment;
  const ProviderKind m_kind;
  const bool m_makesDefault;
  const std::function<void()> m_onSaved;
  QList<Option> m_options;
  std::optional<Option> m_selection;
  QString m_apiKey;
  std::optional<QString> m_feedback;
  bool m_isBusy = false;
  std::optional<QString> m_savedID;
};

} // namespace tov
