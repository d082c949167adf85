#pragma once

#include "TovStore/Records/NoteVersionRecord.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace tov {

class AppModel;
struct SidebarItem;

// Edits one note version into a new one: the body as plain text, "取消" (Esc) and
// "保存为新版本" (Ctrl+S, only once the text differs from the body). Leaving with unsaved
// text, by "取消", Esc or choosing something else in the sidebar, asks first. The edited
// version itself never changes. Main thread.
class NoteEditor : public QWidget {
  Q_OBJECT

public:
  NoteEditor(AppModel& model, NoteVersionRecord base, QWidget* parent = nullptr);
  ~NoteEditor() override;

  [[nodiscard]] const NoteVersionRecord& base() const { return m_base; }
  [[nodiscard]] QString text() const;
  [[nodiscard]] bool hasUnsavedText() const;
  [[nodiscard]] QPlainTextEdit* textEdit() const { return m_edit; }
  [[nodiscard]] QPushButton* saveButton() const { return m_save; }
  // The question before unsaved text is dropped, while it is open.
  [[nodiscard]] QMessageBox* discardQuestion() const;

  // "保存为新版本": closes with true once the model stored the text; otherwise stays open.
  void save();
  // "取消": closes with false, after asking when the text is unsaved.
  void cancel();

Q_SIGNALS:
  // Emitted once; `saved` when a new version was stored.
  void closed(bool saved);

protected:
  void changeEvent(QEvent* event) override;

private:
  void colourBorder();
  // Asks whether to drop the unsaved text; `discard` runs after the user agreed.
  void askBeforeDiscarding(std::function<void()> discard);
  void finish(bool saved);

  AppModel& m_model;
  NoteVersionRecord m_base;
  QPlainTextEdit* m_edit = nullptr;
  QPushButton* m_save = nullptr;
  QPointer<QMessageBox> m_question;
  bool m_finished = false;
};

} // namespace tov
