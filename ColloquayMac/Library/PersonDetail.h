#pragma once

#include "ColloquayMac/Model/PersonEditorState.h"
#include "TovStore/Records/TodoRecord.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tov {

class AliasField;
class AliasTags;
class AppModel;
class LabeledField;
class LabeledTextField;

// The editor of one person beside the people list: name, aliases (with the names they
// yield), role, organization and note with "保存"; merge, split and delete handed to the
// page; the meetings that mention the person (each selects its meeting) and the todos the
// person owns. A save that changes the name keeps the former name as an alias and tells the
// page. Store calls are synchronous on the main thread.
class PersonDetail : public QWidget {
  Q_OBJECT
public:
  struct Callbacks {
    std::function<void(const QString& formerName, const PersonRecord& saved)> onRenamed;
    std::function<void()> onMerge;
    std::function<void()> onSplit;
    std::function<void()> onDelete;
  };

  PersonDetail(AppModel& model, PersonRecord person, QList<TodoRecord> todos, Callbacks callbacks,
               QWidget* parent = nullptr);
  ~PersonDetail() override;

  [[nodiscard]] const PersonEditorState& editor() const { return m_editor; }
  [[nodiscard]] const QStringList& meetingIDs() const { return m_meetingIDs; }
  // A new version of the person from the library: replaces a clean editor; a new updatedAt
  // reads the meetings again.
  void setPerson(const PersonRecord& person, QList<TodoRecord> todos);
  void save();

private:
  void loadMeetingIDs();
  void showEditor();
  void refreshSaveAndTags();
  void refreshMeetings();
  void refreshTodos();

  AppModel& m_model;
  PersonEditorState m_editor;
  QList<TodoRecord> m_todos;
  Callbacks m_callbacks;
  QStringList m_meetingIDs;

  LabeledTextField* m_name;
  AliasField* m_aliases;
  LabeledField* m_recognised;
  AliasTags* m_recognisedTags;
  LabeledTextField* m_role;
  LabeledTextField* m_organization;
  LabeledTextField* m_note;
  QPushButton* m_save;
  QVBoxLayout* m_meetingLinks;
  QVBoxLayout* m_todoLines;
};

} // namespace tov
