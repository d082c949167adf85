#pragma once

#include "TovCore/Support/Json.h"
#include "TovStore/Sql/ChangeStream.h"
#include "TovStore/Sql/Migrator.h"
#include "TovStore/Sql/Transaction.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tov {

class DatabasePool;
class TableDefinition;
enum class OutputLanguage;
struct ProjectRecord;
struct MeetingAudio;
struct ProviderConfigRecord;
struct ProviderDescriptor;
struct ResolvedProviderConfig;
enum class ProviderKind;
class CredentialStore;
struct PromptTemplateRecord;
struct PromptTemplateText;
struct PromptCustomization;
enum class PromptKind;
enum class PromptMode;
struct SearchResults;
struct SearchQuery;
struct MeetingSearchHit;
enum class MeetingSearchScope;

// Meetings and their audio (MeetingRecord.h, MeetingSnapshot.h, MeetingDraft.h,
// ImportedMeetingDraft.h, MeetingInterruptionRecord.h, TovCore/ProviderModel.h).
struct AudioChunkRecord;
struct AudioFormatSpec;
struct ImportedMeetingDraft;
struct MeetingDraft;
struct MeetingInterruptionRecord;
struct MeetingRecord;
struct MeetingSnapshot;
struct RecordingRecord;
struct SegmentDraft;
class ProviderError;
enum class InterruptionReason;
enum class MeetingTitleSource;
enum class Track;

// Library (ProjectLibrary.h and the records it includes, TovCore/SedimentMatcher.h,
// TovCore/VocabularyHint.h).
struct CorrectionRuleRecord;
struct HotwordRecord;
struct LearningCardRecord;
struct LibraryCounts;
struct LibraryPerson;
struct PersonRecord;
struct ProjectLibrary;
struct SedimentLibraryIndex;
struct TodoRecord;
struct TodoSubtask;
struct VocabularySource;
enum class HotwordCategory;
enum class LearningCardType;
enum class LibraryTable;
enum class MentionOrigin;

// Notes (MeetingNotes.h, BriefingJobRecord.h, NoteVersionRecord.h).
struct BriefingJobState;
struct MeetingNotes;
struct NoteVersionDraft;
struct NoteVersionRecord;
struct StoredBriefingJob;
enum class BriefingTrigger;
enum class NoteBadge;

// Outline (TovCore/OutlineState.h, StoredOutline.h).
struct OutlineState;
struct StoredOutline;
enum class OutlineStatus;

// Knowledge (MeetingSediment.h, SedimentJobRecord.h, TovCore/SedimentPayload.h,
// TovCore/SedimentExtraction.h).
struct MeetingSediment;
struct PersonCandidate;
struct SedimentExtraction;
struct SedimentJobRecord;
struct SedimentPayload;
struct SedimentUndo;
enum class SedimentJobStatus;

// Text replacement (ReplacementUndo.h, NoteVersionRecord.h, TovCore/SyncPlanner.h).
struct LibrarySyncRules;
struct OutlineNode;
struct ReplacementRule;
struct ReplacementUndo;
struct SyncTexts;
enum class NoteSource;

// The application's one SQLite database: a writer connection and up to five read-only
// readers on one file (WAL, synchronous NORMAL, foreign keys enforced outside migrations).
// Every store operation is one read() or one write() on it; observe() turns a read into a
// change stream. Shared by every thread; it has no state of its own beyond its connections.
// The search tables are keyed by implicit rowids, so the file is never VACUUMed.
class AppDatabase final {
public:
  // Opens the file at `path`, creating its folder (mode 0700, with missing parents) and
  // the file when missing, and brings the schema up to date with migrator(). Blocks; throws
  // DatabaseError when the folder or file cannot be made or opened in WAL mode, or a
  // migration fails (the ones before it stay applied).
  [[nodiscard]] static std::shared_ptr<AppDatabase> open(const QString& path, QString deviceID);
  // The same with other migrations (tests build older or broken schemas with it).
  [[nodiscard]] static std::shared_ptr<AppDatabase> open(const QString& path, QString deviceID,
                                                         const Migrator& migrator);
  // A fully migrated database in memory, on one connection; nothing reaches the disk.
  [[nodiscard]] static std::shared_ptr<AppDatabase> inMemory(QString deviceID);
  // "colloquay.sqlite" in the "Colloquay" folder of $XDG_DATA_HOME.
  [[nodiscard]] static QString defaultPath();

  // The fourteen schema migrations, in order.
  [[nodiscard]] static Migrator migrator();
  // The five columns every table but appSetting begins with.
  static void addCommonColumns(TableDefinition& table);
  // True when `value` holds, at any depth, an object whose "category" is the string "people".
  [[nodiscard]] static bool payloadMentionsPeople(const json::Json& value);

  ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  // The installation that creates rows; written into their deviceID column.
  [[nodiscard]] const QString& deviceID() const { return m_deviceID; }

  // Runs `body` in one read transaction on a reader (one consistent snapshot of the last
  // committed state) and returns its result. Blocks the calling thread while it runs, and
  // while all readers are busy. What `body` throws passes on. Never call read(), write() or
  // observe() inside `body`.
  template <class Body>
  auto read(Body&& body) const -> std::invoke_result_t<Body&, Transaction&> {
    return run(body, &AppDatabase::runRead);
  }
  // Runs `body` in one write transaction on the writer, after the writes before it. It
  // commits when `body` returns; when `body` (or the commit) throws, everything is rolled
  // back and the exception passes on.
  template <class Body>
  auto write(Body&& body) const -> std::invoke_result_t<Body&, Transaction&> {
    return run(body, &AppDatabase::runWrite);
  }

