#pragma once

#include "TovStore/Database/StoreTypes.h"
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

// The application's one SQLite database: a writer connection and up to five read-only readers
// on one file (WAL, synchronous NORMAL, foreign keys on outside migrations), never VACUUMed
// (the search tables are keyed by rowids). Shared by every thread. The store operations are
// grouped by area, one AppDatabase<Area>.cpp each; each is one read() or write() unless it
// says otherwise, blocks its caller, takes the time of a change from it, and throws
// DatabaseError (RecordError for a row that does not decode) besides the errors it names.
// Live rows are those not soft-deleted. Steps shared inside the store: StoreInternal.h.
class AppDatabase final {
public:
  // ---- Opening (AppDatabase.cpp, AppDatabaseSchema.cpp) ----
  // Opens (making its folder, mode 0700, and the file) and migrates the file at `path`, with
  // migrator() or a test's own; DatabaseError when that fails (earlier migrations stay).
  [[nodiscard]] static std::shared_ptr<AppDatabase> open(const QString& path, QString deviceID);
  [[nodiscard]] static std::shared_ptr<AppDatabase> open(const QString& path, QString deviceID,
                                                         const Migrator& migrator);
  // A fully migrated database in memory, on one connection; nothing reaches the disk.
  [[nodiscard]] static std::shared_ptr<AppDatabase> inMemory(QString deviceID);
  // "colloquay.sqlite" in the "Colloquay" folder of $XDG_DATA_HOME.
  [[nodiscard]] static QString defaultPath();
  // The schema migrations, in order.
  [[nodiscard]] static Migrator migrator();

  ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  // The installation that creates rows; written into their deviceID column.
  [[nodiscard]] const QString& deviceID() const { return m_deviceID; }

  // ---- Transactions and change streams ----
  // Runs `body` in one read transaction on a reader (a snapshot of the last commit), waiting
  // for a free reader; what it throws passes on. `body` never calls read(), write(), observe().
  template <class Body>
  auto read(Body&& body) const -> std::invoke_result_t<Body&, Transaction&> {
    return run(body, &AppDatabase::runRead);
  }
  // Runs `body` in one write transaction on the writer, after the writes before it; commits
  // when `body` returns, rolls everything back when `body` or the commit throws.
  template <class Body>
  auto write(Body&& body) const -> std::invoke_result_t<Body&, Transaction&> {
    return run(body, &AppDatabase::runWrite);
  }
  // Called by a long operation between its writes (never inside one): once the log has grown
  // long, waits until it has been copied back, so that the next write starts it over
  // instead of letting it grow for as long as the operation runs. Any thread.
  void waitForLogRoom() const;
  // How long the write that has waited longest for the writer has waited so far (zero when
  // none waits), so that a long operation can let it in before it waits long. Any thread.
  [[nodiscard]] std::chrono::steady_clock::duration longestWriterWait() const;
  // Whether SQLite has reported the file damaged, to any read or write. From then on
  // nothing more is written into it: every write throws DatabaseError (kind damaged) before
  // it begins, no checkpoint copies the log back, and closing leaves the log beside the
  // file. `handler` is called once when that happens (at once when it has), with SQLite's
  // words, on the thread whose statement heard it; it must not block. It replaces the one
  // before, none takes that away, and once this returns the one before is not called any
  // more. Any thread.
  [[nodiscard]] bool isDamaged() const;
  void onDamage(std::function<void(const QString& message)> handler) const;
  // A change stream of `fetch`: run now (after registering, so no commit is missed) and after
  // each commit to a table it read or declared (Transaction::declareObservedTables()), in read
  // transactions on the observation thread (in memory: the committing or observing thread);
  // `fetch` never calls read(), write(), observe(). A throw ends the stream; values queue.
  template <class Fetch>
  [[nodiscard]] auto observe(Fetch fetch) const
      -> ChangeStream<std::invoke_result_t<Fetch&, Transaction&>> {
    using Value = std::invoke_result_t<Fetch&, Transaction&>;
    auto channel = std::make_shared<detail::Channel<Value>>(std::move(fetch));
    startObservation(channel);
    return ChangeStream<Value>(std::move(channel));
  }

