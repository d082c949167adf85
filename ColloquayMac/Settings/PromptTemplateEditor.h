#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tov {

class PromptTemplateDraft;
class SegmentedPicker;

// The form of one prompt template: its name, whether it adds to or replaces the built-in
// writing requirement, and its text with a live count against the limit and the reason it
// cannot be saved yet. Edits the owner's draft in place and follows its changes; stores
// nothing itself and hands save, make-default and delete to the owner. Main thread.
class PromptTemplateEditor : public QWidget {
  Q_OBJECT
public:
  struct Actions {
    std::function<void()> onSave;
    std::function<void()> onSetDefault;
    std::function<void()> onDelete;
  };

  // `draft` must outlive the editor or be replaced through setDraft before it goes.
  PromptTemplateEditor(PromptTemplateDraft& draft, bool isDefault, Actions actions,
                       QWidget* parent = nullptr);
  ~PromptTemplateEditor() override;

  // The owner rebuilt the draft of the same template (after a save).
  void setDraft(PromptTemplateDraft& draft);
  void setDefault(bool isDefault);
  // None once the draft went without a replacement.
  [[nodiscard]] PromptTemplateDraft* draft() const;

  // "n / 8000".
  [[nodiscard]] static QString counterText(std::int64_t count);

  [[nodiscard]] QLineEdit* nameField() const { return m_name; }
  [[nodiscard]] SegmentedPicker* modePicker() const { return m_mode; }
  [[nodiscard]] QPlainTextEdit* textArea() const { return m_text; }
  [[nodiscard]] QLabel* textHeader() const { return m_textHeader; }
  [[nodiscard]] QLabel* modeFooter() const { return m_modeFooter; }
  [[nodiscard]] QLabel* counter() const { return m_counter; }
  [[nodiscard]] QLabel* validationMessage() const { return m_message; }
  [[nodiscard]] QPushButton* restoreButton() const { return m_restore; }
  [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }
  [[nodiscard]] QPushButton* setDefaultButton() const { return m_setDefault; }
  [[nodiscard]] QPushButton* saveButton() const { return m_save; }

private:
  void bind();
  void refresh();
  void showText();
  void save();

  QPointer<PromptTemplateDraft> m_draft;
  bool m_isDefault;
  Actions m_actions;
  QLineEdit* m_name;
  SegmentedPicker* m_mode;
  QLabel* m_modeFooter;
  QLabel* m_textHeader;
  QPlainTextEdit* m_text;
  QLabel* m_counter;
  QLabel* m_message;
  QPushButton* m_restore;
  QPushButton* m_delete;
  QPushButton* m_setDefault;
  QPushButton* m_save;
};

} // namespace tov
