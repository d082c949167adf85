#pragma once

#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovStore/Records/PromptTemplateRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace tov {

class AppModel;
class PromptTemplateDraft;
class PromptTemplateEditor;
class SegmentedPicker;

// The "提示词" tab of the settings: the output language, and for the notes or the outline
// writer a list of the user's templates below the built-in entry, with the built-in
// requirement or the selected template's editor beside it. Holds a copy of the purpose's
// templates (read again after every change) and the draft of the template shown; stores
// through the model. Main thread; every store call is synchronous.
class PromptSettingsPane : public QWidget {
  Q_OBJECT
public:
  static constexpr int paneWidth = 760;
  static constexpr int paneHeight = 556;

  // An entry of the list.
  struct Selection {
    enum class Kind { builtin, storedTemplate, newTemplate };
    Kind kind = Kind::builtin;
    QString templateID;  // of a stored template

    [[nodiscard]] static Selection builtin() { return {}; }
    [[nodiscard]] static Selection stored(QString id) { return {Kind::storedTemplate, std::move(id)}; }
    [[nodiscard]] static Selection newTemplate() { return {Kind::newTemplate, {}}; }
    friend bool operator==(const Selection&, const Selection&) = default;
  };

  explicit PromptSettingsPane(AppModel& model, QWidget* parent = nullptr);
  ~PromptSettingsPane() override;

  // The language built-in text is shown and inserted in: a fixed choice as it is; for
  // "跟随会议" Simplified Chinese when the preferred languages favour it, else English.
  [[nodiscard]] static ResolvedOutputLanguage previewLanguage(OutputLanguage language,
                                                              const QStringList& preferredLanguages);

  // What the user does, for tests as for the controls.
  void setKind(PromptKind kind);
  void setOutputLanguage(OutputLanguage language);
  // As choosing a row (none: the list's selection cleared).
  void select(std::optional<Selection> selection);
  void startNewTemplate();

  [[nodiscard]] PromptKind kind() const { return m_kind; }
  [[nodiscard]] OutputLanguage outputLanguage() const { return m_outputLanguage; }
  [[nodiscard]] const QList<PromptTemplateRecord>& templates() const { return m_templates; }
  [[nodiscard]] const std::optional<Selection>& selection() const { return m_selection; }
  [[nodiscard]] PromptTemplateDraft* draft() const { return m_draft.get(); }
  [[nodiscard]] PromptTemplateEditor* editor() const { return m_editor; }
  [[nodiscard]] QListWidget* list() const { return m_list; }
  [[nodiscard]] QComboBox* languagePicker() const { return m_languagePicker; }
  [[nodiscard]] SegmentedPicker* kindPicker() const { return m_kindPicker; }
  [[nodiscard]] QLabel* builtInText() const { return m_builtInText; }
  [[nodiscard]] QPushButton* builtInDefaultButton() const { return m_builtInDefault; }
  [[nodiscard]] QLabel* builtInInUseLabel() const { return m_builtInInUse; }
  // The detail shown: the built-in view, the editor or the "选择或新建一个模板" placeholder.
  [[nodiscard]] QWidget* currentDetail() const;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void reload();
  void loadSelection();
  void saveDraft();
  void setDraft(std::unique_ptr<PromptTemplateDraft> draft);
  void confirmDelete();
  void refreshList();
  void refreshDetail();
  void dropEditor();
  [[nodiscard]] ResolvedOutputLanguage previewLanguage() const;
  [[nodiscard]] bool builtInIsDefault() const;
  [[nodiscard]] bool draftIsDefault() const;

  AppModel& m_model;
  PromptKind m_kind = PromptKind::notes;
  OutputLanguage m_outputLanguage = OutputLanguage::automatic;
  QList<PromptTemplateRecord> m_templates;
  std::optional<Selection> m_selection = Selection::builtin();
  std::unique_ptr<PromptTemplateDraft> m_draft;

  QComboBox* m_languagePicker;
  SegmentedPicker* m_kindPicker;
  QListWidget* m_list;
  QToolButton* m_add;
  QStackedWidget* m_detail;
  QWidget* m_builtInView;
  QLabel* m_builtInText;
  QPushButton* m_builtInDefault;
  QLabel* m_builtInInUse;
  QScrollArea* m_editorPage;
  PromptTemplateEditor* m_editor = nullptr;
  QWidget* m_unavailable;
};

} // namespace tov
