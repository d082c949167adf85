#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tov {

class AppModel;

// The link from a library item to the meeting it came from: the meeting's title (a click
// selects that meeting alone in the sidebar), or "（已删除的会议）" when the model lists no
// such meeting, then the time text. Nothing at all without a meeting. Follows the model's
// meeting list. Main thread.
class SourceMeetingLabel : public QWidget {
  Q_OBJECT
public:
  SourceMeetingLabel(AppModel& model, std::optional<QString> meetingID, QString timeText,
                     QWidget* parent = nullptr);
  ~SourceMeetingLabel() override;

  void setSource(std::optional<QString> meetingID, QString timeText);

private:
  void refresh();

  AppModel& m_model;
  std::optional<QString> m_meetingID;
  QString m_timeText;
  QPushButton* m_link;
  QLabel* m_deleted;
  QLabel* m_time;
};

} // namespace tov
