#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <QDateTime>
#include <QString>

namespace tov {

// Where the recording session stands. The payload fields matter only for the kinds named
// beside them; two phases are equal when their kinds and those fields are.
struct RecordingPhase {
  enum class Kind { starting, monitoring, recording, failed, idle, stopping };

  Kind kind = Kind::idle;
  CaptureMode mode = CaptureMode::micOnly;  // starting, monitoring, recording
  QString meetingID;                        // recording
  QDateTime startedAt;                      // recording
  QString message;                          // failed: shown to the user

  [[nodiscard]] static RecordingPhase starting(CaptureMode mode);
  [[nodiscard]] static RecordingPhase monitoring(CaptureMode mode);
  [[nodiscard]] static RecordingPhase recording(QString meetingID, CaptureMode mode,
                                                QDateTime startedAt);
  [[nodiscard]] static RecordingPhase failed(QString message);
  [[nodiscard]] static RecordingPhase idle();
  [[nodiscard]] static RecordingPhase stopping();

  // Starting, recording or stopping: no other start may begin.
  [[nodiscard]] bool isBusy() const;
  // Recording or stopping: a recording's files are still being written (no export now).
  [[nodiscard]] bool isRecordingOrStopping() const;

  [[nodiscard]] bool isRecordingOf(const QString& meeting) const {
    return kind == Kind::recording && meetingID == meeting;
  }

  friend bool operator==(const RecordingPhase& a, const RecordingPhase& b);
};

} // namespace tov
