#pragma once

#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/TodoRecord.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace tov {

class AppModel;
class LabeledTextField;

// The sheet that makes a new person from one: its name as typed, and the aliases, meetings
// and todos ticked to move. One synchronous store write on "拆分"; it closes on success and
// then reports the titles of the moved meetings the model still lists; on failure it stays
// open with "拆分失败". The person's meetings are read once when it is built.
class SplitPersonSheet : public QDialog {
  Q_OBJECT
public:
  using Split = std::function<void(const QStringList& meetingTitles)>;

  SplitPersonSheet(AppModel& model, PersonRecord person, QList<TodoRecord> todos, Split onSplit,
                   QWidget* parent = nullptr);
  ~SplitPersonSheet() override;

  void split();

private:
  void refreshMeetings();

  AppModel& m_model;
  PersonRecord m_person;
  QList<TodoRecord> m_todos;
  Split m_onSplit;
  QString m_newName;
  QSet<QString> m_aliases;
  QSet<QString> m_meetings;
  QSet<QString> m_todoIDs;
  QStringList m_meetingIDs;

  QVBoxLayout* m_meetingToggles;
  QPushButton* m_split;
};

} // namespace tov