  // ---- Meetings: lifecycle, recordings, titles, deletion (Meetings) ----
  // MeetingDeletionError (notFound) for a missing or deleted meeting, unless "left alone".
  // Recording now; a missing or deleted project gives the system project (the record says so).
  MeetingRecord createMeeting(const MeetingDraft& draft, const QDateTime& now) const;
  // One full-track file's row, with its sample rate and channel count.
  RecordingRecord createRecording(const QString& meetingID, Track track,
                                  const QString& relativePath, const AudioFormatSpec& format,
                                  const QDateTime& now) const;
  // Whether the project's library serves the meeting; left alone.
  void setMeetingUseLibrary(const QString& meetingID, bool useLibrary,
                            const QDateTime& now) const;
  // Recording or interrupted becomes finishing, ended now; later states stay; left alone.
  bool markMeetingFinishing(const QString& meetingID, const QDateTime& now) const;
  // Live finishing meetings with no chunk left to transcribe become completed; their ids.
  QStringList completeFinishedMeetings(const QDateTime& now) const;
  struct RecoveredWork {
    int interruptedMeetings = 0;  // were recording
    int requeuedChunks = 0;       // were transcribing, now pending again
    friend bool operator==(const RecoveredWork&, const RecoveredWork&) = default;
  };
  // After an unclean exit: recording meetings become interrupted, transcribing chunks pending.
  RecoveredWork recoverInterruptedWork(const QDateTime& now) const;
  // Trimmed; MeetingTitleError (empty) before any write when nothing is left; left alone.
  void renameMeeting(const QString& meetingID, const QString& title, MeetingTitleSource source,
                     const QDateTime& now) const;
  // A trimmed generated title, stored only over a default title; true when stored.
  bool setGeneratedMeetingTitle(const QString& meetingID, const QString& title,
                                const QDateTime& now) const;
  // Commits the deletion mark, then calls `removeFolder` on this thread with the audio folder
  // ("meetings/<id>") and returns it; its error passes on with the meeting still deleted.
  // MeetingDeletionError (notFound; recording while recording) before anything changes.
  QString deleteMeeting(const QString& meetingID, const QDateTime& now,
                        const std::function<void(const QString& relativePath)>& removeFolder) const;

  // ---- Audio chunk queue (Chunks) ----
  // A closed chunk file waiting for transcription (pending, no attempts).
  AudioChunkRecord createAudioChunk(const QString& meetingID, const QString& recordingID,
                                    Track track, std::int64_t index, std::int64_t startMs,
                                    std::int64_t endMs, const QString& relativePath,
                                    const QDateTime& now) const;
  // Up to `limit` pending live chunks marked transcribing in one write, in work order: meetings
  // still recording first, then by meeting start, chunk start, mic before system.
  [[nodiscard]] QList<AudioChunkRecord> claimPendingChunks(int limit, const QDateTime& now) const;
  // A transcribing chunk becomes done with its segment in the same write; false (no write) for
  // any other status or id. MeetingDeletionError (notFound) for a deleted chunk or meeting.
  bool completeChunk(const QString& chunkID, const std::optional<SegmentDraft>& segment,
                     const QDateTime& now) const;
  // A transcribing chunk goes back to pending or fails, counting one attempt and keeping the
  // error's category and message. Otherwise as completeChunk().
  bool requeueChunk(const QString& chunkID, const ProviderError& error,
                    const QDateTime& now) const;
  bool failChunk(const QString& chunkID, const ProviderError& error, const QDateTime& now) const;
  // The user's retry of a failed live chunk of a live meeting (attempts and error kept).
  bool retryFailedChunk(const QString& chunkID, const QDateTime& now) const;
  [[nodiscard]] double pendingTranscriptionSeconds() const;

  // ---- Interruption marks (Interruptions) ----
  // A stretch without captured audio, `at` from the meeting's start.
  MeetingInterruptionRecord addMeetingInterruption(
      const QString& meetingID, std::chrono::milliseconds at,
      std::chrono::duration<double> duration, InterruptionReason reason,
      const QDateTime& now) const;
  // The meeting's live marks by offset, then id.
  [[nodiscard]] QList<MeetingInterruptionRecord>
  fetchMeetingInterruptions(const QString& meetingID) const;

