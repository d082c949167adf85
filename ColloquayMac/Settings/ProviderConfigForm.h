#pragma once

#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/ConfigDraft.h"

#include <QHash>
#include <QString>
#include <QWidget>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tov {

class AppModel;
class LocalModelStatusView;

// Edits one service configuration and saves, tests or deletes it: the name, the site of a
// preset that has several, one row per field of the service (secret fields hidden as typed),
// the preset's note, the on-device model's status, the default switch, and the result line
// of the last action. Every edit goes straight into the draft its pane holds; the form's own
// state is only the result line and whether a test runs. Nothing is validated here: the
// configuration actions refuse a save with required fields blank. Main thread.
class ProviderConfigForm : public QWidget {
  Q_OBJECT
public:
  // The pane's draft: read gives its current state, write replaces it.
  struct DraftBinding {
    std::function<ConfigDraft()> read;
    std::function<void(ConfigDraft)> write;
  };

  // `onSaved` gets the saved configuration's id after every successful save, `onDeleted`
  // runs after a successful deletion; either may replace this form (deleting it later).
  ProviderConfigForm(AppModel& model, DraftBinding draft, ProviderDescriptor descriptor,
                     std::function<void(const QString& configID)> onSaved,
                     std::function<void()> onDeleted, QWidget* parent = nullptr);
  ~ProviderConfigForm() override;

  [[nodiscard]] const ProviderDescriptor& descriptor() const { return m_descriptor; }
  [[nodiscard]] const std::optional<QString>& feedback() const { return m_feedback; }
  [[nodiscard]] bool isTesting() const { return m_testing; }

  // Blocks for the store's write; the result goes to the feedback line.
  void save();
  // Deletes the draft's stored configuration; blocks for the store's write.
  void remove();
  // Tests the values as they stand now, saved or not; resumes on the main thread. A test
  // asked for while one runs does nothing. Safe to drop: a form gone meanwhile is left alone.
  QCoro::Task<void> test();

  [[nodiscard]] QLineEdit* nameField() const { return m_name; }
  // The control of a field (QLineEdit or QComboBox) and its title; none for an unknown key.
  [[nodiscard]] QWidget* fieldControl(const QString& key) const { return m_controls.value(key); }
  [[nodiscard]] QLabel* fieldTitle(const QString& key) const { return m_titles.value(key); }
  // None for a preset without sites.
  [[nodiscard]] QComboBox* sitePicker() const { return m_sites; }
  [[nodiscard]] QLabel* presetNote() const { return m_note; }
  // None but for the on-device service.
  [[nodiscard]] LocalModelStatusView* modelStatus() const { return m_modelStatus; }
  // None when the catalog offers no language model.
  [[nodiscard]] QCheckBox* defaultSwitch() const { return m_default; }
  [[nodiscard]] QPushButton* saveButton() const { return m_save; }
  // None for the on-device service.
  [[nodiscard]] QPushButton* testButton() const { return m_test; }
  // None for a configuration not yet saved, and when the catalog offers no language model.
  [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }
  [[nodiscard]] QLabel* feedbackLabel() const { return m_feedbackLabel; }

Q_SIGNALS:
  void feedbackChanged();
  void testingChanged();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void addField(QFormLayout& form, const ConfigField& field);
  [[nodiscard]] QString value(const QString& key) const;
  void setValue(const QString& key, const QString& text);
  void edit(const std::function<void(ConfigDraft&)>& change);
  void showSites();
  void showTesting();
  void setFeedback(std::optional<QString> feedback);
  [[nodiscard]] bool isOnDevice() const;

  AppModel& m_model;
  DraftBinding m_draft;
  ProviderDescriptor m_descriptor;
  std::function<void(const QString&)> m_onSaved;
  std::function<void()> m_onDeleted;
  std::optional<QString> m_feedback;
  bool m_testing = false;

  QLineEdit* m_name = nullptr;
  QComboBox* m_sites = nullptr;
  QHash<QString, QWidget*> m_controls;
  QHash<QString, QLabel*> m_titles;
  QLabel* m_note = nullptr;
  LocalModelStatusView* m_modelStatus = nullptr;
  QCheckBox* m_default = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_test = nullptr;
  QPushButton* m_delete = nullptr;
  QLabel* m_feedbackLabel = nullptr;
};

} // namespace tov
