#pragma once

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/DetailFocus.h"
#include "ColloquayMac/Model/ExportEntry.h"
#include "ColloquayMac/Model/ExportOutcome.h"
#include "ColloquayMac/Model/ExportSheetState.h"
#include "ColloquayMac/Model/ImportSettings.h"
#include "ColloquayMac/Model/ImportSheetState.h"
#include "ColloquayMac/Model/LibraryFocus.h"
#include "ColloquayMac/Model/MeetingAudioState.h"
#include "ColloquayMac/Model/PendingRecordingDeletion.h"
#include "ColloquayMac/Model/PendingRetentionChange.h"
#include "ColloquayMac/Model/RenameRequest.h"
#include "ColloquayMac/Model/SidebarItem.h"
#include "ColloquayMac/Model/UndoToast.h"
#include "TovCore/Meeting/RetentionPolicy.h"
#include "TovCore/Support/CancelToken.h"
#include "TovEngine/BriefingProgress.h"
#include "TovEngine/OutlineActivity.h"
#include "TovEngine/QueueStatus.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Values/MeetingNotes.h"
#include "TovStore/Values/ProjectLibrary.h"
#include "TovStore/Values/SearchResults.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace tov {

class AudioCapture;
class AudioCleanupService;
class ImportService;
class MeetingPlayer;
class MonotonicClock;
class PlaybackAudioSessionPort;
class PromptTemplateDraft;
class RecordingSession;
struct RecordingPhase;
struct MeetingSyncPreview;
struct NoteVersionRecord;
struct ReplacementRule;
struct ReplacementUndo;
struct SedimentUndo;
struct SyncRequest;
enum class CaptureMode;
enum class CleanupBlocker;
enum class DetailLevel;
enum class NoteForm;
enum class OutputLanguage;
enum class PromptKind;

using SidebarSelection = QSet<SidebarItem>;
using NoteBadgeMap = QMap<QString, NoteBadge>;                // meeting id -> badge
using LibraryCountsMap = QHash<QString, LibraryCounts>;       // project id -> counts
using PendingCountMap = QHash<QString, std::int64_t>;         // meeting id -> pending candidates
using OutlineActivityMap = QHash<QString, OutlineActivity>;   // meeting id -> activity
using HotwordSupportMap = QHash<QString, bool>;               // asr configuration id -> takes hotwords