  // ---- Meeting reads and streams (MeetingReads) ----
  // Live meetings, latest start first.
  [[nodiscard]] QList<MeetingRecord> fetchMeetings() const;
  // The row, deleted or not.
  [[nodiscard]] std::optional<MeetingRecord> fetchMeeting(const QString& meetingID) const;
  // A live meeting with its live segments (by start, track, id), chunks (by start, track) and
  // marks (by offset, id); nothing for a missing or deleted meeting.
  [[nodiscard]] std::optional<MeetingSnapshot> fetchMeetingSnapshot(const QString& meetingID) const;
  [[nodiscard]] ChangeStream<QList<MeetingRecord>> observeMeetings() const;
  [[nodiscard]] ChangeStream<std::optional<MeetingSnapshot>>
  observeMeetingSnapshot(const QString& meetingID) const;

  // ---- Imported meetings (Imports) ----
  // A decoded file's meeting, mic recording and pending chunks in one write (finishing).
  // ImportedMeetingError before any write for a bad id or a path leaving the data folder.
  MeetingRecord createImportedMeeting(const QString& meetingID, const ImportedMeetingDraft& draft,
                                      const QDateTime& now) const;

  // ---- Meeting audio facts and purge marks (MeetingAudio) ----
  // Nothing here deletes a file: the caller deletes files and marks them here.
  // What audio a live meeting still holds and the facts its retention is judged by.
  [[nodiscard]] std::optional<MeetingAudio> fetchMeetingAudio(const QString& meetingID) const;
  // The same for every live meeting with an unpurged recording or chunk file, earliest first.
  [[nodiscard]] QList<MeetingAudio> fetchMeetingsHoldingAudio() const;
  // The same for every live meeting with an undeleted chunk file, earliest first.
  [[nodiscard]] QList<MeetingAudio> fetchMeetingsHoldingChunkFiles() const;
  [[nodiscard]] bool hasPurgedRecording(const QString& meetingID) const;
  // Those of `meetingIDs` whose meeting is stored as deleted, by id; missing and live ones
  // are left out.
  [[nodiscard]] QStringList fetchDeletedMeetingIDs(const QStringList& meetingIDs) const;
  // Live meetings not recording that keep a recording file not purged, latest start first.
  [[nodiscard]] QStringList fetchStoppedMeetingIDsHoldingRecordings() const;
  // Records that these files were deleted (again, for rows already marked); unknown ids skip.
  void markChunkAudioDeleted(const QStringList& chunkIDs, const QDateTime& now) const;
  void markRecordingsPurged(const QStringList& recordingIDs, const QDateTime& now) const;

  // ---- Projects (Projects) ----
  // ProjectStoreError. What a deleted project held passes to the system project.
  // Live projects, user projects oldest first (ties by id), the system project last.
  [[nodiscard]] QList<ProjectRecord> fetchProjects() const;
  [[nodiscard]] ChangeStream<QList<ProjectRecord>> observeProjects() const;
  // The name trimmed (emptyName before any database work), the note as given.
  ProjectRecord createProject(const QString& name, const QString& note, const QDateTime& now) const;
  // emptyName, notFound, systemProject.
  void updateProject(const QString& id, const QString& name, const QString& note,
                     const QDateTime& now) const;
  // Hands everything the project held, deleted rows too, to the system project. notFound,
  // systemProject.
  void deleteProject(const QString& id, const QDateTime& now) const;
  // The live library items a deletion would hand on (own hotwords and rules only).
  [[nodiscard]] qint64 countProjectContent(const QString& projectID) const;
  // The live library items that came from the meeting plus the people mentioned in it.
  [[nodiscard]] qint64 countMeetingContent(const QString& meetingID) const;
  // Moves a meeting into a live project; with `moveLibraryContent` what came from it follows,
  // and people mentioned elsewhere too are copied rather than moved. notFound.
  void moveMeetingToProject(const QString& meetingID, const QString& targetProjectID,
                            bool moveLibraryContent, const QDateTime& now) const;