  // A change stream of `fetch`: run once now (after the stream is registered, so no commit
  // is missed) and again after each committed write that changed a table an earlier run
  // read (or declared with Transaction::declareObservedTables()), each time on the state
  // that commit left. Fetches run in read transactions on the database's observation thread
  // (in memory: on the thread that commits, or that calls observe()); `fetch` must be safe to
  // call there and must not call read(), write() or observe(). A throwing fetch ends the
  // stream with its error. Values wait, unbounded, until the consumer takes them.
  template <class Fetch>
  [[nodiscard]] auto observe(Fetch fetch) const
      -> ChangeStream<std::invoke_result_t<Fetch&, Transaction&>> {
    using Value = std::invoke_result_t<Fetch&, Transaction&>;
    auto channel = std::make_shared<detail::Channel<Value>>(std::move(fetch));
    startObservation(channel);
    return ChangeStream<Value>(std::move(channel));
  }

  // Store operations, one group per source file. Each is one read or one write transaction,
  // takes the time of a change from its caller, and throws DatabaseError (and RecordError
  // for a row that does not decode) besides the errors it names.

  // ---- Meetings: lifecycle, recordings, titles, deletion (AppDatabaseMeetings.cpp) ----

  // Whether the meeting exists and is not deleted; its status plays no part.
  [[nodiscard]] static bool isLiveMeeting(Transaction& transaction, const QString& meetingID);
  // Inside a write on what belongs to a meeting (recordings, chunks, segments, marks, notes,
  // outline): throws MeetingDeletionError (notFound) unless isLiveMeeting().
  static void requireLiveMeeting(Transaction& transaction, const QString& meetingID);

  // A meeting that starts recording at `now`: status recording, source recording, title
  // source default. A draft naming a missing or deleted project puts the meeting into the
  // system project, and the record returned says so.
  MeetingRecord createMeeting(const MeetingDraft& draft, const QDateTime& now) const;
  // The row of one full-track file of a live meeting, with the file's sample rate and
  // channel count (its bits per sample are not stored). Throws MeetingDeletionError
  // (notFound) for a missing or deleted meeting.
  RecordingRecord createRecording(const QString& meetingID, Track track,
                                  const QString& relativePath, const AudioFormatSpec& format,
                                  const QDateTime& now) const;
  // Whether the project's library serves the meeting; a missing or deleted meeting is left
  // alone.
  void setMeetingUseLibrary(const QString& meetingID, bool useLibrary,
                            const QDateTime& now) const;
  // The recording stopped: a recording or interrupted meeting becomes finishing, ended at
  // `now`. A meeting already finishing or completed keeps its status and end (a late or
  // repeated stop must not reopen it), and a missing or deleted one is left alone. True when
  // the meeting changed.
  bool markMeetingFinishing(const QString& meetingID, const QDateTime& now) const;
  // Every live finishing meeting none of whose live chunks is pending or transcribing
  // becomes completed. Returns their ids, in no defined order.
  QStringList completeFinishedMeetings(const QDateTime& now) const;

  struct RecoveredWork {
    int interruptedMeetings = 0;  // were recording
    int requeuedChunks = 0;       // were transcribing, now pending again
    friend bool operator==(const RecoveredWork&, const RecoveredWork&) = default;
  };
  // After an unclean exit, before any worker starts: live meetings still recording become
  // interrupted, and live chunks of live meetings still transcribing become pending (their
  // attempts and last error kept). Finishing meetings stay finishing.
  RecoveredWork recoverInterruptedWork(const QDateTime& now) const;

  // The user's (or, asked by the user, the model's) title, trimmed of white space and line
  // breaks. Throws MeetingTitleError (empty) when nothing is left, before any write; a
  // missing or deleted meeting is left alone.
  void renameMeeting(const QString& meetingID, const QString& title, MeetingTitleSource source,
                     const QDateTime& now) const;
  // A generated title, trimmed, stored only while the live meeting still has its default
  // title (never over a manual, imported or earlier generated one). True when stored; false
  // for an empty title, without a write.
  bool setGeneratedMeetingTitle(const QString& meetingID, const QString& title,
                                const QDateTime& now) const;

  // Marks the meeting deleted, then calls `removeFolder` with its audio folder relative to
  // the data folder ("meetings/<id>") and returns that path. Throws MeetingDeletionError
  // (notFound for a missing or deleted meeting, recording for one still recording) without
  // calling `removeFolder`. The mark is committed first, so a folder is removed only for a
  // meeting that is gone from every list: when the mark fails the meeting keeps all its
  // audio, and when `removeFolder` throws the meeting stays deleted, what is left of its
  // folder stays on disk, and the error passes on. `removeFolder` runs on the calling
  // thread after the write has ended.
  QString deleteMeeting(const QString& meetingID, const QDateTime& now,
                        const std::function<void(const QString& relativePath)>& removeFolder) const;

  // ---- Audio chunk queue (AppDatabaseChunks.cpp) ----

  // A chunk file of a live meeting, closed and waiting for transcription (pending, no
  // attempts). Throws MeetingDeletionError (notFound) for a missing or deleted meeting.
  AudioChunkRecord createAudioChunk(const QString& meetingID, const QString& recordingID,
                                    Track track, std::int64_t index, std::int64_t startMs,
                                    std::int64_t endMs, const QString& relativePath,
                                    const QDateTime& now) const;
  // Up to `limit` pending live chunks of live meetings, now transcribing and returned in the
  // order they are to be worked on: chunks of meetings still recording first, then meetings
  // by start, chunks by start, mic before system. Selected and marked in one write, so two
  // claims never return the same chunk. Counts no attempt.
  [[nodiscard]] QList<AudioChunkRecord> claimPendingChunks(int limit, const QDateTime& now) const;
  // A claimed chunk was transcribed: it becomes done with its last error cleared, and the
  // segment, when given, is stored with it in the same write. Only a chunk that is
  // transcribing changes; for any other status, or an unknown id, nothing is written (a
  // repeated completion adds no second segment) and the result is false. Throws
  // MeetingDeletionError (notFound) for a deleted chunk or a missing or deleted meeting.
  bool completeChunk(const QString& chunkID, const std::optional<SegmentDraft>& segment,
                     const QDateTime& now) const;
  // A transcribing chunk goes back to pending (requeue) or becomes failed (fail), counting
  // one attempt and keeping the error's category and message (not a retry delay). Other
  // statuses and unknown ids: nothing is written, false. Errors as completeChunk().
  bool requeueChunk(const QString& chunkID, const ProviderError& error,
                    const QDateTime& now) const;
  bool failChunk(const QString& chunkID, const ProviderError& error, const QDateTime& now) const;
  // The user's retry: a failed live chunk of a live meeting goes back to pending, its
  // attempts and last error kept. True when it did; anything else is left alone.
  bool retryFailedChunk(const QString& chunkID, const QDateTime& now) const;
  // Seconds of audio in live chunks of live meetings that are pending or transcribing.
  [[nodiscard]] double pendingTranscriptionSeconds() const;

