#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace tov {

class LevelMeterView;
class RecordingSession;

// One level meter per track of a capture mode (the microphone first), fed with the
// session's newest level of each track, or silence while the track has none. Each meter
// repaints at most about 30 times a second however often levels arrive. Main thread.
class TrackMeters : public QWidget {
  Q_OBJECT
public:
  TrackMeters(RecordingSession& session, CaptureMode mode, QWidget* parent = nullptr);
  ~TrackMeters() override;

  void setMode(CaptureMode mode);
  [[nodiscard]] const QList<LevelMeterView*>& meters() const { return m_meters; }

private:
  void rebuild();
  void showLevels();

  RecordingSession& m_session;
  CaptureMode m_mode;
  QVBoxLayout* m_layout;
  QList<LevelMeterView*> m_meters;
};

} // namespace tov