  // ---- Search (Search) ----
  // The trimmed text in meetings (with `all` their notes and outlines too) and the library:
  // one hit per meeting, at most 20 per list, with snippets; blank finds nothing.
  [[nodiscard]] SearchResults search(const QString& query, MeetingSearchScope scope) const;
  [[nodiscard]] ChangeStream<QList<MeetingSearchHit>> observeSearch(const QString& query) const;

  // ---- Provider configurations (ProviderConfigs) ----
  // Secrets live only in `credentials` (used outside transactions; CredentialStoreError
  // passes on). A kind with live configurations has exactly one default.

  // Live configurations, oldest first (ties by id).
  [[nodiscard]] QList<ProviderConfigRecord> fetchProviderConfigs() const;
  [[nodiscard]] QList<ProviderConfigRecord> fetchProviderConfigsOfKind(ProviderKind kind) const;
  [[nodiscard]] std::optional<ProviderConfigRecord> fetchDefaultProviderConfig(ProviderKind kind) const;
  // Saves a new configuration or edits the live one `id` names, secrets first (put back when
  // one fails). ProviderConfigStoreError: configDeleted, descriptorMismatch.
  ProviderConfigRecord saveProviderConfig(
      const std::optional<QString>& id, const ProviderDescriptor& descriptor,
      const std::optional<QString>& presetID, const QString& displayName,
      const QMap<QString, QString>& values, bool makeDefault, CredentialStore& credentials,
      const QDateTime& now) const;
  // The live configuration's fields with its stored secrets over them; RecordError (decoding)
  // for fields that do not decode.
  [[nodiscard]] std::optional<ResolvedProviderConfig> loadProviderConfigValues(
      const QString& id, const ProviderDescriptor& descriptor, CredentialStore& credentials) const;
  // Soft-deletes it (another may become the default), then removes its secrets.
  void deleteProviderConfig(const QString& id, const ProviderDescriptor& descriptor,
                            CredentialStore& credentials, const QDateTime& now) const;

  // ---- Prompt templates (PromptTemplates) ----
  // PromptTemplateError. Names and texts trimmed, texts up to PromptCustomization::maxChars.
  // The trimmed name and text, or emptyName, emptyText, tooLong (in this order). No I/O.
  [[nodiscard]] static PromptTemplateText validatePromptTemplate(const QString& name,
                                                                 const QString& text);
  PromptTemplateRecord createPromptTemplate(PromptKind kind, const QString& name,
                                            PromptMode mode, const QString& text,
                                            const QDateTime& now) const;
  void updatePromptTemplate(const QString& id, const QString& name, PromptMode mode,
                            const QString& text, const QDateTime& now) const;
  void deletePromptTemplate(const QString& id, const QDateTime& now) const;
  // The kind's only default, or none without an id; notFound for another kind's template.
  void setDefaultPromptTemplate(PromptKind kind, const std::optional<QString>& id,
                                const QDateTime& now) const;
  [[nodiscard]] QList<PromptTemplateRecord> fetchPromptTemplates(PromptKind kind) const;
  [[nodiscard]] ChangeStream<QList<PromptTemplateRecord>> observePromptTemplates(PromptKind kind) const;
  [[nodiscard]] std::optional<PromptTemplateRecord> fetchPromptCustomization(const QString& id) const;
  [[nodiscard]] std::optional<PromptCustomization> fetchDefaultPromptCustomization(PromptKind kind) const;

