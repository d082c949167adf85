#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tov {

class AppModel;
class MenuBarTicker;

// On the page that replaces the window's content when the store turns out damaged while a
// recording runs: that the microphone is still being recorded, for how long and where its
// audio goes, with "停止录音", which ends it as the recording view's stop does; once it has
// stopped, where the audio is kept. Shows nothing while no recording of its own runs or has
// run. Main thread.
class RecordingNotice : public QWidget {
  Q_OBJECT
public:
  RecordingNotice(AppModel& model, MenuBarTicker& ticker, QWidget* parent = nullptr);

private:
  void update();

  AppModel& m_model;
  MenuBarTicker& m_ticker;
  QLabel* m_text;
  QPushButton* m_stop;
  // The recording this notice tells of, from the first time it sees one.
  QString m_meetingID;
};

} // namespace tov