  // ---- Interruption marks (AppDatabaseInterruptions.cpp) ----

  // A stretch without captured audio, `at` from the meeting's start. Throws
  // MeetingDeletionError (notFound) for a missing or deleted meeting.
  MeetingInterruptionRecord addMeetingInterruption(const QString& meetingID,
                                                   std::chrono::milliseconds at,
                                                   std::chrono::duration<double> duration,
                                                   InterruptionReason reason,
                                                   const QDateTime& now) const;
  // The meeting's live marks by offset, then id; inside the caller's transaction.
  [[nodiscard]] static QList<MeetingInterruptionRecord>
  loadMeetingInterruptions(Transaction& transaction, const QString& meetingID);
  // The same in a read of its own.
  [[nodiscard]] QList<MeetingInterruptionRecord>
  fetchMeetingInterruptions(const QString& meetingID) const;

  // ---- Meeting reads and streams (AppDatabaseMeetingReads.cpp) ----

  // Live meetings, latest start first (equal starts in no defined order).
  [[nodiscard]] QList<MeetingRecord> fetchMeetings() const;
  // The row, deleted or not: callers that must not act on a deleted meeting look at
  // deletedAt.
  [[nodiscard]] std::optional<MeetingRecord> fetchMeeting(const QString& meetingID) const;
  // A live meeting with its live segments (by start, track, id), live chunks (by start,
  // track) and live marks (by offset, id), read in one transaction. Nothing for a missing or
  // deleted meeting.
  [[nodiscard]] std::optional<MeetingSnapshot> fetchMeetingSnapshot(const QString& meetingID) const;
  // fetchMeetings() now and after each commit that changed a meeting.
  [[nodiscard]] ChangeStream<QList<MeetingRecord>> observeMeetings() const;
  // fetchMeetingSnapshot() now and after each commit that changed what it read; nothing once
  // the meeting is deleted.
  [[nodiscard]] ChangeStream<std::optional<MeetingSnapshot>>
  observeMeetingSnapshot(const QString& meetingID) const;

  // ---- Imported meetings (AppDatabaseImports.cpp) ----

  // A meeting decoded from a file, stored in one write with its recording (mic) and one
  // pending chunk per draft chunk, in draft order: status finishing, source import, title
  // source imported, ended `durationMs` after its start; a missing or deleted project gives
  // the system project. Throws ImportedMeetingError before any write when `meetingID` is not
  // an upper-case UUID or a path is absolute or climbs out of the data folder, and
  // DatabaseError (nothing stored) when an insert fails, for example on a taken id.
  MeetingRecord createImportedMeeting(const QString& meetingID, const ImportedMeetingDraft& draft,
                                      const QDateTime& now) const;

  // ---- Meeting audio facts and purge marks (AppDatabaseMeetingAudio.cpp) ----
  // Nothing here deletes a file: the caller deletes files and marks them here.

  // What audio an alive meeting still holds, and the facts its retention is judged by;
  // nothing for a missing or deleted meeting. One read.
  [[nodiscard]] std::optional<MeetingAudio> fetchMeetingAudio(const QString& meetingID) const;
  // The audio of every alive meeting with an unpurged recording or an undeleted chunk
  // file, the earliest started first, all read in one transaction.
  [[nodiscard]] QList<MeetingAudio> fetchMeetingsHoldingAudio() const;
  // Whether an alive recording row of the meeting has its file purged; the meeting row
  // itself is not consulted.
  [[nodiscard]] bool hasPurgedRecording(const QString& meetingID) const;
  // Records that these chunk files were deleted (again, with the new time, for rows already
  // marked). Unknown ids are skipped; an empty list writes nothing.
  void markChunkAudioDeleted(const QStringList& chunkIDs, const QDateTime& now) const;
  // The same for full-track recording files.
  void markRecordingsPurged(const QStringList& recordingIDs, const QDateTime& now) const;

  // ---- Projects (AppDatabaseProjects.cpp) ----
  // Throw ProjectStoreError. Deleting a project never deletes what it held: its meetings
  // and library items pass to the system project.

