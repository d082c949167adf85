#pragma once

// Internal to TovStore (and its tests): the steps that several store operations share, each
// run inside the caller's transaction, and the schema helpers of the migrations. Never
// included outside TovStore; what other modules use is on AppDatabase.

#include "TovCore/Support/Json.h"
#include "TovStore/Database/StoreTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tov {

class Transaction;

namespace store {

// ---- Schema ----

// The five columns every table but appSetting begins with.
void addCommonColumns(TableDefinition& table);
// True when `value` holds, at any depth, an object whose "category" is the string "people".
[[nodiscard]] bool payloadMentionsPeople(const json::Json& value);

// ---- Meetings ----

// Whether the meeting exists and is not deleted; its status plays no part.
[[nodiscard]] bool isLiveMeeting(Transaction& transaction, const QString& meetingID);
// Inside a write on what belongs to a meeting (recordings, chunks, segments, marks, notes,
// outline): throws MeetingDeletionError (notFound) unless isLiveMeeting().
void requireLiveMeeting(Transaction& transaction, const QString& meetingID);
// The meeting's live marks by offset, then id.
[[nodiscard]] QList<MeetingInterruptionRecord> loadMeetingInterruptions(Transaction& transaction,
                                                                        const QString& meetingID);

// ---- Projects and search ----

// The live projects, user projects oldest first (ties by id), the system project last.
[[nodiscard]] QList<ProjectRecord> loadProjects(Transaction& transaction);
[[nodiscard]] SearchResults readSearchResults(Transaction& transaction, const SearchQuery& query,
                                              MeetingSearchScope scope);

// ---- Notes and outline ----

// Stores the draft as the meeting's current version, the previous one no longer current, and
// returns it. Checks nothing and leaves jobs alone.
NoteVersionRecord insertCurrentNoteVersion(Transaction& transaction, const QString& deviceID,
                                           const NoteVersionDraft& draft, const QDateTime& now);
// AppDatabase::fetchNoteVersions(), fetchCurrentNoteVersion(), fetchStoredBriefingJob(),
// fetchLatestBriefingJob() and fetchStoredOutline() inside the caller's transaction.
[[nodiscard]] QList<NoteVersionRecord> fetchMeetingNoteVersions(Transaction& transaction,
                                                                const QString& meetingID);
[[nodiscard]] std::optional<NoteVersionRecord> loadCurrentNoteVersion(Transaction& transaction,
                                                                      const QString& meetingID);
[[nodiscard]] std::optional<StoredBriefingJob> loadStoredBriefingJob(Transaction& transaction,
                                                                     const QString& jobID);
[[nodiscard]] std::optional<StoredBriefingJob> loadLatestBriefingJob(Transaction& transaction,
                                                                     const QString& meetingID);
[[nodiscard]] std::optional<StoredOutline> readStoredOutline(Transaction& transaction,
                                                             const QString& meetingID);
// Sets the title and points of each of the meeting's stored nodes with the id of one of
// `nodes`; anchors and order stay, unknown ids change nothing.
void writeOutlineNode(Transaction& transaction, const QString& meetingID,
                      const QList<OutlineNode>& nodes, const QDateTime& now);

// ---- Library ----

// The project's live people by name, then id, as records and as the matcher sees them.
[[nodiscard]] QList<PersonRecord> loadProjectPeople(Transaction& transaction,
                                                    const QString& projectID);
[[nodiscard]] QList<LibraryPerson> loadLibraryPeople(Transaction& transaction,
                                                     const QString& projectID);
// AppDatabase::fetchProjectLibrary() and fetchLibraryIndex() inside the caller's transaction.
[[nodiscard]] ProjectLibrary loadProjectLibrary(Transaction& transaction,
                                                const QString& projectID);
[[nodiscard]] SedimentLibraryIndex loadLibraryIndex(Transaction& transaction,
                                                    const QString& projectID);
// Live todos and cards of the project, newest first (then by id).
[[nodiscard]] QList<TodoRecord> loadProjectTodos(Transaction& transaction,
                                                 const QString& projectID);
[[nodiscard]] QList<LearningCardRecord> loadProjectCards(Transaction& transaction,
                                                         const QString& projectID);
// Live hotwords of the project by category and term, then the global ones likewise.
[[nodiscard]] QList<HotwordRecord> loadLibraryHotwords(Transaction& transaction,
                                                       const QString& projectID);
// Live rules of the project by creation, then the global ones likewise.
[[nodiscard]] QList<CorrectionRuleRecord> loadLibraryRules(Transaction& transaction,
                                                           const QString& projectID);
// LibraryStoreError (invalidRule) unless both texts are non-empty and differ and the rule is
// global or has a project. Trims nothing.
void validateCorrectionRule(const CorrectionRuleRecord& rule);
// Marks the row deleted at `now` (again, if it was); an id no row has changes nothing.
void softDeleteLibraryRow(Transaction& transaction, LibraryTable table, const QString& rowID,
                          const QDateTime& now);

// ---- Text replacement ----

// AppDatabase::fetchSyncTexts() inside the caller's transaction.
[[nodiscard]] SyncTexts readSyncTexts(Transaction& transaction, const QString& meetingID);

} // namespace store
} // namespace tov
