#pragma once

#include "TovStore/Records/NoteVersionRecord.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;

namespace tov {

class AppModel;
struct SidebarItem;

// Edits one note version into a new one: the body as plain text, "取消" (Esc) and
// "保存为新版本" (Ctrl+S, only once the text differs from the body). Leaving with unsaved
// text, by "取消", Esc or choosing something else in the sidebar, asks first. The edited
// version itself never changes.
//
// A body of megabytes never holds the window: its text is put into a document on a worker
// thread (the editor is read-only and says so till then), the lines of a body of very many
// lines share blocks of the document (the editor's work at a width or a copy goes by block),
// and whether the text differs from the body is kept from the document's changes, comparing
// only the stretch between the first and the last change. Main thread.
class NoteEditor : public QWidget {
  Q_OBJECT

public:
  NoteEditor(AppModel& model, NoteVersionRecord base, QWidget* parent = nullptr);
  ~NoteEditor() override;

  [[nodiscard]] const NoteVersionRecord& base() const { return m_base; }
  [[nodiscard]] QString text() const;
  [[nodiscard]] bool hasUnsavedText() const;
  // Whether the body is in the editor, to read and edit: at once for a body of up to a million
  // characters, a little later for a longer one.
  [[nodiscard]] bool isLoaded() const { return m_loaded; }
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
  class Comparison;

  void colourBorder();
  // Puts the document of the body into the editor; `givesBack`: its text is the body.
  void adopt(std::unique_ptr<QTextDocument> document, bool givesBack);
  // Asks whether to drop the unsaved text; `discard` runs after the user agreed.
  void askBeforeDiscarding(std::function<void()> discard);
  void finish(bool saved);

  AppModel& m_model;
  NoteVersionRecord m_base;
  QPlainTextEdit* m_edit = nullptr;
  QPushButton* m_save = nullptr;
  QPointer<QMessageBox> m_question;
  std::unique_ptr<Comparison> m_comparison;
  bool m_loaded = false;
  bool m_finished = false;
};

} // namespace tov