  // ---- Notes jobs and note versions (Notes) ----
  // A new current version of the meeting's notes (completing the draft's job, when it has
  // one, in the same write). NoteVersionStoreError (emptyBody) before any database work.
  NoteVersionRecord saveNoteVersion(const NoteVersionDraft& draft, const QDateTime& now) const;
  // NoteVersionStoreError (versionNotFound) unless it is a live version of that meeting.
  void setCurrentNoteVersion(const QString& versionID, const QString& meetingID,
                             const QDateTime& now) const;
  // Live versions newest first, also of a deleted meeting.
  [[nodiscard]] QList<NoteVersionRecord> fetchNoteVersions(const QString& meetingID) const;
  // Stores the job's row and exactly the state's parts in one write; a job whose note was
  // stored stays completed. DatabaseError when two parts share an index.
  void saveBriefingJob(const QString& meetingID, const BriefingJobState& state,
                       const QString& providerConfigID, BriefingTrigger trigger,
                       const QDateTime& now) const;
  // The job, deleted or not.
  [[nodiscard]] std::optional<StoredBriefingJob> fetchStoredBriefingJob(const QString& jobID) const;
  // The meeting's newest live job, whatever its status.
  [[nodiscard]] std::optional<StoredBriefingJob> fetchLatestBriefingJob(
      const QString& meetingID) const;
  // Live pending or running jobs of live meetings, oldest first.
  [[nodiscard]] QList<StoredBriefingJob> fetchUnfinishedBriefingJobs() const;
  [[nodiscard]] bool hasBriefingJobs(const QString& meetingID) const;
  [[nodiscard]] ChangeStream<MeetingNotes> observeMeetingNotes(const QString& meetingID) const;
  [[nodiscard]] ChangeStream<QMap<QString, NoteBadge>> observeNoteBadges() const;

  // ---- Outline (Outline) ----
  // Replaces the meeting's state row fields and node rows in one write.
  void saveOutline(const QString& meetingID, const OutlineState& state, OutlineStatus status,
                   const QString& lastError, const std::optional<QString>& providerConfigID,
                   const QString& modelName, const QDateTime& now) const;
  // Only the state row's status and last error; nodes stay.
  void setOutlineStatus(const QString& meetingID, OutlineStatus status, const QString& lastError,
                        const QDateTime& now) const;
  // saveOutline() of the empty state, idle; the state row keeps its id and creation.
  void clearOutline(const QString& meetingID, const QDateTime& now) const;
  // None without a state row; JSON that does not decode reads as empty.
  [[nodiscard]] std::optional<StoredOutline> fetchStoredOutline(const QString& meetingID) const;
  [[nodiscard]] ChangeStream<std::optional<StoredOutline>> observeStoredOutline(
      const QString& meetingID) const;
  // Live meetings not recording whose outline (on, not partial) has segments left to do.
  [[nodiscard]] QStringList fetchMeetingsNeedingOutline() const;

  // ---- People and their mentions (People) ----
  // LibraryStoreError before anything is written.
  // Trims name (emptyText) and aliases, dropping blank and repeated keys. No I/O.
  static void normalizePerson(PersonRecord& person);
  PersonRecord createPerson(const QString& projectID, const QString& name,
                            const QStringList& aliases, const QString& role,
                            const QString& organization, const QString& note,
                            const QDateTime& now) const;
  // The stored project and deletion time stay. notFound.
  void updatePerson(PersonRecord person, const QDateTime& now) const;
  // Also removes its mentions and unlinks its todos. notFound.
  void deletePerson(const QString& personID, const QDateTime& now) const;
  // The second person's names, empty fields, mentions and todos pass to the first. notFound.
  PersonRecord mergePerson(const QString& keptID, const QString& mergedID,
                           const QDateTime& now) const;
  // A new person taking the given aliases, mentions and todos from the source.
  PersonRecord splitPerson(const QString& sourceID, const QString& name,
                           const QStringList& aliases, const QStringList& meetingIDs,
                           const QStringList& todoIDs, const QDateTime& now) const;
  // Unless already linked (the first origin stays).
  void addPersonMention(const QString& personID, const QString& meetingID, MentionOrigin origin,
                        const QDateTime& now) const;
  // The ids of the ignore rows added for the keys of the name and aliases.
  QStringList addPersonIgnores(const QString& projectID, const QString& name,
                               const QStringList& aliases, const QDateTime& now) const;
  // Newest first, deleted meetings included.
  [[nodiscard]] QStringList fetchPersonMeetingIDs(const QString& personID) const;
  // Person id -> live meetings, oldest first, for the project's live people.
  [[nodiscard]] QHash<QString, QStringList> fetchPersonMeetingMap(const QString& projectID) const;

