#pragma once

#include "TovEngine/ConfigDraft.h"

#include <QString>
#include <QWidget>

#include <optional>

class QListWidget;
class QMenu;
class QMessageBox;
class QToolButton;
class QVBoxLayout;

namespace tov {

class AppModel;
class ProviderConfigForm;
struct ProviderDescriptor;
struct ProviderPreset;

// The services tab: the stored speech and language-model configurations in two sections of
// a list (the model's, never a copy), a bar to add one from the catalog or remove the
// selected one, and beside it the form of the selected or new configuration. Only the
// configuration in the form is held here, as a draft; choosing another row or another
// add-menu item drops unsaved edits without asking. Main thread; the store's reads and
// writes block.
class ServicesSettingsPane : public QWidget {
  Q_OBJECT
public:
  static constexpr int paneWidth = 720;
  static constexpr int paneHeight = 460;
  static constexpr int listWidth = 240;

  explicit ServicesSettingsPane(AppModel& model, QWidget* parent = nullptr);
  ~ServicesSettingsPane() override;

  [[nodiscard]] const std::optional<QString>& selectedID() const { return m_selectedID; }
  // Selects a configuration as a click on its row does (none: no selection).
  void setSelectedID(const std::optional<QString>& configID);
  [[nodiscard]] const std::optional<ConfigDraft>& draft() const { return m_draft; }
  [[nodiscard]] const std::optional<QString>& loadError() const { return m_loadError; }
  [[nodiscard]] const std::optional<QString>& removeError() const { return m_removeError; }

  // Starts an unsaved configuration of `descriptor` from `preset` (none: its own defaults),
  // default when no configuration of its kind exists.
  void beginDraft(const ProviderDescriptor& descriptor, const ProviderPreset* preset);
  // Removes the selected configuration at once; a failure opens the alert "出错了".
  void removeSelected();

  [[nodiscard]] QListWidget* list() const { return m_list; }
  // None when the catalog offers no language model.
  [[nodiscard]] QToolButton* addButton() const { return m_add; }
  [[nodiscard]] QToolButton* removeButton() const { return m_remove; }
  // The form shown in the detail; none while the detail shows a message.
  [[nodiscard]] ProviderConfigForm* form() const { return m_form; }
  // The detail's message view: the prompt to choose or add, or the load failure.
  [[nodiscard]] QWidget* detailMessage() const { return m_message; }
  [[nodiscard]] QMessageBox* errorAlert() const { return m_alert; }

  // The add menu's items for the catalog as it is now: a heading per kind, then per available
  // service its presets and, but for the on-device service, a custom item.
  void fillAddMenu(QMenu& menu);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void prepareSelection();
  void loadSelection();
  void showList();
  void showSelectionInList();
  void showDetail();
  [[nodiscard]] QWidget* makeMessage(bool loadFailed);
  void showRemoveError();

  AppModel& m_model;
  std::optional<QString> m_selectedID;
  std::optional<ConfigDraft> m_draft;
  std::optional<QString> m_loadError;
  std::optional<QString> m_removeError;
  // What the detail shows now: "form:<id>", "form:new:<n>" (n counts new drafts), "error",
  // "empty"; the detail is rebuilt only when it changes.
  QString m_detailIdentity;
  int m_newDrafts = 0;

  QListWidget* m_list;
  QToolButton* m_add = nullptr;
  QToolButton* m_remove = nullptr;
  QVBoxLayout* m_detail;
  ProviderConfigForm* m_form = nullptr;
  QWidget* m_message = nullptr;
  QMessageBox* m_alert = nullptr;
};

} // namespace tov