// The application's one observable model: what the views show, mirrored from the store's
// change streams and the engine's progress streams, and every user action as an operation.
//
// Main thread: every property, operation and task body; no lock. Every property notifies
// only when its value changes (lists, sets and maps compared by value, so an equal
// re-delivery of a store stream is silent), except `undoToast`, which notifies on every
// assignment since a banner cannot be compared. Long store and file work runs on other
// threads; only its result is applied here. Failures of actions are shown through
// `errorMessage` (their failure prefix followed by the error's description).
class AppModel : public QObject {
  Q_OBJECT
  // Mirrors of the store and the engine, written by the background loops.
  Q_PROPERTY(QList<tov::MeetingRecord> meetings READ meetings NOTIFY meetingsChanged)
  Q_PROPERTY(QList<tov::ProjectRecord> projects READ projects NOTIFY projectsChanged)
  Q_PROPERTY(tov::PendingCountMap pendingSedimentCounts READ pendingSedimentCounts NOTIFY pendingSedimentCountsChanged)
  Q_PROPERTY(tov::LibraryCountsMap libraryCounts READ libraryCounts NOTIFY libraryCountsChanged)
  Q_PROPERTY(tov::NoteBadgeMap noteBadges READ noteBadges NOTIFY noteBadgesChanged)
  Q_PROPERTY(tov::OutlineActivityMap outlineActivity READ outlineActivity NOTIFY outlineActivityChanged)
  Q_PROPERTY(tov::QueueStatus queueStatus READ queueStatus NOTIFY queueStatusChanged)
  Q_PROPERTY(std::optional<tov::BriefingProgress> briefingProgress READ briefingProgress NOTIFY briefingProgressChanged)
  // Selection, focus and requests between views.
  Q_PROPERTY(tov::SidebarSelection sidebarSelections READ sidebarSelections WRITE setSidebarSelections NOTIFY sidebarSelectionsChanged)
  Q_PROPERTY(std::optional<tov::DetailFocus> detailFocus READ detailFocus WRITE setDetailFocus NOTIFY detailFocusChanged)
  Q_PROPERTY(std::optional<tov::LibraryFocus> libraryFocus READ libraryFocus WRITE setLibraryFocus NOTIFY libraryFocusChanged)
  Q_PROPERTY(std::optional<QString> newRecordingProjectID READ newRecordingProjectID WRITE setNewRecordingProjectID NOTIFY newRecordingProjectIDChanged)
  Q_PROPERTY(std::optional<tov::RenameRequest> renameRequest READ renameRequest WRITE setRenameRequest NOTIFY renameRequestChanged)
  Q_PROPERTY(QSet<QString> regeneratingTitles READ regeneratingTitles NOTIFY regeneratingTitlesChanged)
  // Search.
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(tov::SearchResults searchResults READ searchResults NOTIFY searchResultsChanged)
  Q_PROPERTY(std::optional<QString> searchError READ searchError NOTIFY searchErrorChanged)
  Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
  Q_PROPERTY(qint64 searchGeneration READ searchGeneration NOTIFY searchGenerationChanged)
  // Messages.
  Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(std::optional<tov::UndoToast> undoToast READ undoToast WRITE setUndoToast NOTIFY undoToastChanged)
  // Service configurations and the engine's workers.
  Q_PROPERTY(QList<tov::ProviderConfigRecord> providerConfigs READ providerConfigs NOTIFY providerConfigsChanged)
  Q_PROPERTY(tov::HotwordSupportMap hotwordSupport READ hotwordSupport NOTIFY hotwordSupportChanged)
  Q_PROPERTY(bool backgroundWorkStarted READ backgroundWorkStarted NOTIFY backgroundWorkStartedChanged)
  // Stored audio, the player and retention.
  Q_PROPERTY(tov::RetentionPolicy retentionPolicy READ retentionPolicy WRITE setRetentionPolicy NOTIFY retentionPolicyChanged)
  Q_PROPERTY(qint64 audioUsageBytes READ audioUsageBytes NOTIFY audioUsageBytesChanged)
  Q_PROPERTY(tov::MeetingAudioState audioState READ audioState NOTIFY audioStateChanged)
  Q_PROPERTY(std::optional<QString> loadedPlayerMeetingID READ loadedPlayerMeetingID NOTIFY loadedPlayerMeetingIDChanged)
  Q_PROPERTY(std::optional<tov::PendingRecordingDeletion> pendingRecordingDeletion READ pendingRecordingDeletion WRITE setPendingRecordingDeletion NOTIFY pendingRecordingDeletionChanged)
  Q_PROPERTY(bool isDeletingRecording READ isDeletingRecording NOTIFY isDeletingRecordingChanged)
  Q_PROPERTY(std::optional<QString> deferredAudioError READ deferredAudioError WRITE setDeferredAudioError NOTIFY deferredAudioErrorChanged)
  Q_PROPERTY(std::optional<tov::PendingRetentionChange> pendingRetentionChange READ pendingRetentionChange WRITE setPendingRetentionChange NOTIFY pendingRetentionChangeChanged)
  // Export.
  Q_PROPERTY(std::optional<QString> exportFolderName READ exportFolderName NOTIFY exportFolderNameChanged)
  Q_PROPERTY(std::optional<tov::ExportOutcome> exportResult READ exportResult WRITE setExportResult NOTIFY exportResultChanged)
  Q_PROPERTY(std::optional<tov::ExportSheetState> exportSheet READ exportSheet WRITE setExportSheet NOTIFY exportSheetChanged)
  Q_PROPERTY(qint64 exportPlanGeneration READ exportPlanGeneration NOTIFY exportPlanGenerationChanged)
  // Import.
  Q_PROPERTY(std::optional<tov::ImportSheetState> importSheet READ importSheet WRITE setImportSheet NOTIFY importSheetChanged)

public:
  using MakeCapture = std::function<std::shared_ptr<AudioCapture>(CaptureMode)>;

  struct Options {
    // None: the capture factory of the sound server (AudioCaptureFactory::make).
    MakeCapture makeCapture;
    // Paces the undo banner's 8 s, the stop's waiting, the retries of failed streams and
    // the daily retention run; none: the steady clock. Must outlive the model.
    const MonotonicClock* clock = nullptr;
    // The time of changes; none: the current time.
    std::function<QDateTime()> now;
    // Told, on a worker thread, of every query a search hands to the store; for tests.
    std::function<void(const QString& query)> onStoreSearch;
    // Prepares the audio session around playback; none: the desktop's, which needs nothing.
    std::shared_ptr<PlaybackAudioSessionPort> playbackPort;
    // Told, on a worker thread, of every measure of the stored audio before it goes back to
    // the model; for tests.
    std::function<void(std::int64_t bytes)> onAudioMeasured;
  };

  // Asks where to export a meeting's audio before its deletion (a save panel opened
  // without blocking); none when the user cancels. Main thread.
  using ChooseAudioExportDestination =
      std::function<QCoro::Task<std::optional<QString>>(PendingRecordingDeletion deletion)>;
  // Asks for an export folder (a folder panel opened without blocking); none when the user
  // cancels. Main thread.
  using ChooseExportFolder = std::function<QCoro::Task<std::optional<QString>>()>;
  // Shows a path selected in the file manager. Main thread; returns at once.
  using RevealInFileManager = std::function<void(const QString& path)>;

  // Main thread; does not fail. Builds the recording session and the player, reads the
  // retention policy and the export folder from the settings; starts nothing.
  explicit AppModel(AppEnvironment environment, QObject* parent = nullptr);
  AppModel(AppEnvironment environment, Options options, QObject* parent = nullptr);
  // Ends the model's loops and the queue's run loop started by the consent gate.
  ~AppModel() override;

  // ---- Constants ----
  [[nodiscard]] const AppEnvironment& environment() const { return m_environment; }
  [[nodiscard]] RecordingSession& session() const { return *m_session; }
  [[nodiscard]] MeetingPlayer& player() const { return *m_player; }