  // Inside the caller's transaction: the alive projects, user projects oldest first (ties by
  // id), the system project last.
  [[nodiscard]] static QList<ProjectRecord> loadProjects(Transaction& transaction);
  [[nodiscard]] QList<ProjectRecord> fetchProjects() const;
  // loadProjects() now and after each commit that changes the project table.
  [[nodiscard]] ChangeStream<QList<ProjectRecord>> observeProjects() const;
  // The name is stored trimmed of white space and line breaks (emptyName when nothing is
  // left, before any database work), the note as given.
  ProjectRecord createProject(const QString& name, const QString& note, const QDateTime& now) const;
  // Renames a live user project and replaces its note: emptyName, notFound, systemProject.
  void updateProject(const QString& id, const QString& name, const QString& note,
                     const QDateTime& now) const;
  // Soft-deletes a live user project and hands its people, todos, cards, own hotwords and
  // correction rules, ignore marks and meetings to the system project (deleted rows too);
  // an ignore mark whose key the system project already holds is removed. notFound,
  // systemProject.
  void deleteProject(const QString& id, const QDateTime& now) const;
  // The alive library items a deletion would hand on: people, todos, cards and the
  // project's own (not global) hotwords and correction rules.
  [[nodiscard]] qint64 countProjectContent(const QString& projectID) const;
  // The alive library items of the meeting's project that came from the meeting (todos,
  // cards, hotwords and rules, global ones included) plus its people mentioned in it; 0 for
  // an unknown meeting.
  [[nodiscard]] qint64 countMeetingContent(const QString& meetingID) const;
  // Moves a meeting into a live project; nothing happens when it is there already. With
  // `moveLibraryContent`, the todos, cards and own hotwords and rules that came from the
  // meeting follow it, and so do the people mentioned in it: a person mentioned in no other
  // meeting moves, anyone else is copied into the target, which takes over this meeting's
  // mentions and the moved todos that person owned. Todos then owned by someone outside
  // their project lose their owner. notFound for a missing meeting or a missing or deleted
  // target.
  void moveMeetingToProject(const QString& meetingID, const QString& targetProjectID,
                            bool moveLibraryContent, const QDateTime& now) const;

  // ---- Search (AppDatabaseSearch.cpp) ----
  // Matching reads the full-text tables only; "%", "_" and "\" in a text match themselves.

  // Finds the text, trimmed, in meetings (titles and transcripts, and under the scope `all`
  // their current notes and outlines too) and in the library's todos, cards and people:
  // one hit per meeting, at most 20 per list, each with a snippet. A text that is empty
  // once trimmed finds nothing without reading. One read.
  [[nodiscard]] SearchResults search(const QString& query, MeetingSearchScope scope) const;
  // The meetings search(query, titleAndTranscript) finds, now and after each commit that
  // touches meetings, segments, projects or the full-text tables it reads.
  [[nodiscard]] ChangeStream<QList<MeetingSearchHit>> observeSearch(const QString& query) const;
  // The search inside the caller's transaction.
  [[nodiscard]] static SearchResults readSearchResults(Transaction& transaction,
                                                       const SearchQuery& query,
                                                       MeetingSearchScope scope);

  // ---- Provider configurations (AppDatabaseProviderConfigs.cpp) ----
  // Secret field values live only in `credentials`, under the configuration's id and the
  // field's key; every other value lives only in the row's fieldsJSON. The credential store
  // is called outside any database transaction, on the caller's thread, and its failures
  // (CredentialStoreError) pass on. At most one alive configuration of a kind is its default,
  // and there is one whenever the kind has any.

  // The alive configurations, oldest first (ties by id). One read each.
  [[nodiscard]] QList<ProviderConfigRecord> fetchProviderConfigs() const;
  [[nodiscard]] QList<ProviderConfigRecord> fetchProviderConfigsOfKind(ProviderKind kind) const;
  [[nodiscard]] std::optional<ProviderConfigRecord> fetchDefaultProviderConfig(ProviderKind kind) const;
  // Saves a new configuration, or edits the alive one `id` names (a given id that names no
  // row makes a new configuration with a new id). The secrets are written first; when one
  // fails, those written are put back and nothing is saved. A new configuration becomes its
  // kind's default when it is the kind's first, and any saved one with `makeDefault`.
  // An edit keeps the row's id, descriptor, kind, creation, device and default flag.
  // Throws ProviderConfigStoreError: configDeleted for a deleted configuration (nothing is
  // written), descriptorMismatch when `descriptor` is not the one an edited configuration
  // was made from.
  ProviderConfigRecord saveProviderConfig(const std::optional<QString>& id,
                                          const ProviderDescriptor& descriptor,
                                          const std::optional<QString>& presetID,
                                          const QString& displayName,
                                          const QMap<QString, QString>& values, bool makeDefault,
                                          CredentialStore& credentials, const QDateTime& now) const;
  // The values of the alive configuration `id`: its fields, with the secrets of the
  // descriptor's secret fields that `credentials` holds put over them. Nothing, and no
  // secret read, when no alive configuration has the id. Throws json::JsonError for fields
  // that do not decode.
  [[nodiscard]] std::optional<ResolvedProviderConfig> loadProviderConfigValues(
      const QString& id, const ProviderDescriptor& descriptor, CredentialStore& credentials) const;
  // Soft-deletes the configuration (the oldest remaining one of its kind becomes the
  // default when it was), then removes the descriptor's secrets under `id`, also when no
  // alive row had it.
  void deleteProviderConfig(const QString& id, const ProviderDescriptor& descriptor,
                            CredentialStore& credentials, const QDateTime& now) const;

  // ---- Prompt templates (AppDatabasePromptTemplates.cpp) ----
  // Throw PromptTemplateError. Names and texts are stored trimmed of white space and line
  // breaks; a text may have up to PromptCustomization::maxChars user-perceived characters.

  // The trimmed name and text, or emptyName, emptyText, tooLong (in this order). No I/O.
  [[nodiscard]] static PromptTemplateText validatePromptTemplate(const QString& name,
                                                                 const QString& text);
  // A new template is never the default. Validation fails before any write.
  PromptTemplateRecord createPromptTemplate(PromptKind kind, const QString& name,
                                            PromptMode mode, const QString& text,
                                            const QDateTime& now) const;
  // Replaces an alive template's name, mode and text; notFound when it is missing or deleted.
  void updatePromptTemplate(const QString& id, const QString& name, PromptMode mode,
                            const QString& text, const QDateTime& now) const;
  // Soft-deletes an alive template, which stops being the default; anything else is no error
  // and changes nothing.
  void deletePromptTemplate(const QString& id, const QDateTime& now) const;
  // Makes the alive template `id` of `kind` its kind's only default, or leaves the kind
  // without one when no id is given; notFound (nothing changes) for a missing, deleted or
  // other-kind template.
  void setDefaultPromptTemplate(PromptKind kind, const std::optional<QString>& id,
                                const QDateTime& now) const;
  // The alive templates of a kind, oldest first (ties by id).
  [[nodiscard]] QList<PromptTemplateRecord> fetchPromptTemplates(PromptKind kind) const;
  // fetchPromptTemplates(kind) now and after each commit that changes promptTemplate.
  [[nodiscard]] ChangeStream<QList<PromptTemplateRecord>> observePromptTemplates(PromptKind kind) const;
  // The template while it is alive, else nothing.
  [[nodiscard]] std::optional<PromptTemplateRecord> fetchPromptCustomization(const QString& id) const;
  // The default template of the kind as runs use it; nothing when the kind has none.
  [[nodiscard]] std::optional<PromptCustomization> fetchDefaultPromptCustomization(PromptKind kind) const;

