#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tov {

class AppModel;

// The detail column's page while two or more meetings are selected: how many, how to change
// the selection, and the export of the selected meetings. The main window passes the
// selection through the `meetingIDs` property. Main thread; the model outlives the page.
class MultiSelectionView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QStringList meetingIDs READ meetingIDs WRITE setMeetingIDs)
public:
  MultiSelectionView(AppModel& model, QStringList meetingIDs, QWidget* parent = nullptr);
  ~MultiSelectionView() override;

  [[nodiscard]] const QStringList& meetingIDs() const { return m_meetingIDs; }
  void setMeetingIDs(QStringList meetingIDs);

private:
  void update();
  void updateBackground();

  AppModel& m_model;
  QStringList m_meetingIDs;
  QLabel* m_icon;
  QLabel* m_title;
  QPushButton* m_export;
};

} // namespace tov