  // ---- Start and background work ----
  // Once, right after construction: sets up on-device transcription where it is offered and
  // nothing declines or has it yet, loads the provider configurations, starts the engine's
  // workers when a privacy consent is stored, and starts the loops that mirror the store's
  // and the engine's streams into the properties, and the daily audio clean-up. A store
  // stream that fails shows its failure once and is subscribed again after a growing pause.
  void startBackgroundWork();
  // Starts the engine's workers (the queue's run loop; the resumption of unfinished
  // outlines, notes jobs and knowledge jobs) once per model, when `defaults` hold a consent
  // of a version above 0; else does nothing. Called again when the onboarding completes.
  void startBackgroundWorkIfConsented(QSettings& defaults);
  // Measures the stored audio on a worker thread and sets `audioUsageBytes`; returns at once.
  void refreshAudioUsage();

  // ---- Recording ----
  // Stops the recording and returns once the session has left `stopping`, or after a
  // ceiling of a minute (logged), so quitting never hangs. Capture problems of the stopped
  // recording become `errorMessage`. Nothing to stop: returns at once, silently.
  [[nodiscard]] QCoro::Task<void> stopRecordingAndWait();

  // ---- Service configurations ----
  // Reloads the stored configurations whose service the registry knows (a failed read
  // gives none, silently) and recomputes `hotwordSupport`. Synchronous.
  void refreshProviderConfigs();
  [[nodiscard]] QList<ProviderConfigRecord> llmConfigs() const;
  [[nodiscard]] QList<ProviderConfigRecord> transcriptionConfigs() const;
  // The first configuration marked default, else the first; none for an empty list.
  [[nodiscard]] static std::optional<QString> defaultConfigID(const QList<ProviderConfigRecord>& configs);
  [[nodiscard]] std::optional<QString> defaultLLMConfigID() const;
  [[nodiscard]] std::optional<QString> defaultTranscriptionConfigID() const;
  // Meetings exist, or a configuration other than the automatically seeded on-device one.
  [[nodiscard]] bool hasUserContent() const;
  // The catalog has a language-model service: the settings then show what concerns them.
  // Asked afresh each time; the built-in catalog always has one.
  [[nodiscard]] bool offersLanguageModels() const;

  // ---- Selection ----
  // The meeting when the selection is exactly one meeting.
  [[nodiscard]] std::optional<QString> selectedMeetingID() const;
  // The selected meetings in ascending order when there are two or more; else empty.
  [[nodiscard]] QStringList multiSelectedMeetingIDs() const;
  // With exactly one item selected: a library section's project, or the project of the
  // selected meeting (none when it is not in `meetings`). Otherwise none.
  [[nodiscard]] std::optional<QString> selectedProjectID() const;
  // The project of the last import or recording ("Colloquay.lastProjectID"), else
  // "project-uncategorized".
  [[nodiscard]] static QString lastProjectID();
  // Asked before `sidebarSelections` changes to another value: false keeps the current
  // selection and notifies it again, so the sidebar shows it again. A view holding unsaved
  // work sets it while it does, asks the user and sets the selection itself once allowed.
  using SelectionGuard = std::function<bool(const SidebarSelection& next)>;
  void setSelectionGuard(const QObject* owner, SelectionGuard guard);
  // Only the owner's guard is taken away.
  void clearSelectionGuard(const QObject* owner);

  // ---- Projects and meetings ----
  // Moves the project's content to the system project and deletes it; a selected library
  // section of it is deselected. Failure: `errorMessage` = projectErrorText().
  void deleteProject(const QString& projectID);
  // Failure: `errorMessage` = "移动会议失败".
  void moveMeeting(const QString& meetingID, const QString& targetProjectID, bool moveKnowledge);
  // "项目名称不能为空", "「未分类」不能改名或删除", else "保存项目失败".
  [[nodiscard]] static QString projectErrorText(const std::exception& error);

  // ---- Undo banner ----
  // Shows a new banner (replacing any) and clears it after 8 s on the monotonic clock,
  // unless a newer banner replaced it by then.
  void showUndoToast(const QString& message, std::function<void()> undo);
  // The undo action of one knowledge review change: takes `undo` back in the store with the
  // time it runs; on failure "撤销失败" on the model, while it still exists.
  [[nodiscard]] std::function<void()> undoSedimentStatusChange(SedimentUndo undo);
  // Applies a rename or correction to the previews the user kept, in one write on a worker
  // thread (it may rewrite many meetings), and then offers its undo in a banner ("已更新 N
  // 场会议", or "已更新待办负责人 / 观点持有人" when only the library changed); nothing
  // changed: no banner. Failure: "替换失败，未做任何修改", or, when the store could not take
  // back what it had changed, "替换失败，已做的修改将在下次启动时撤回". A discarded task runs
  // to its end.
  QCoro::Task<void> applyNameReplacement(const SyncRequest& request,
                                         const QList<ReplacementRule>& rules,
                                         const QList<MeetingSyncPreview>& previews);