  // ---- Notes jobs and note versions (AppDatabaseNotes.cpp) ----

  // Stores a new version of a meeting's notes, created at `now` and current from then on:
  // the meeting's previous current version stops being current. With a job id, that job
  // (when its row exists) becomes completed with this version as its result, in the same
  // write. Throws NoteVersionStoreError (emptyBody) for a body that is blank once trimmed,
  // before the database is touched, and MeetingDeletionError (notFound) when the meeting is
  // missing or deleted; nothing is written then.
  NoteVersionRecord saveNoteVersion(const NoteVersionDraft& draft, const QDateTime& now) const;
  // Inside the caller's write: stores the draft as the meeting's current version, the
  // previous one no longer current, and returns it. Checks nothing and leaves jobs alone.
  static NoteVersionRecord insertCurrentNoteVersion(Transaction& transaction,
                                                    const QString& deviceID,
                                                    const NoteVersionDraft& draft,
                                                    const QDateTime& now);
  // Makes version `versionID` of meeting `meetingID` the current one at `now` (also when it
  // already is). Throws NoteVersionStoreError (versionNotFound) unless it is an alive
  // version of that meeting, and MeetingDeletionError (notFound) when the meeting is missing
  // or deleted; no flag changes then.
  void setCurrentNoteVersion(const QString& versionID, const QString& meetingID,
                             const QDateTime& now) const;
  // The meeting's alive versions, newest first (createdAt, then id, descending); the meeting
  // itself is not consulted, so a deleted meeting still lists its versions.
  [[nodiscard]] QList<NoteVersionRecord> fetchNoteVersions(const QString& meetingID) const;
  // The same inside the caller's transaction.
  [[nodiscard]] static QList<NoteVersionRecord> fetchMeetingNoteVersions(Transaction& transaction,
                                                                         const QString& meetingID);

  // Stores `state` as job `state.id` of the meeting, saved at `now`: its row (the first save
  // inserts it and fixes its creation time and trigger; later saves update it, meeting and
  // configuration included) and exactly the state's parts, all in one write. A job whose
  // note was stored keeps status completed and its stop reason. Throws MeetingDeletionError
  // (notFound) when the meeting is missing or deleted, and DatabaseError when two parts share
  // an index; the stored job stays as it was then.
  void saveBriefingJob(const QString& meetingID, const BriefingJobState& state,
                       const QString& providerConfigID, BriefingTrigger trigger,
                       const QDateTime& now) const;
  // The job with this id, deleted or not; none without a row.
  [[nodiscard]] std::optional<StoredBriefingJob> fetchStoredBriefingJob(const QString& jobID) const;
  // The meeting's newest alive job (createdAt, then id, descending) whatever its status;
  // also for a deleted meeting.
  [[nodiscard]] std::optional<StoredBriefingJob> fetchLatestBriefingJob(
      const QString& meetingID) const;
  // Alive pending or running jobs of alive meetings, oldest first (createdAt, then id).
  [[nodiscard]] QList<StoredBriefingJob> fetchUnfinishedBriefingJobs() const;
  // Whether the meeting has an alive job, whatever its status.
  [[nodiscard]] bool hasBriefingJobs(const QString& meetingID) const;
  // fetchStoredBriefingJob() and fetchLatestBriefingJob() inside the caller's transaction.
  [[nodiscard]] static std::optional<StoredBriefingJob> loadStoredBriefingJob(
      Transaction& transaction, const QString& jobID);
  [[nodiscard]] static std::optional<StoredBriefingJob> loadLatestBriefingJob(
      Transaction& transaction, const QString& meetingID);

  // The meeting's latest job and versions now, and again after each commit that changes
  // jobs, parts or versions; a deleted meeting still yields its notes.
  [[nodiscard]] ChangeStream<MeetingNotes> observeMeetingNotes(const QString& meetingID) const;
  // The badge of every meeting that has one, now and after each commit that changes jobs or
  // versions. Two statements per value, however many meetings there are.
  [[nodiscard]] ChangeStream<QMap<QString, NoteBadge>> observeNoteBadges() const;

  // ---- Outline (AppDatabaseOutline.cpp) ----

  // Replaces the meeting's outline with `state` at `now`, in one write: its state row (made
  // by the first outline write, then updated in place) takes the state's memory, processed
  // segments and language and the given status, last error, configuration and model; its
  // node rows are deleted and written again, ordinals 0 to n-1. Throws MeetingDeletionError
  // (notFound) when the meeting is missing or deleted; nothing changes then.
  void saveOutline(const QString& meetingID, const OutlineState& state, OutlineStatus status,
                   const QString& lastError, const std::optional<QString>& providerConfigID,
                   const QString& modelName, const QDateTime& now) const;
  // Sets only the status, last error and update time of the meeting's state row (made empty
  // when missing); nodes stay. Throws as saveOutline().
  void setOutlineStatus(const QString& meetingID, OutlineStatus status, const QString& lastError,
                        const QDateTime& now) const;
  // Starts the meeting's outline afresh: saveOutline() of the empty state, status idle, no
  // error, configuration or model. The state row keeps its id and creation time.
  void clearOutline(const QString& meetingID, const QDateTime& now) const;
  // The meeting's outline; none while it has no state row, whatever node rows exist. Deleted
  // meetings and marked rows are read too. JSON that does not decode reads as empty.
  [[nodiscard]] std::optional<StoredOutline> fetchStoredOutline(const QString& meetingID) const;
  // The same inside the caller's transaction.
  [[nodiscard]] static std::optional<StoredOutline> readStoredOutline(Transaction& transaction,
                                                                      const QString& meetingID);
  // fetchStoredOutline() now and after each commit that changes outline states or nodes.
  [[nodiscard]] ChangeStream<std::optional<StoredOutline>> observeStoredOutline(
      const QString& meetingID) const;
  // Alive meetings with the outline switched on and not being recorded, by start time, that
  // have an alive non-blank segment the outline has not worked in yet; meetings whose
  // outline stopped as partial are left out.
  [[nodiscard]] QStringList fetchMeetingsNeedingOutline() const;

