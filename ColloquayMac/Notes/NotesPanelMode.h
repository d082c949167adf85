#pragma once

#include "TovEngine/BriefingProgress.h"
#include "TovStore/Records/NoteVersionRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace tov {

struct MeetingNotes;
struct MeetingSnapshot;

// Where a meeting's notes stand, as the notes panel shows them: one layout per kind. Equal
// only when the kind and every payload are equal. Pure; main thread.
class NotesPanelMode {
public:
  enum class Kind {
    generating,            // the latest job waits or runs; `progress` when it is this meeting's
    ready,                 // `version` is shown; `issue` when a newer job ended unfinished
    stopped,               // no version, and the latest job ended unfinished: `reason`
    waitingTranscription,  // the transcript is not complete yet
    noContent,             // the meeting has no transcript at all
    noLLMConfig,           // no language-model service
    notGenerated,          // notes can be generated but none exist
  };

  [[nodiscard]] static NotesPanelMode generating(std::optional<BriefingProgress> progress) {
    NotesPanelMode mode(Kind::generating);
    mode.m_progress = std::move(progress);
    return mode;
  }
  [[nodiscard]] static NotesPanelMode ready(NoteVersionRecord version, std::optional<QString> issue) {
    NotesPanelMode mode(Kind::ready);
    mode.m_version = std::move(version);
    mode.m_text = std::move(issue);
    return mode;
  }
  [[nodiscard]] static NotesPanelMode stopped(QString reason) {
    NotesPanelMode mode(Kind::stopped);
    mode.m_text = std::move(reason);
    return mode;
  }
  [[nodiscard]] static NotesPanelMode of(Kind kind) { return NotesPanelMode(kind); }

  // The mode from the meeting's snapshot, its loaded notes (none before the first value),
  // the application's notes progress, the number of language-model services and the
  // version the user picked.
  [[nodiscard]] static NotesPanelMode make(const MeetingSnapshot& snapshot,
                                           const std::optional<MeetingNotes>& notes,
                                           const std::optional<BriefingProgress>& progress,
                                           qsizetype languageModelCount,
                                           const std::optional<QString>& selectedVersionID);

  // The picked version while it still exists, else the first current one, else the newest.
  [[nodiscard]] static std::optional<NoteVersionRecord>
  displayedVersion(const QList<NoteVersionRecord>& versions,
                   const std::optional<QString>& selectedVersionID);

  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] const std::optional<BriefingProgress>& progress() const { return m_progress; }
  [[nodiscard]] const std::optional<NoteVersionRecord>& version() const { return m_version; }
  // `ready`: the issue; `stopped`: the reason; none otherwise.
  [[nodiscard]] const std::optional<QString>& text() const { return m_text; }

  friend bool operator==(const NotesPanelMode&, const NotesPanelMode&) = default;

private:
  explicit NotesPanelMode(Kind kind) : m_kind(kind) {}

  Kind m_kind;
  std::optional<BriefingProgress> m_progress;
  std::optional<NoteVersionRecord> m_version;
  std::optional<QString> m_text;
};

} // namespace tov