  // ---- Search and focus (AppModelSearch.cpp) ----
  // Searches the store for the trimmed `searchText` 0.2 s after the last call, off the main
  // thread; only the newest search writes `searchResults` (or `searchError` "搜索失败").
  // A blank text clears the results at once.
  void runSearch();
  // Selects the hit's meeting alone and focuses the tab of the hit's place (a transcript
  // hit with its position).
  void openSearchHit(const MeetingSearchHit& hit);
  // Drops a focus that no longer matches the one selected item.
  void reconcileFocus();

  // ---- Meeting audio (AppModelAudio.cpp) ----
  // Why the meeting's audio cannot be deleted now; none when it can. A missing meeting or a
  // failed read: nothingToDelete. Synchronous (one store read).
  [[nodiscard]] std::optional<CleanupBlocker> recordingCleanupBlocker(const QString& meetingID) const;
  // Sets `pendingRecordingDeletion` (the view opens the sheet), or shows the blocker.
  void requestRecordingDeletion(const QString& meetingID);
  // Carries out the pending deletion once (a second call while one runs does nothing),
  // exporting the audio first when asked; the outcome goes to `deferredAudioError`.
  QCoro::Task<void> confirmRecordingDeletion(bool exportFirst);
  // The save panel of an export before deletion; set by the main window. None: every
  // export is cancelled.
  void setAudioExportDestinationChooser(ChooseAudioExportDestination chooser);
  // The file name the save panel suggests: the local start date, the title with "/" and
  // ":" made "-", ".m4a".
  [[nodiscard]] static QString suggestedAudioExportFileName(const PendingRecordingDeletion& deletion);
  // Applies a policy that would delete nothing now; else sets `pendingRetentionChange`. A
  // later request (or the current policy again) supersedes a check still counting.
  QCoro::Task<void> requestRetentionPolicyChange(RetentionPolicy policy);
  // The pane's answer to `pendingRetentionChange`: applies it, or drops it.
  void confirmRetentionPolicyChange();
  void cancelRetentionPolicyChange();
  // "删除录音…", or with a blocker "删除录音…（<label>）".
  [[nodiscard]] static QString deleteRecordingMenuTitle(std::optional<CleanupBlocker> blocker);
  // "将删除 N 场会议的录音，无法恢复".
  [[nodiscard]] static QString retentionChangeWarning(const PendingRetentionChange& change);
  // "录音占用：" with whole MB below 1 GiB, else GB with one decimal.
  [[nodiscard]] static QString audioUsageText(std::int64_t bytes);

  // ---- Player audio and retention runs (AppModelAudio.cpp) ----
  // Hands the meeting's full tracks to the player and sets `audioState`; a recording or
  // missing meeting gives none, deleted audio purged. The player drops a stale load.
  QCoro::Task<void> loadPlayerAudio(const QString& meetingID);
  // The main window calls it on every phase change: while starting or recording, the
  // player lets its files go and `audioState` is none.
  void releasePlayerForRecording(const RecordingPhase& phase);
  // Applies the current retention policy off the main thread, then measures the audio and
  // reloads the selected meeting when its audio went. Returns at once.
  void startRetentionRun();

  // ---- Prompt templates, output language, titles, library switch (AppModelPrompts.cpp) ----
  // Failures become `errorMessage` (a template's own refusal text, else the prefix and
  // the error). Synchronous single store writes.
  void setOutputLanguage(OutputLanguage language);
  // The saved template's id; none on failure.
  std::optional<QString> savePromptTemplate(const PromptTemplateDraft& draft);
  void deletePromptTemplate(const QString& templateID);
  // None: the kind goes back to the built-in prompt.
  void setDefaultPromptTemplate(PromptKind kind, const std::optional<QString>& templateID);
  // A language-model configuration exists.
  [[nodiscard]] bool hasLLMProvider() const;
  // True when the title was stored; a blank title: false without a message.
  bool renameMeeting(const QString& meetingID, const QString& title);
  // Asks the title runner once per meeting at a time; the meeting is in
  // `regeneratingTitles` while it works. A failure or a missing service becomes
  // `errorMessage`.
  QCoro::Task<void> regenerateTitle(const QString& meetingID);
  void setMeetingUsesLibrary(const QString& meetingID, bool useLibrary);
  // The last stored choice ("Colloquay.useLibrary"); true without one.
  [[nodiscard]] static bool defaultUseLibrary();
  // None below one word; else how many hotwords and names go to which service.
  [[nodiscard]] static std::optional<QString> hotwordSummaryText(std::int64_t count,
                                                                 bool serviceTakesHotwords);