  // ---- Library: people, todos, cards, hotwords, correction rules (AppDatabaseLibrary.cpp) ----
  // Writes refuse bad input with LibraryStoreError before anything is written.

  // People and their mentions (AppDatabasePeople.cpp).

  // Trims the name (emptyText when nothing is left) and the aliases, and drops blank aliases
  // and those whose normalized key the name or an earlier alias has. Touches no table.
  static void normalizePerson(PersonRecord& person);
  // A new person, normalised. The project is not checked.
  PersonRecord createPerson(const QString& projectID, const QString& name,
                            const QStringList& aliases, const QString& role,
                            const QString& organization, const QString& note,
                            const QDateTime& now) const;
  // Writes the normalised edit; the stored project and deletion time stay. notFound when
  // no row has the id.
  void updatePerson(PersonRecord person, const QDateTime& now) const;
  // Soft-deletes the person, removes its mentions and unlinks the todos it owned (their
  // owner text stays). notFound when no row has the id.
  void deletePerson(const QString& personID, const QDateTime& now) const;
  // Moves the second person into the first: its name and aliases become aliases, empty
  // role, organization and note are filled, mentions and owned todos move, and it is
  // soft-deleted. notFound for a missing or deleted party, equal ids or two projects.
  PersonRecord mergePerson(const QString& keptID, const QString& mergedID,
                           const QDateTime& now) const;
  // A new person of the source's project, taking the aliases with its keys from the source
  // and the source's mentions of `meetingIDs` and ownership of `todoIDs`. Returns the new
  // person. notFound when no source row exists; emptyText for a blank name.
  PersonRecord splitPerson(const QString& sourceID, const QString& name,
                           const QStringList& aliases, const QStringList& meetingIDs,
                           const QStringList& todoIDs, const QDateTime& now) const;
  // Links the person with the meeting unless it already is (the first origin stays).
  void addPersonMention(const QString& personID, const QString& meetingID, MentionOrigin origin,
                        const QDateTime& now) const;
  // Puts the keys of the name and the aliases on the project's ignore list; returns the ids
  // of the rows added (keys already there and empty keys add none).
  QStringList addPersonIgnores(const QString& projectID, const QString& name,
                               const QStringList& aliases, const QDateTime& now) const;
  // The meetings the person is mentioned in, newest first, deleted meetings included.
  [[nodiscard]] QStringList fetchPersonMeetingIDs(const QString& personID) const;
  // Person id -> meetings, oldest first, of the project's alive people in alive meetings.
  [[nodiscard]] QHash<QString, QStringList> fetchPersonMeetingMap(const QString& projectID) const;
  // Inside a caller's transaction: the project's alive people by name, then id.
  [[nodiscard]] static QList<PersonRecord> loadProjectPeople(Transaction& transaction,
                                                             const QString& projectID);
  [[nodiscard]] static QList<LibraryPerson> loadLibraryPeople(Transaction& transaction,
                                                              const QString& projectID);

  // Todos, learning cards, hotwords and correction rules (AppDatabaseLibrary.cpp).

  // A new open todo; its owner person is the one alive person of the project whose name or
  // alias has the owner's key. emptyText for a blank task.
  TodoRecord createTodo(const QString& projectID, const QString& task, const QString& ownerText,
                        const QString& dueText, const QList<TodoSubtask>& subtasks,
                        const QString& note, const std::optional<QString>& sourceMeetingID,
                        const QString& sourceTimeText, const QDateTime& now) const;
  // Writes the edit; project, status, completion and deletion stay as stored, blank subtasks
  // go, and the owner person is matched again only when the owner text changed. emptyText,
  // notFound.
  void updateTodo(TodoRecord todo, const QDateTime& now) const;
  // Ticks the todo off (completed now, also when it was done) or opens it again. notFound.
  void setTodoDone(const QString& todoID, bool done, const QDateTime& now) const;
  void deleteTodo(const QString& todoID, const QDateTime& now) const;
  // emptyText when the title is blank once spaces and tabs are trimmed.
  LearningCardRecord createLearningCard(const QString& projectID, LearningCardType type,
                                        const QString& title, const QString& summary,
                                        const QString& holder, const QString& reusableLine,
                                        const QStringList& tags,
                                        const std::optional<QString>& sourceMeetingID,
                                        const QString& sourceTimeText, const QDateTime& now) const;
  // Project and deletion stay as stored. emptyText, notFound.
  void updateLearningCard(LearningCardRecord card, const QDateTime& now) const;
  void deleteLearningCard(const QString& cardID, const QDateTime& now) const;
  // The new hotword, or the alive one of the same scope (global, or the project's) whose
  // category and normalized term are the same, unchanged. emptyText, invalidCategory.
  HotwordRecord createHotword(const std::optional<QString>& projectID, HotwordCategory category,
                              const QString& term, bool isGlobal,
                              const std::optional<QString>& sourceMeetingID,
                              const QDateTime& now) const;
  // Writes the edit and returns it; a global edit that repeats another alive global
  // hotword is dropped, its row soft-deleted, and the other one returned. The edit must
  // carry the deletion time the row has (an old copy cannot revive a row deleted
  // meanwhile): notFound otherwise, RecordError when no row has the id. emptyText,
  // invalidCategory.
  HotwordRecord updateHotword(HotwordRecord hotword, const QDateTime& now) const;
  void deleteHotword(const QString& hotwordID, const QDateTime& now) const;
  // A new enabled rule with both texts trimmed; duplicates are allowed. invalidRule.
  CorrectionRuleRecord createCorrectionRule(const std::optional<QString>& projectID,
                                            const QString& fromText, const QString& toText,
                                            bool isGlobal,
                                            const std::optional<QString>& sourceMeetingID,
                                            const QDateTime& now) const;
  // Writes the trimmed edit, its enabled flag included. Deletion as updateHotword().
  // invalidRule.
  void updateCorrectionRule(CorrectionRuleRecord rule, const QDateTime& now) const;
  void deleteCorrectionRule(const QString& ruleID, const QDateTime& now) const;
  // invalidRule unless both texts are non-empty and differ and the rule is global or has a
  // project. Trims nothing.
  static void validateCorrectionRule(const CorrectionRuleRecord& rule);
  // Inside a caller's write: marks the row deleted at `now` (again, if it was); an id no row
  // has changes nothing.
  static void softDeleteLibraryRow(Transaction& transaction, LibraryTable table,
                                   const QString& rowID, const QDateTime& now);

