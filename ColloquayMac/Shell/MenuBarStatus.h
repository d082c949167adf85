#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tov {

struct MeetingRecord;
struct ProjectRecord;
struct RecordingPhase;

// What the menu-bar menu and its label show at one moment, computed for each rendering.
struct MenuBarStatus {
  enum class Kind {
    idle,      // idle, starting, monitoring or failed
    stopping,  // stopping
    recording  // recording
  };

  Kind kind = Kind::idle;
  QString projectName;  // recording: the recorded meeting's project, or "未分类"
  QString elapsed;      // recording: "HH:MM:SS" from the start to `now`

  [[nodiscard]] static MenuBarStatus current(const QDateTime& now, const RecordingPhase& phase,
                                             const QList<MeetingRecord>& meetings,
                                             const QList<ProjectRecord>& projects);
  // "录音中 · <project> · <elapsed>" while recording; none otherwise.
  [[nodiscard]] std::optional<QString> statusLine() const;

  friend bool operator==(const MenuBarStatus&, const MenuBarStatus&) = default;
};

// The display name of the project of the meeting being recorded; none when not recording
// or when the meeting or its project is not (yet) in the lists.
[[nodiscard]] std::optional<QString> recordingProjectName(const RecordingPhase& phase,
                                                          const QList<MeetingRecord>& meetings,
                                                          const QList<ProjectRecord>& projects);

} // namespace tov