  // ---- Export (AppModelExport.cpp) ----
  // Store and file work runs on worker threads; failures become `errorMessage`. Each task
  // holds the model weakly and does nothing once it is gone.
  // The folder panel of every export folder choice; set by the main window. None: every
  // choice is cancelled.
  void setExportFolderChooser(ChooseExportFolder chooser);
  void setFileManagerReveal(RevealInFileManager reveal);
  // The folder panel's answer.
  QCoro::Task<std::optional<QString>> pickExportFolder();
  // Asks for a folder and stores it as the default; none when cancelled or not stored.
  QCoro::Task<std::optional<QString>> chooseExportFolder();
  // The default folder has become unusable: says so, clears `exportFolderName`, and drops
  // it from the settings unless it may come back (a volume that is not mounted).
  void forgetExportFolder();
  // Opens the export sheet for `entry` once the folder is known and its state is built
  // (then counts its files); a first export asks for the default folder first.
  QCoro::Task<void> presentExport(const ExportEntry& entry);
  // Counts the files of the sheet's requests on a worker thread; a result overtaken by a
  // newer count, a dismissal or an export is dropped. The sheet calls it whenever its
  // request list changes.
  void refreshExportPlan();
  // A folder for this export only; the default stays.
  QCoro::Task<void> chooseOneOffExportFolder();
  // Closes the sheet, unless an export runs.
  void dismissExportSheet();
  // Exports the sheet's requests, then closes the sheet and sets `exportResult`. Refused
  // while counting, exporting, with nothing to write, and during a recording (with a message).
  QCoro::Task<void> runExport();
  // "导出", or "导出 N 个文件" once the count is known.
  [[nodiscard]] static QString exportButtonTitle(std::optional<int> fileCount);
  // "导出 N 场会议…".
  [[nodiscard]] static QString exportSelectionTitle(qsizetype count);
  // The result's summary: written files, or the failures.
  [[nodiscard]] static QString exportFailureText(const ExportOutcome& outcome);
  // Removed and kept old files, and edited files overwritten; empty, or every part starting
  // with a line feed.
  [[nodiscard]] static QString exportCleanupText(const ExportOutcome& outcome);
  // What the file manager should show for an outcome: the project folder of the first
  // written (else failed) path under the export folder, or the export folder itself.
  [[nodiscard]] static QString exportRevealTarget(const ExportOutcome& outcome);
  void revealExport(const ExportOutcome& outcome);

  // ---- Import (AppModelImport.cpp) ----
  // Asks for the files to import (a file dialog opened without blocking); empty when the
  // user cancels. Main thread.
  using ChooseImportFiles = std::function<QCoro::Task<QList<QUrl>>()>;
  // Set by the main window. None: the panel never opens.
  void setImportFileChooser(ChooseImportFiles chooser);
  // Asks for files, then prepareImport() with them and `projectID`. Does nothing while an
  // import sheet is set or any window has a modal sheet up. Returns at once.
  void presentImportPanel(const std::optional<QString>& projectID);
  // Looks at the files off the main thread, then sets `importSheet` (confirming) for them,
  // with `projectID`, else the selected item's project, else the last import's, passed
  // through resolveProjectID against `projects` (when there are any). Nothing for an empty
  // list, while a sheet is set or up, or when a sheet was set meanwhile. Returns at once.
  void prepareImport(const QList<QUrl>& files, const std::optional<QString>& projectID);
  // Runs the import the sheet describes, when it can start: remembers its project (and its
  // library choice when `vocabularyCount` > 0), reports each file's start in the sheet's
  // phase, then selects the last meeting made and closes the sheet, or leaves it listing
  // the files that failed. `vocabularyCount`: the chosen project's vocabulary entries; 0
  // means the meetings use the library. Returns at once.
  void startImport(std::int64_t vocabularyCount);
  // The sheet's cancel, done and dismissal: clears `importSheet` unless an import runs.
  void closeImportSheet();
  // The file dialog's name filter: the importable extensions in lower and upper case.
  [[nodiscard]] static QString importNameFilter();
  // Some window of the application has a modal sheet or dialog up.
  [[nodiscard]] static bool hasAttachedSheet();

  // ---- Transcription, notes and outline actions ----
  // Each hands the request to the engine and returns at once; a refusal becomes
  // `errorMessage`. None waits for the work itself.
  void resumeTranscription();
  // Sets a failed chunk back to pending (a failed write is dropped) and wakes the queue.
  void retryFailedChunk(const QString& chunkID);
  void regenerateNotes(const QString& meetingID, NoteForm form, DetailLevel detail,
                       const QString& providerConfigID,
                       const std::optional<QString>& promptTemplateID, OutputLanguage language);
  void resumeNotesGeneration(const QString& meetingID);
  void cancelNotesGeneration(const QString& meetingID);
  // `reset`: clear the outline and organise the whole transcript again.
  void runOutline(const QString& meetingID, bool reset);
  void cancelOutline(const QString& meetingID);
  // Stores the edit as the current version; false with `errorMessage` set ("纪要不能为空"
  // for a blank text) when it was not stored.
  bool saveEditedNotes(const NoteVersionRecord& base, const QString& text);
  // Makes the version its meeting's current one; a failure becomes `errorMessage`
  // ("切换版本失败：…"). Synchronous (one store write).
  void switchNoteVersion(const NoteVersionRecord& version);