  // Reads of the library (AppDatabaseLibraryReads.cpp). The project itself is never read:
  // an id no project has gives an empty library.

  // fetchProjectLibrary() now, and again after each commit to a library table.
  [[nodiscard]] ChangeStream<ProjectLibrary> observeProjectLibrary(const QString& projectID) const;
  [[nodiscard]] ProjectLibrary fetchProjectLibrary(const QString& projectID) const;
  // The enabled rules of the meeting's project, then the enabled global ones, each in the
  // order they were made; empty when no meeting has the id. Whether the meeting uses its
  // library is the caller's question.
  [[nodiscard]] QList<CorrectionRuleRecord> fetchEnabledCorrectionRules(
      const QString& meetingID) const;
  // The project's alive people and its and the global alive hotwords (people-category
  // hotwords left out), for vocabulary hints.
  [[nodiscard]] VocabularySource fetchVocabularySource(const QString& projectID) const;
  // Project id -> counts, for every alive project; again after each commit that changes a
  // project or a library table.
  [[nodiscard]] ChangeStream<QHash<QString, LibraryCounts>> observeLibraryCounts() const;
  // What the project's library holds, by key, for matching extracted knowledge.
  [[nodiscard]] SedimentLibraryIndex fetchLibraryIndex(const QString& projectID) const;
  // Inside a caller's transaction.
  [[nodiscard]] static ProjectLibrary loadProjectLibrary(Transaction& transaction,
                                                         const QString& projectID);
  // Alive todos and cards of the project, newest first (then by id).
  [[nodiscard]] static QList<TodoRecord> loadProjectTodos(Transaction& transaction,
                                                          const QString& projectID);
  [[nodiscard]] static QList<LearningCardRecord> loadProjectCards(Transaction& transaction,
                                                                  const QString& projectID);
  // Alive hotwords of the project by category and term, then the global ones likewise.
  [[nodiscard]] static QList<HotwordRecord> loadLibraryHotwords(Transaction& transaction,
                                                                const QString& projectID);
  // Alive rules of the project by creation, then the global ones likewise.
  [[nodiscard]] static QList<CorrectionRuleRecord> loadLibraryRules(Transaction& transaction,
                                                                    const QString& projectID);
  [[nodiscard]] static SedimentLibraryIndex loadLibraryIndex(Transaction& transaction,
                                                             const QString& projectID);

  // ---- Knowledge jobs, candidates, review and undo (AppDatabaseKnowledge.cpp) ----
  // Refusals throw SedimentStoreError, and LibraryStoreError for rows the library refuses.

  // The meeting's job row, whether or not the meeting is alive.
  [[nodiscard]] std::optional<SedimentJobRecord> fetchSedimentJob(const QString& meetingID) const;
  // Writes the meeting's one job row with these values, making it on the first save (its
  // id, creation time and device stay from then on); an absent id clears a stored one. The
  // meeting is not checked.
  void saveSedimentJob(const QString& meetingID, SedimentJobStatus status,
                       const std::optional<QString>& noteVersionID,
                       const std::optional<QString>& providerConfigID, const QString& modelName,
                       const QString& lastError, const QDateTime& now) const;
  // Meetings whose job is still running, least recently saved first (deleted meetings too).
  [[nodiscard]] QStringList fetchRunningSedimentMeetingIDs() const;
  // The meeting's current note version unless it is deleted; none without one. Extraction
  // starts from it.
  [[nodiscard]] std::optional<NoteVersionRecord> fetchCurrentNoteVersion(
      const QString& meetingID) const;
  // The same inside the caller's transaction.
  [[nodiscard]] static std::optional<NoteVersionRecord> loadCurrentNoteVersion(
      Transaction& transaction, const QString& meetingID);
  // Replaces the meeting's pending candidates with the extracted ones that its project's
  // library and the meeting's earlier decisions leave over; returns how many candidates are
  // pending now. notFound when no meeting row has the id (a deleted meeting has one).
  int saveSedimentCandidates(const QString& meetingID, const SedimentExtraction& extraction,
                             const QDateTime& now) const;
  // The meeting's job, candidates and project people now, and after each commit to them.
  [[nodiscard]] ChangeStream<MeetingSediment> observeMeetingSediment(const QString& meetingID) const;
  // Meeting id -> number of pending candidates (meetings with none have no entry), now and
  // after each commit to the candidates.
  [[nodiscard]] ChangeStream<QHash<QString, int>> observePendingCandidateCounts() const;