  // ---- Todos, learning cards, hotwords and correction rules (Library) ----
  // LibraryStoreError before anything is written.
  // An open todo owned by the one live person whose name or alias has the owner's key.
  TodoRecord createTodo(const QString& projectID, const QString& task, const QString& ownerText,
                        const QString& dueText, const QList<TodoSubtask>& subtasks,
                        const QString& note, const std::optional<QString>& sourceMeetingID,
                        const QString& sourceTimeText, const QDateTime& now) const;
  // Project, status, completion, deletion stay; the owner is matched again on a new text.
  void updateTodo(TodoRecord todo, const QDateTime& now) const;
  void setTodoDone(const QString& todoID, bool done, const QDateTime& now) const;
  void deleteTodo(const QString& todoID, const QDateTime& now) const;
  LearningCardRecord createLearningCard(
      const QString& projectID, LearningCardType type, const QString& title, const QString& summary,
      const QString& holder, const QString& reusableLine, const QStringList& tags,
      const std::optional<QString>& sourceMeetingID, const QString& sourceTimeText,
      const QDateTime& now) const;
  void updateLearningCard(LearningCardRecord card, const QDateTime& now) const;
  void deleteLearningCard(const QString& cardID, const QDateTime& now) const;
  // The new hotword, or the live one of the same scope, category and key, unchanged.
  HotwordRecord createHotword(
      const std::optional<QString>& projectID, HotwordCategory category, const QString& term,
      bool isGlobal, const std::optional<QString>& sourceMeetingID, const QDateTime& now) const;
  // The edit, or the live global hotword it repeats (the edited row is then soft-deleted).
  // The edit must carry the row's deletion time: notFound otherwise, RecordError without row.
  HotwordRecord updateHotword(HotwordRecord hotword, const QDateTime& now) const;
  void deleteHotword(const QString& hotwordID, const QDateTime& now) const;
  CorrectionRuleRecord createCorrectionRule(
      const std::optional<QString>& projectID, const QString& fromText, const QString& toText,
      bool isGlobal, const std::optional<QString>& sourceMeetingID, const QDateTime& now) const;
  // Deletion as updateHotword().
  void updateCorrectionRule(CorrectionRuleRecord rule, const QDateTime& now) const;
  void deleteCorrectionRule(const QString& ruleID, const QDateTime& now) const;

  // ---- Library reads (LibraryReads) ----
  // The project itself is never read: an id no project has gives an empty library.
  [[nodiscard]] ProjectLibrary fetchProjectLibrary(const QString& projectID) const;
  [[nodiscard]] ChangeStream<ProjectLibrary> observeProjectLibrary(const QString& projectID) const;
  // The meeting's project's enabled rules, then the global ones, each oldest first.
  [[nodiscard]] QList<CorrectionRuleRecord> fetchEnabledCorrectionRules(
      const QString& meetingID) const;
  // Live people and live non-people hotwords (the project's and global) for vocabulary hints.
  [[nodiscard]] VocabularySource fetchVocabularySource(const QString& projectID) const;
  // Project id -> counts, for every live project.
  [[nodiscard]] ChangeStream<QHash<QString, LibraryCounts>> observeLibraryCounts() const;
  // What the project's library holds, by key, for matching extracted knowledge.
  [[nodiscard]] SedimentLibraryIndex fetchLibraryIndex(const QString& projectID) const;