  // ---- Properties ----
  [[nodiscard]] const QList<MeetingRecord>& meetings() const { return m_meetings; }
  // The status to show for `meeting`: its stored one, except that a recording this run has
  // stopped whose stored status still says recording (its finishing mark waits for room on
  // a full disk, or the store's news of it is on its way) is finishing.
  [[nodiscard]] MeetingStatus shownStatus(const MeetingRecord& meeting) const;
  [[nodiscard]] const QList<ProjectRecord>& projects() const { return m_projects; }
  [[nodiscard]] const PendingCountMap& pendingSedimentCounts() const { return m_pendingSedimentCounts; }
  [[nodiscard]] const LibraryCountsMap& libraryCounts() const { return m_libraryCounts; }
  [[nodiscard]] const NoteBadgeMap& noteBadges() const { return m_noteBadges; }
  [[nodiscard]] const OutlineActivityMap& outlineActivity() const { return m_outlineActivity; }
  [[nodiscard]] const QueueStatus& queueStatus() const { return m_queueStatus; }
  [[nodiscard]] const std::optional<BriefingProgress>& briefingProgress() const { return m_briefingProgress; }

  [[nodiscard]] const SidebarSelection& sidebarSelections() const { return m_sidebarSelections; }
  void setSidebarSelections(SidebarSelection selections);
  [[nodiscard]] const std::optional<DetailFocus>& detailFocus() const { return m_detailFocus; }
  void setDetailFocus(std::optional<DetailFocus> focus);
  [[nodiscard]] const std::optional<LibraryFocus>& libraryFocus() const { return m_libraryFocus; }
  void setLibraryFocus(std::optional<LibraryFocus> focus);
  [[nodiscard]] const std::optional<QString>& newRecordingProjectID() const { return m_newRecordingProjectID; }
  void setNewRecordingProjectID(std::optional<QString> projectID);
  [[nodiscard]] const std::optional<RenameRequest>& renameRequest() const { return m_renameRequest; }
  void setRenameRequest(std::optional<RenameRequest> request);
  [[nodiscard]] const QSet<QString>& regeneratingTitles() const { return m_regeneratingTitles; }

  [[nodiscard]] const QString& searchText() const { return m_searchText; }
  void setSearchText(QString text);
  [[nodiscard]] const SearchResults& searchResults() const { return m_searchResults; }
  [[nodiscard]] const std::optional<QString>& searchError() const { return m_searchError; }
  [[nodiscard]] bool isSearching() const { return m_isSearching; }