  // Review decisions (AppDatabaseKnowledgeReview.cpp). Each returns what it did, for
  // undoSediment(). Candidates and the meeting are read inside the decision's write.

  // A new person of the meeting's project from the fields the user confirmed, mentioned in
  // the meeting. notFound, wrongGroup, alreadyDecided; emptyText for a blank name.
  SedimentUndo keepPersonCandidate(const QString& candidateID, const PersonCandidate& person,
                                   const QDateTime& now) const;
  // Adds the confirmed name and aliases to a live person of the meeting's project, fills
  // its empty role and organization, and mentions it in the meeting. notFound (also for a
  // missing, deleted or foreign person), wrongGroup, alreadyDecided.
  SedimentUndo mergePersonCandidate(const QString& candidateID, const QString& personID,
                                    const PersonCandidate& person, const QDateTime& now) const;
  // Marks the pending ones ignored and puts the names of person candidates on the project's
  // ignore list. Missing or decided candidates are passed over.
  SedimentUndo ignoreCandidates(const QStringList& candidateIDs, const QDateTime& now) const;
  // Makes a library row of each pending todo, card, hotword and correction candidate (from
  // its edit where `edits` has one) and marks it kept; the rows pass the checks of the
  // library's own create operations, and a hotword the project has already stands for the
  // candidate. Missing or decided candidates are passed over. wrongGroup for a person or an
  // edit of another kind; emptyText, invalidCategory, invalidRule: nothing is written.
  SedimentUndo keepCandidates(const QStringList& candidateIDs,
                              const QHash<QString, SedimentPayload>& edits,
                              const QDateTime& now) const;
  // Takes a decision back: removes the rows it created, except those written since (they
  // stay, with the mentions of a person that stays), takes back what a merge added to a
  // person where it is still there, and returns the candidates to their earlier status.
  void undoSediment(const SedimentUndo& undo, const QDateTime& now) const;

  // ---- Text replacement across meetings (AppDatabaseReplacement.cpp) ----
  // A rename or correction carried into the transcripts, outlines and current notes of
  // stored meetings and into a project's todo owners and card holders.

  // The alive meetings of the project, or all alive meetings, latest start first.
  [[nodiscard]] QStringList fetchProjectMeetingIDs(const QString& projectID) const;
  [[nodiscard]] QStringList fetchAllMeetingIDs() const;
  // What a replacement may rewrite in the meeting: its current note, its alive segments in
  // time order and its outline's nodes. A missing or deleted meeting has none of them.
  [[nodiscard]] SyncTexts fetchSyncTexts(const QString& meetingID) const;
  [[nodiscard]] static SyncTexts readSyncTexts(Transaction& transaction, const QString& meetingID);
  // How many replacements the project's alive todo owners and card holders would receive.
  [[nodiscard]] std::int64_t countLibraryReplacements(const LibrarySyncRules& library) const;
  // Rewrites the alive meetings among `meetingIDs` (a changed note becomes a new current
  // version of `source`; segments and outline nodes change in place), then, with `library`,
  // that project's todo owners and card holders; returns what changed, for
  // undoReplacements(). Not one write: each meeting is read and planned on a reader, then
  // written in short writes (its notes and outline, then its segments 128 at a time), each
  // of which plans again a text that changed since it was read, so other writers wait
  // milliseconds between them. When a write fails, what the earlier ones changed is taken
  // back before the error passes on. Blocks until done. invalidPlan when a meeting is named
  // twice (before any work); notFound for a planned segment without row.
  ReplacementUndo applyReplacements(const QStringList& meetingIDs,
                                    const QList<ReplacementRule>& rules,
                                    const QStringList& protectedTerms, NoteSource source,
                                    const std::optional<LibrarySyncRules>& library,
                                    const QDateTime& now) const;
  // Takes a replacement back wherever a text still holds what the replacement wrote; later
  // edits stay. Runs as short writes, like the replacement: a failure leaves the steps before
  // it taken, and taking the same record back again finishes the rest (a step already taken
  // finds nothing to do).
  void undoReplacements(const ReplacementUndo& undo, const QDateTime& now) const;
  // Inside a caller's write: sets the title and points of each of the meeting's stored
  // nodes with the id of one of `nodes`; anchors and order stay, unknown ids change nothing.
  static void writeOutlineNode(Transaction& transaction, const QString& meetingID,
                               const QList<OutlineNode>& nodes, const QDateTime& now);

  // Settings kept in the database (AppDatabaseSettings.cpp).
  // The output language of model prompts and their output: auto when nothing is saved or the
  // saved text names no language. One read; throws DatabaseError or RecordError.
  [[nodiscard]] OutputLanguage outputLanguage() const;
  // Saves the language with `now` as its time, one row per key. One write; throws
  // DatabaseError.
  void setOutputLanguage(OutputLanguage language, const QDateTime& now) const;
  // outputLanguage() now, and again after each committed change of appSetting.
  [[nodiscard]] ChangeStream<OutputLanguage> observeOutputLanguage() const;

private:
  AppDatabase(std::unique_ptr<DatabasePool> pool, QString deviceID);

  using Runner = void (AppDatabase::*)(const std::function<void(Transaction&)>&) const;
  template <class Body>
  auto run(Body& body, Runner runner) const -> std::invoke_result_t<Body&, Transaction&> {
    using Result = std::invoke_result_t<Body&, Transaction&>;
    if constexpr (std::is_void_v<Result>) {
      (this->*runner)([&](Transaction& transaction) { body(transaction); });
    } else {
      std::optional<Result> result;
      (this->*runner)([&](Transaction& transaction) { result.emplace(body(transaction)); });
      return std::move(*result);
    }
  }
  void runRead(const std::function<void(Transaction&)>& body) const;
  void runWrite(const std::function<void(Transaction&)>& body) const;
  void startObservation(std::shared_ptr<detail::ObservationSink> sink) const;

  std::unique_ptr<DatabasePool> m_pool;
  QString m_deviceID;
};

} // namespace tov
