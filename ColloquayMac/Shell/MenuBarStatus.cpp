/*
 * Derives what the menu bar shows from a recording phase, the meeting and project lists and a
 * given time, keeping no state between calls. current() folds the phase kinds into three, looking
 * up the project name and the elapsed time only for a recording, and statusLine() formats the
 * result.
 */
#include "ColloquayMac/Shell/MenuBarStatus.h"

#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/Recording/RecordingPhase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"

#include <algorithm>

namespace tov {

std::optional<QString> recordingProjectName(const RecordingPhase& phase,
                                            const QList<MeetingRecord>& meetings,
                                            const QList<ProjectRecord>& projects) {
  // The lookup goes from the phase to its meeting and on to that meeting's project; a miss at
  // either step gives none, which current() turns into the uncategorized label.
  if (phase.kind != RecordingPhase::Kind::recording)
    return std::nullopt;
  const auto meeting = std::find_if(meetings.begin(), meetings.end(), [&](const MeetingRecord& m) {
    return m.id == phase.meetingID;
  });
  if (meeting == meetings.end())
    return std::nullopt;
  const auto project = std::find_if(projects.begin(), projects.end(), [&](const ProjectRecord& p) {
    return p.id == meeting->projectID;
  });
  if (project == projects.end())
    return std::nullopt;
  return ProjectNameText::displayName(*project);
}

MenuBarStatus MenuBarStatus::current(const QDateTime& now, const RecordingPhase& phase,
                                     const QList<MeetingRecord>& meetings,
                                     const QList<ProjectRecord>& projects) {
  switch (phase.kind) {
  case RecordingPhase::Kind::recording:
    return {Kind::recording,
            recordingProjectName(phase, meetings, projects)
                .value_or(ProjectNameText::uncategorizedLabel()),
            formatElapsed(phase.startedAt, now)};
  case RecordingPhase::Kind::stopping:
    return {Kind::stopping, {}, {}};
  // These phases share the idle menu, so a new recording is still offered after a failed one.
  case RecordingPhase::Kind::starting:
  case RecordingPhase::Kind::monitoring:
  case RecordingPhase::Kind::failed:
  case RecordingPhase::Kind::idle:
    return {};
  }
  return {};
}

std::optional<QString> MenuBarStatus::statusLine() const {
  switch (kind) {
  case Kind::recording:
    return localized("录音中 · %@ · %@", projectName, elapsed);
  case Kind::idle:
  case Kind::stopping:
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace tov