  [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
  void setErrorMessage(std::optional<QString> message);
  [[nodiscard]] const std::optional<UndoToast>& undoToast() const { return m_undoToast; }
  // Notifies on every call, the same banner again included.
  void setUndoToast(std::optional<UndoToast> toast);

  [[nodiscard]] const QList<ProviderConfigRecord>& providerConfigs() const { return m_providerConfigs; }
  [[nodiscard]] const HotwordSupportMap& hotwordSupport() const { return m_hotwordSupport; }
  [[nodiscard]] bool backgroundWorkStarted() const { return m_backgroundWorkStarted; }

  [[nodiscard]] RetentionPolicy retentionPolicy() const { return m_retentionPolicy; }
  // Saves the stored text under "Colloquay.retentionPolicy" on every call; a policy other
  // than the current one also starts a retention run (startRetentionRun).
  void setRetentionPolicy(RetentionPolicy policy);
  [[nodiscard]] std::int64_t audioUsageBytes() const { return m_audioUsageBytes; }
  [[nodiscard]] MeetingAudioState audioState() const { return m_audioState; }
  [[nodiscard]] const std::optional<QString>& loadedPlayerMeetingID() const { return m_loadedPlayerMeetingID; }
  [[nodiscard]] const std::optional<PendingRecordingDeletion>& pendingRecordingDeletion() const {
    return m_pendingRecordingDeletion;
  }
  void setPendingRecordingDeletion(std::optional<PendingRecordingDeletion> deletion);
  [[nodiscard]] bool isDeletingRecording() const { return m_isDeletingRecording; }
  [[nodiscard]] const std::optional<QString>& deferredAudioError() const { return m_deferredAudioError; }
  void setDeferredAudioError(std::optional<QString> message);
  [[nodiscard]] const std::optional<PendingRetentionChange>& pendingRetentionChange() const {
    return m_pendingRetentionChange;
  }
  void setPendingRetentionChange(std::optional<PendingRetentionChange> change);

  [[nodiscard]] const std::optional<QString>& exportFolderName() const { return m_exportFolderName; }
  [[nodiscard]] const std::optional<ExportOutcome>& exportResult() const { return m_exportResult; }
  void setExportResult(std::optional<ExportOutcome> outcome);
  [[nodiscard]] const std::optional<ExportSheetState>& exportSheet() const { return m_exportSheet; }
  // The sheet's controls write through here; see also editExportSheet.
  void setExportSheet(std::optional<ExportSheetState> sheet);
  // Changes the open sheet's state in place (nothing while none is open); notifies even
  // when the edit changed nothing.
  void editExportSheet(const std::function<void(ExportSheetState&)>& edit);

  [[nodiscard]] const std::optional<ImportSheetState>& importSheet() const { return m_importSheet; }
  void setImportSheet(std::optional<ImportSheetState> state);

  // Generation counters of results that may be overtaken; the retention checks' is not
  // observed.
  [[nodiscard]] std::int64_t searchGeneration() const { return m_searchGeneration; }
  [[nodiscard]] std::int64_t exportPlanGeneration() const { return m_exportPlanGeneration; }
  [[nodiscard]] std::int64_t retentionCheckGeneration() const { return m_retentionCheckGeneration; }

Q_SIGNALS:
  void meetingsChanged();
  void projectsChanged();
  void pendingSedimentCountsChanged();
  void libraryCountsChanged();
  void noteBadgesChanged();
  void outlineActivityChanged();
  void queueStatusChanged();
  void briefingProgressChanged();
  void sidebarSelectionsChanged();
  void detailFocusChanged();
  void libraryFocusChanged();
  void newRecordingProjectIDChanged();
  void renameRequestChanged();
  void regeneratingTitlesChanged();
  void searchTextChanged();
  void searchResultsChanged();
  void searchErrorChanged();
  void isSearchingChanged();
  void searchGenerationChanged();
  void errorMessageChanged();
  void undoToastChanged();
  void providerConfigsChanged();
  void hotwordSupportChanged();
  void backgroundWorkStartedChanged();
  void retentionPolicyChanged();
  void audioUsageBytesChanged();
  void audioStateChanged();
  void loadedPlayerMeetingIDChanged();
  void pendingRecordingDeletionChanged();
  void isDeletingRecordingChanged();
  void deferredAudioErrorChanged();
  void pendingRetentionChangeChanged();
  void exportFolderNameChanged();
  void exportResultChanged();
  void exportSheetChanged();
  void exportPlanGenerationChanged();
  void importSheetChanged();

private:
  // m_storedMeetings as they are to be shown, into m_meetings.
  void showStoredMeetings();
  // Stores `value` and emits `changed` only when it differs from the current value.
  template <typename T>
  void assign(T& member, T value, void (AppModel::*changed)()) {
    if (member == value)
      return;
    member = std::move(value);
    Q_EMIT(this->*changed)();
  }
  // An undo banner's action: `takeBack` with the time it runs; a failure shows "撤销失败"
  // while the model exists. Holds the model weakly.
  [[nodiscard]] std::function<void()> undoAction(std::function<void(const QDateTime& now)> takeBack);
  // Start a new generation, which overtakes the results of the older ones.
  [[nodiscard]] std::int64_t nextSearchGeneration();
  [[nodiscard]] std::int64_t nextExportPlanGeneration();
  void setProviderConfigs(QList<ProviderConfigRecord> configs);
  void refreshHotwordSupport();
  void setAudioUsageBytes(std::int64_t bytes);
  // The result of the measure begun as `generation`, unless a later one has begun since:
  // measures run side by side on workers and may come back in any order.
  void setMeasuredAudioUsage(std::int64_t generation, std::int64_t bytes);
  [[nodiscard]] QDateTime now() const;
  [[nodiscard]] const MonotonicClock& clock() const { return *m_clock; }

  // Background loops (AppModelLoops.cpp). Each holds the model weakly.
  void startMeetingListLoops();  // the meetings and their note badges
  void startStoreLoops();        // projects, pending candidates, library counts
  void startEngineLoops();
  void startRetentionLoop();
  static QCoro::Task<void> runRetentionLoop(QPointer<AppModel> model, AudioCleanupService cleanup,
                                            const MonotonicClock* clock, CancelToken lifetime);
  static QCoro::Task<void> measureAudioUsage(QPointer<AppModel> model, AudioCleanupService cleanup,
                                             std::int64_t generation);
  // On a worker thread: the stored audio's bytes, told to `told` (the tests' hook) when set.
  [[nodiscard]] static std::int64_t measureAudio(const AudioCleanupService& cleanup,
                                                 const std::function<void(std::int64_t)>& told);
  // After audio was deleted: a player holding one of these meetings lets it go, and the
  // selected one of them is loaded again (now purged).
  QCoro::Task<void> audioWasRemoved(QStringList meetingIDs);

  // Actions' steps (AppModelSearch.cpp, AppModelAudio.cpp, AppModelPrompts.cpp,
  // AppModelProjects.cpp). The public operations that take class values pass them on as
  // lvalues: g++ 12 destroys a temporary passed to a coroutine's parameter twice.
  static QCoro::Task<void> replaceInBackground(QPointer<AppModel> model, SyncRequest request,
                                               QList<ReplacementRule> rules,
                                               QList<MeetingSyncPreview> previews);
  // Shows the replacement's undo banner unless it changed nothing.
  void offerReplacementUndo(ReplacementUndo undo);
  // The store's part of an offer and of an undo, each on a worker thread (an undo may
  // rewrite hundreds of meetings). A failed undo shows "撤销失败" while the model exists.
  static QCoro::Task<void> noteReplacementOffered(std::shared_ptr<AppDatabase> database,
                                                  QString runID, QStringList undoing,
                                                  QDateTime when);
  static QCoro::Task<void> undoReplacementInBackground(QPointer<AppModel> model,
                                                       std::shared_ptr<AppDatabase> database,
                                                       ReplacementUndo undo, QDateTime when);
  QCoro::Task<void> loadPlayerAudioOf(QString meetingID);
  QCoro::Task<void> regenerateTitleOf(QString meetingID);
  static QCoro::Task<void> searchAfterPause(QPointer<AppModel> model, std::int64_t generation,
                                            QString query, CancelToken cancel);
  void applySearchOutcome(std::int64_t generation, std::optional<SearchResults> results);
  struct DeletionOutcome {
    bool attempted = false;
    std::optional<QString> message;
  };
  QCoro::Task<DeletionOutcome> performRecordingDeletion(PendingRecordingDeletion deletion,
                                                        bool exportFirst);
  static QCoro::Task<void> runRetention(QPointer<AppModel> model, AudioCleanupService cleanup,
                                        RetentionPolicy policy);
  void setAudioState(MeetingAudioState state);
  void setLoadedPlayerMeetingID(std::optional<QString> meetingID);
  void setDeletingRecording(bool deleting);
  static QCoro::Task<void> chooseImportFiles(QPointer<AppModel> model, ChooseImportFiles chooser,
                                             std::optional<QString> projectID);
  static QCoro::Task<void> presentCandidates(QPointer<AppModel> model,
                                             std::shared_ptr<ImportService> importer,
                                             QList<QUrl> files, QString projectID);
  static QCoro::Task<void> runImport(QPointer<AppModel> model,
                                     std::shared_ptr<ImportService> importer,
                                     QList<ImportCandidate> candidates, ImportSettings settings);
  void setSearchResults(SearchResults results);
  void setSearchError(std::optional<QString> error);
  void setSearching(bool searching);
  // Export steps (AppModelExport.cpp).
  QCoro::Task<void> presentExportFor(ExportEntry entry);
  static QCoro::Task<void> countExportFiles(QPointer<AppModel> model, std::int64_t generation,
                                            QList<ExportRequest> requests);
  void setExportFolderName(std::optional<QString> name);

  // Constants.
  AppEnvironment m_environment;
  const MonotonicClock* m_clock;
  std::function<QDateTime()> m_now;
  RecordingSession* m_session; // child
  MeetingPlayer* m_player;     // child
  // Cancelled when the model goes: ends its loops and the queue's run loop.
  CancelToken m_lifetime;

  // Observed fields.
  QList<MeetingRecord> m_meetings;
  // As the store has them; m_meetings shows a recording stopped whose finishing mark the
  // store has not yet taken (a full disk) as finishing, which it is.
  QList<MeetingRecord> m_storedMeetings;
  SidebarSelection m_sidebarSelections;
  QList<ProjectRecord> m_projects;
  QString m_searchText;
  SearchResults m_searchResults;
  std::optional<QString> m_searchError;
  bool m_isSearching = false;
  std::optional<DetailFocus> m_detailFocus;
  std::optional<LibraryFocus> m_libraryFocus;
  PendingCountMap m_pendingSedimentCounts;
  LibraryCountsMap m_libraryCounts;
  std::optional<UndoToast> m_undoToast;
  QSet<QString> m_replacementsBeingUndone; // their store records stay while their undo runs
  std::optional<QString> m_newRecordingProjectID;
  QueueStatus m_queueStatus;
  QSet<QString> m_regeneratingTitles;
  std::optional<RenameRequest> m_renameRequest;
  bool m_backgroundWorkStarted = false;
  QList<ProviderConfigRecord> m_providerConfigs;
  HotwordSupportMap m_hotwordSupport;
  std::optional<QString> m_errorMessage;
  std::optional<BriefingProgress> m_briefingProgress;
  NoteBadgeMap m_noteBadges;
  OutlineActivityMap m_outlineActivity;
  std::optional<QString> m_exportFolderName;
  std::optional<ExportOutcome> m_exportResult;
  std::optional<ExportSheetState> m_exportSheet;
  RetentionPolicy m_retentionPolicy = RetentionPolicy::forever;
  std::int64_t m_audioUsageBytes = 0;
  MeetingAudioState m_audioState = MeetingAudioState::none;
  std::optional<PendingRecordingDeletion> m_pendingRecordingDeletion;
  bool m_isDeletingRecording = false;
  std::optional<QString> m_loadedPlayerMeetingID;
  std::optional<QString> m_deferredAudioError;
  std::optional<PendingRetentionChange> m_pendingRetentionChange;
  std::optional<ImportSheetState> m_importSheet;

  // Not observed.
  std::int64_t m_searchGeneration = 0;
  std::int64_t m_exportPlanGeneration = 0;
  std::int64_t m_retentionCheckGeneration = 0;
  std::int64_t m_audioMeasureGeneration = 0;
  // Ends the search waiting for its pause; replaced by each runSearch().
  CancelToken m_searchCancel;
  std::function<void(const QString&)> m_onStoreSearch;
  std::function<void(std::int64_t)> m_onAudioMeasured;
  ChooseAudioExportDestination m_chooseAudioExportDestination;
  ChooseExportFolder m_chooseExportFolder;
  RevealInFileManager m_revealInFileManager;
  QPointer<const QObject> m_selectionGuardOwner;
  SelectionGuard m_selectionGuard;
  ChooseImportFiles m_chooseImportFiles;
  // The loops and the engine's workers, kept for the model's life; never cancelled but by
  // the model's end.
  std::vector<QCoro::Task<void>> m_tasks;
};

} // namespace tov