  // ---- Knowledge jobs and candidates (Knowledge) ----
  // SedimentStoreError, and LibraryStoreError for rows the library refuses.
  [[nodiscard]] std::optional<SedimentJobRecord> fetchSedimentJob(const QString& meetingID) const;
  // Writes the meeting's one job row (made on the first save); the meeting is not checked.
  void saveSedimentJob(const QString& meetingID, SedimentJobStatus status,
                       const std::optional<QString>& noteVersionID,
                       const std::optional<QString>& providerConfigID, const QString& modelName,
                       const QString& lastError, const QDateTime& now) const;
  // Meetings whose job is still running, least recently saved first.
  [[nodiscard]] QStringList fetchRunningSedimentMeetingIDs() const;
  // The current note version unless deleted: what extraction starts from.
  [[nodiscard]] std::optional<NoteVersionRecord> fetchCurrentNoteVersion(
      const QString& meetingID) const;
  // Replaces pending candidates with what the library and past decisions leave; the count.
  int saveSedimentCandidates(const QString& meetingID, const SedimentExtraction& extraction,
                             const QDateTime& now) const;
  [[nodiscard]] ChangeStream<MeetingSediment> observeMeetingSediment(const QString& meetingID) const;
  // Meeting id -> pending candidates (none: no entry).
  [[nodiscard]] ChangeStream<QHash<QString, int>> observePendingCandidateCounts() const;

  // ---- Knowledge review and undo (KnowledgeReview) ----
  // Each decision returns what it did, for undoSediment(); candidates are read in its write.
  // A new person mentioned in the meeting. notFound, wrongGroup, alreadyDecided, emptyText.
  SedimentUndo keepPersonCandidate(const QString& candidateID, const PersonCandidate& person,
                                   const QDateTime& now) const;
  // Adds names, fills an empty role and organization, mentions the person. As above.
  SedimentUndo mergePersonCandidate(const QString& candidateID, const QString& personID,
                                    const PersonCandidate& person, const QDateTime& now) const;
  // Pending ones become ignored; person names go on the project's ignore list.
  SedimentUndo ignoreCandidates(const QStringList& candidateIDs, const QDateTime& now) const;
  // A library row of each pending candidate (or its edit), checked as the library's create
  // operations check. wrongGroup, emptyText, invalidCategory, invalidRule.
  SedimentUndo keepCandidates(const QStringList& candidateIDs,
                              const QHash<QString, SedimentPayload>& edits,
                              const QDateTime& now) const;
  // Takes back what a decision wrote unless written since; candidates return to their status.
  void undoSediment(const SedimentUndo& undo, const QDateTime& now) const;

  // ---- Text replacement across meetings (Replacement) ----
  // Live meetings of the project, or all, latest start first.
  [[nodiscard]] QStringList fetchProjectMeetingIDs(const QString& projectID) const;
  [[nodiscard]] QStringList fetchAllMeetingIDs() const;
  // The meeting's current note, live segments in time order and outline nodes.
  [[nodiscard]] SyncTexts fetchSyncTexts(const QString& meetingID) const;
  // How many replacements the project's live todo owners and card holders would receive.
  [[nodiscard]] std::int64_t countLibraryReplacements(const LibrarySyncRules& library) const;
  // Rewrites the live meetings named, then with `library` its todo owners and card holders,
  // in short writes planned again from the rows, recorded as one run; a failure takes back
  // the earlier ones. invalidPlan for a meeting named twice; notFound for a planned segment
  // without row; takeBackPending when what was changed before a failure is still there (the
  // next start takes it back).
  ReplacementUndo applyReplacements(
      const QStringList& meetingIDs, const QList<ReplacementRule>& rules,
      const QStringList& protectedTerms, NoteSource source,
      const std::optional<LibrarySyncRules>& library, const QDateTime& now) const;
  // Where a text still holds what it wrote, in short writes, under the replacement's own
  // record (the next start finishes an undo cut short); nothing once that record is spent.
  void undoReplacements(const ReplacementUndo& undo, const QDateTime& now) const;
  // At start: takes back unfinished replacements, finishes unfinished undos, and returns the
  // record of a completed replacement whose undo was never offered (as offered now).
  std::optional<ReplacementUndo> recoverReplacementRuns(const QDateTime& now) const;
  // The undo of replacement `runID` is on offer: the next start does not offer it again.
  // The records of other offered replacements go, but those of `undoing` (whose undo runs).
  void noteReplacementOffered(const QString& runID, const QStringList& undoing,
                              const QDateTime& now) const;

  // ---- Settings kept in the database (Settings) ----
  // Auto when nothing, or no language, is saved.
  [[nodiscard]] OutputLanguage outputLanguage() const;
  void setOutputLanguage(OutputLanguage language, const QDateTime& now) const;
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
