#pragma once

#include "TovCore/Notes/NoteForm.h"
#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

// How a version of a meeting's notes came about.
enum class NoteSource {
  automatic,    // a job the runner started when the transcription completed; stored "auto"
  regenerated,  // a job the user started
  manualEdit,   // the user edited and saved a note
  nameUpdate,   // a rename applied across meetings
  correction,   // a correction applied across meetings
};

template <>
struct StoredCases<NoteSource> {
  static constexpr std::array cases{StoredCase{NoteSource::automatic, u"auto"},
                                    StoredCase{NoteSource::regenerated, u"regenerated"},
                                    StoredCase{NoteSource::manualEdit, u"manualEdit"},
                                    StoredCase{NoteSource::nameUpdate, u"nameUpdate"},
                                    StoredCase{NoteSource::correction, u"correction"}};
};

// One version of a meeting's notes. After insertion only isCurrent and updatedAt change
// (and deletedAt, by the undo of a text replacement). At most one row of a meeting, deleted
// or not, is current: the index noteVersion_one_current refuses a second.
struct NoteVersionRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;  // creation, or the latest change of the current flag
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString meetingID;
  NoteSource source;
  std::optional<QString> jobID;             // the notes job that wrote it
  std::optional<QString> basedOnVersionID;  // the version an edited note started from
  NoteForm form;
  DetailLevel detailLevel;
  QString modelName;  // an edited note keeps the one of the version it started from
  QString body;       // Markdown, exactly as handed over (not trimmed)
  bool isCurrent;
  std::optional<QString> promptTemplateName;  // the user template a job ran with

  static constexpr const char* table = "noteVersion";
  static constexpr auto fields() {
    using R = NoteVersionRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"meetingID", &R::meetingID}, Field{"source", &R::source},
                   Field{"jobID", &R::jobID}, Field{"basedOnVersionID", &R::basedOnVersionID},
                   Field{"form", &R::form}, Field{"detailLevel", &R::detailLevel},
                   Field{"modelName", &R::modelName}, Field{"body", &R::body},
                   Field{"isCurrent", &R::isCurrent},
                   Field{"promptTemplateName", &R::promptTemplateName}});
  }
  friend bool operator==(const NoteVersionRecord&, const NoteVersionRecord&) = default;
};

// What AppDatabase::saveNoteVersion() is given for a new version.
struct NoteVersionDraft {
  QString meetingID;
  NoteSource source;
  std::optional<QString> jobID;  // given: the job is marked completed with this version
  std::optional<QString> basedOnVersionID;
  NoteForm form;
  DetailLevel detailLevel;
  QString modelName;
  QString body;
  std::optional<QString> promptTemplateName;
};

} // namespace tov
