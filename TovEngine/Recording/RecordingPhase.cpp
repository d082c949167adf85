/*
 * Builds, classifies and compares the values that say where a recording session stands. Each
 * factory fills the payload of its own kind and leaves the rest at neutral values. Comparison
 * reads only the payload that belongs to the kind, so an unused field cannot make two phases
 * differ.
 */
#include "TovEngine/Recording/RecordingPhase.h"

namespace tov {

RecordingPhase RecordingPhase::starting(CaptureMode mode) {
  return {Kind::starting, mode, {}, {}, {}};
}

RecordingPhase RecordingPhase::monitoring(CaptureMode mode) {
  return {Kind::monitoring, mode, {}, {}, {}};
}

RecordingPhase RecordingPhase::recording(QString meetingID, CaptureMode mode,
                                         QDateTime startedAt) {
  return {Kind::recording, mode, std::move(meetingID), std::move(startedAt), {}};
}

RecordingPhase RecordingPhase::failed(QString message) {
  // The mode is only a filler to reach `message` in the aggregate's order; comparison ignores it
  // for this kind.
  return {Kind::failed, CaptureMode::micOnly, {}, {}, std::move(message)};
}

RecordingPhase RecordingPhase::idle() {
  return {};
}

RecordingPhase RecordingPhase::stopping() {
  return {Kind::stopping, CaptureMode::micOnly, {}, {}, {}};
}

bool RecordingPhase::isRecordingOrStopping() const {
  switch (kind) {
  case Kind::recording:
  case Kind::stopping:
    return true;
  case Kind::starting:
  case Kind::monitoring:
  case Kind::failed:
  case Kind::idle:
    return false;
  }
  return false;
}

// Monitoring is not busy, which lets a recording start straight from it.
bool RecordingPhase::isBusy() const {
  switch (kind) {
  case Kind::starting:
  case Kind::recording:
  case Kind::stopping:
    return true;
  case Kind::monitoring:
  case Kind::failed:
  case Kind::idle:
    return false;
  }
  return false;
}

bool operator==(const RecordingPhase& a, const RecordingPhase& b) {
  if (a.kind != b.kind)
    return false;
  // The kinds are equal from here on, so looking at one of them is enough.
  switch (a.kind) {
  case RecordingPhase::Kind::starting:
  case RecordingPhase::Kind::monitoring:
    return a.mode == b.mode;
  case RecordingPhase::Kind::recording:
    return a.mode == b.mode && a.meetingID == b.meetingID && a.startedAt == b.startedAt;
  case RecordingPhase::Kind::failed:
    return a.message == b.message;
  case RecordingPhase::Kind::idle:
  case RecordingPhase::Kind::stopping:
    return true;
  }
  return false;
}

} // namespace tov
