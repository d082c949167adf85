// The stored audio of meetings: the player's audio for the selected meeting, deleting one
// meeting's audio (optionally exported first), retention policy changes and their runs, and
// the texts the views show about audio. File and store work that takes long runs on worker
// threads with a copy of the clean-up service; only results are applied here.

#include "ColloquayMac/Model/AppModel.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/SystemErrorText.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/AudioCleanupService.h"
#include "TovEngine/AudioExporter.h"
#include "TovEngine/CleanupError.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/MeetingPlayer.h"
#include "TovEngine/Recording/RecordingPhase.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/MeetingAudio.h"

#include <QPointer>

#include <system_error>

#include <cmath>

namespace tov {

namespace {

// Sizes are divided by binary units, 1024 × 1024 bytes and 1024 times that, although
// audioUsageText labels them MB and GB.
constexpr std::int64_t bytesPerMiB = 1'048'576;
constexpr std::int64_t bytesPerGiB = 1'073'741'824;

// A failed read counts as no meeting: neither the player nor a deletion may act on it.
std::optional<MeetingAudio> readMeetingAudio(const AppDatabase& database, const QString& meetingID) {
  try {
    return database.fetchMeetingAudio(meetingID);
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "reading the audio of" << meetingID << "failed:" << error.what();
    // Each caller has its own answer to none: loadPlayerAudioOf shows no audio,
    // recordingCleanupBlocker reports nothing to delete, and performRecordingDeletion gives up
    // before the export.
    return std::nullopt;
  }
}

// The full-track files still on disk, in stored order.
QStringList liveRecordingFiles(const QString& rootDirectory, const MeetingAudio& audio) {
  QStringList files;
  for (const RecordingRecord& recording : audio.liveRecordings)
    files << rootDirectory + QLatin1Char('/') + recording.relativePath;
  return files;
}

// How a deletion ended, in words for after the sheet has closed; none for a clean one.
std::optional<QString> deletionMessage(const std::optional<CleanupResult>& result,
                                       std::exception_ptr failure) {
  // A thrown failure comes first, since the worker then has no result to look at. It is thrown
  // again here just so the handlers can sort it by type.
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const CleanupError& error) {
      // The meeting's state changed after the request was accepted.
      if (const std::optional<CleanupBlocker> blocker = error.blocker())
        return label(*blocker);
      return localized("删除录音失败：") + error.description();
    } catch (const std::exception& error) {
      return localized("删除录音失败：") + describeError(error);
    }
  }
  // The deletion itself ran through but left files behind. With an empty failed list the text
  // stays unset, and so no error is shown.
  if (result && !result->failed.isEmpty())
    return localized("部分录音文件未能删除");
  return std::nullopt;
}

} // namespace

// ---- Player audio ----

QCoro::Task<void> AppModel::loadPlayerAudio(const QString& meetingID) {
  // The coroutine behind this takes the id by value. A reference parameter would be kept as a
  // reference in the coroutine frame and could dangle once the caller's string is gone.
  return loadPlayerAudioOf(meetingID);
}

QCoro::Task<void> AppModel::loadPlayerAudioOf(QString meetingID) {
  // The id is recorded before anything is read, and also when no audio is found, because
  // audioWasRemoved and performRecordingDeletion compare against it to decide whether the player
  // must let go.
  setLoadedPlayerMeetingID(meetingID);
  const EngineEnvironment& engine = *m_environment.engine;
  const std::optional<MeetingAudio> audio = readMeetingAudio(*engine.database(), meetingID);
  // A meeting that is still being recorded counts as having no audio, even if files are already
  // stored for it.
  if (!audio || audio->facts.isRecording) {
    setAudioState(MeetingAudioState::none);
    m_player->reset();
    co_return;
  }
  if (!audio->liveRecordings.isEmpty()) {
    // The state changes before the load is awaited, so views already show the audio as available
    // while the player is still opening it. Nothing after the await touches the model.
    setAudioState(MeetingAudioState::available);
    const QStringList files = liveRecordingFiles(engine.rootDirectory(), *audio);
    // The player drops this load itself when a later load or reset overtakes it.
    co_await m_player->load(files);
    co_return;
  }
  // Without files, the purge mark tells audio that was deleted from audio that never existed. If
  // the mark cannot be read, this stays false and the meeting shows none.
  bool purged = false;
  try {
    purged = engine.database()->hasPurgedRecording(meetingID);
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "reading the purge marks of" << meetingID << "failed:" << error.what();
  }
  setAudioState(purged ? MeetingAudioState::purged : MeetingAudioState::none);
  m_player->reset();
}

void AppModel::releasePlayerForRecording(const RecordingPhase& phase) {
  // Releasing happens as early as starting, before the recording phase is reached. The remaining
  // kinds are listed instead of using a default, so the compiler can point out a kind added later.
  switch (phase.kind) {
  case RecordingPhase::Kind::starting:
  case RecordingPhase::Kind::recording:
    m_player->reset();
    setAudioState(MeetingAudioState::none);
    setLoadedPlayerMeetingID(std::nullopt);
    return;
  case RecordingPhase::Kind::monitoring:
  case RecordingPhase::Kind::failed:
  case RecordingPhase::Kind::idle:
  case RecordingPhase::Kind::stopping:
    return;
  }
}

// The player's meeting and the selected one are checked separately because they can differ. The
// first check lets go of removed files; the second loads the selected meeting again, which moves
// its state to purged or none.
QCoro::Task<void> AppModel::audioWasRemoved(QStringList meetingIDs) {
  if (m_loadedPlayerMeetingID && meetingIDs.contains(*m_loadedPlayerMeetingID))
    m_player->reset();
  if (const std::optional<QString> selected = selectedMeetingID(); selected && meetingIDs.contains(*selected)) {
    const QString meetingID = *selected;
    co_await loadPlayerAudio(meetingID);
  }
}

// ---- Retention runs ----

void AppModel::startRetentionRun() {
  // The service and the policy are copied here, on the model's thread, and the task is not
  // awaited: the run goes on by itself and a later policy change does not alter it.
  AudioCleanupService cleanup = m_environment.engine->cleanup();
  const QPointer<AppModel> self(this);
  const RetentionPolicy policy = m_retentionPolicy;
  (void)runRetention(self, std::move(cleanup), policy);
}

// The model comes in as a guarded pointer because it can be destroyed while the worker runs. It is
// used freely up to the await and must be checked after it.
QCoro::Task<void> AppModel::runRetention(QPointer<AppModel> model, AudioCleanupService cleanup,
                                         RetentionPolicy policy) {
  struct Run {
    QStringList removedMeetings;
    std::int64_t audioBytes = 0;
  };
  // The number is taken before the work starts, so it reflects the order in which measurements
  // began, not the order in which they finish.
  const std::int64_t measure = ++model->m_audioMeasureGeneration;
  // The time and the callback are read into the captures now, because the body runs on a worker
  // thread and must not reach into the model.
  auto work = [cleanup, policy, when = model->now(), told = model->m_onAudioMeasured] {
    Run run;
    // Retention goes first so that the size measured next no longer includes what it removed.
    run.removedMeetings = cleanup.applyRetention(policy, when);
    run.audioBytes = measureAudio(cleanup, told);
    return run;
  };
  Run run = co_await onWorkerThread(std::move(work));
  if (!model)
    co_return;
  model->setMeasuredAudioUsage(measure, run.audioBytes);
  co_await model->audioWasRemoved(std::move(run.removedMeetings));
}

// ---- Deleting one meeting's audio ----

std::optional<CleanupBlocker> AppModel::recordingCleanupBlocker(const QString& meetingID) const {
  const std::optional<MeetingAudio> audio =
      readMeetingAudio(*m_environment.engine->database(), meetingID);
  // A failed read ends up here too, so a deletion is refused when the meeting's state is unknown.
  if (!audio)
    return CleanupBlocker::nothingToDelete;
  return CleanupPolicy::blocker(audio->facts);
}

// This only checks and records the request; no file is touched until confirmRecordingDeletion. A
// meeting that is not in the loaded list is ignored without a message.
void AppModel::requestRecordingDeletion(const QString& meetingID) {
  if (const std::optional<CleanupBlocker> blocker = recordingCleanupBlocker(meetingID)) {
    setErrorMessage(label(*blocker));
    return;
  }
  const auto meeting = std::find_if(m_meetings.begin(), m_meetings.end(),
                                    [&](const MeetingRecord& m) { return m.id == meetingID; });
  if (meeting == m_meetings.end())
    return;
  // The title and start are copied, so the export file name does not depend on later changes to
  // the meeting list.
  setPendingRecordingDeletion(PendingRecordingDeletion{
      .meetingID = meeting->id, .title = meeting->title, .startedAt = meeting->startedAt});
}

void AppModel::setAudioExportDestinationChooser(ChooseAudioExportDestination chooser) {
  m_chooseAudioExportDestination = std::move(chooser);
}

QString AppModel::suggestedAudioExportFileName(const PendingRecordingDeletion& deletion) {
  // The day the user saw the meeting start on: a UTC date would name a meeting held just
  // after local midnight east of Greenwich after the day before.
  const QString date = deletion.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
  QString title = text::withoutExplicitDirectionControls(deletion.title);
  // A slash would split the name into folders. The title "Q3/Q4: plan" becomes "Q3-Q4- plan",
  // placed after the day and a space.
  title.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('-'));
  return date + QLatin1Char(' ') + title + QStringLiteral(".m4a");
}

QCoro::Task<void> AppModel::confirmRecordingDeletion(bool exportFirst) {
  // The second condition makes a repeated confirmation harmless while the first is still running.
  if (!m_pendingRecordingDeletion || m_isDeletingRecording)
    co_return;
  // The request is copied because the member can change during the await and is cleared below,
  // while the meeting id is still needed after that.
  const PendingRecordingDeletion deletion = *m_pendingRecordingDeletion;
  setDeletingRecording(true);
  const QPointer<AppModel> self(this);
  const DeletionOutcome outcome = co_await performRecordingDeletion(deletion, exportFirst);
  if (!self)
    co_return;
  // The message is stored before the pending request is cleared, so it is already there when the
  // sheet closes.
  setDeferredAudioError(outcome.message);
  setDeletingRecording(false);
  setPendingRecordingDeletion(std::nullopt);
  // Not attempted means that no file was removed: the export was cancelled or failed, or the audio
  // could not be read. Size and player are then still right.
  if (!outcome.attempted)
    co_return;
  // This runs after a failed deletion as well, since some of the files may be gone by then.
  refreshAudioUsage();
  if (selectedMeetingID() == deletion.meetingID) {
    const QString meetingID = deletion.meetingID;
    co_await loadPlayerAudio(meetingID);
  }
}

// The steps are optional export, release of the player, then removal. Every early return before
// the removal reports attempted as false, which tells confirmRecordingDeletion to leave the rest
// alone.
QCoro::Task<AppModel::DeletionOutcome> AppModel::performRecordingDeletion(
    PendingRecordingDeletion deletion, bool exportFirst) {
  const QPointer<AppModel> self(this);
  // Holding the shared pointer and the root path in the coroutine keeps them usable after the
  // awaits, even if the model is gone.
  const std::shared_ptr<AppDatabase> database = m_environment.engine->database();
  const QString rootDirectory = m_environment.engine->rootDirectory();
  if (exportFirst) {
    const std::optional<MeetingAudio> audio = readMeetingAudio(*database, deletion.meetingID);
    if (!audio)
      co_return DeletionOutcome{};
    const QStringList files = liveRecordingFiles(rootDirectory, *audio);
    std::optional<QString> destination;
    // With no chooser installed the destination stays empty, which counts as a cancelled dialog
    // and ends the whole deletion, not just the export.
    if (m_chooseAudioExportDestination)
      destination = co_await m_chooseAudioExportDestination(deletion);
    if (!self || !destination)
      co_return DeletionOutcome{};
    auto exportAudio = [files, target = AudioExporter::Destination{.path = *destination,
                                                                    .rootDirectory = rootDirectory}] {
      AudioExporter::exportM4A(files, target);
    };
    std::optional<QString> exportFailure;
    // system_error derives from std::exception, so it has to be caught first to get the text for
    // its error code.
    try {
      co_await onWorkerThread(std::move(exportAudio));
    } catch (const std::system_error& error) {
      exportFailure = localized("导出原音频失败：%@。", systemErrorText(error.code().value()));
    } catch (const std::exception& error) {
      exportFailure = localized("导出原音频失败：%@。", describeError(error));
    }
    // A failed export stops here so that the recording is not deleted without the copy the user
    // asked for.
    if (exportFailure)
      co_return DeletionOutcome{.attempted = false, .message = std::move(exportFailure)};
    if (!self)
      co_return DeletionOutcome{};
  }
  // Playback must never read a file while it is being removed.
  if (m_loadedPlayerMeetingID == deletion.meetingID)
    m_player->reset();
  auto remove = [cleanup = AudioCleanupService(database, rootDirectory),
                 meetingID = deletion.meetingID, when = now()] {
    std::optional<CleanupResult> result;
    std::exception_ptr failure;
    // The exception is carried out as a value instead of leaving the worker. The await then
    // returns normally and the outcome still says attempted, so the caller measures and loads
    // again.
    try {
      result = cleanup.deleteAudio(meetingID, when);
    } catch (...) {
      failure = std::current_exception();
    }
    return std::make_pair(std::move(result), failure);
  };
  const auto removal = co_await onWorkerThread(std::move(remove));
  co_return DeletionOutcome{.attempted = true, .message = deletionMessage(removal.first, removal.second)};
}

// ---- Retention policy changes ----

QCoro::Task<void> AppModel::requestRetentionPolicyChange(RetentionPolicy policy) {
  // Each request, confirmation and cancellation raises this number, so only the newest decision
  // counts. If a check started as 5 finishes after another request made it 6, its result is
  // dropped.
  const std::int64_t generation = ++m_retentionCheckGeneration;
  // Going back to the policy in force withdraws a question still open; the raised number has
  // already cancelled a running check.
  if (policy == m_retentionPolicy) {
    setPendingRetentionChange(std::nullopt);
    co_return;
  }
  const QPointer<AppModel> self(this);
  auto count = [cleanup = m_environment.engine->cleanup(), policy, when = now()] {
    return cleanup.countExpired(policy, when);
  };
  std::int64_t expiring = 0;
  try {
    expiring = co_await onWorkerThread(std::move(count));
  } catch (const std::exception& error) {
    // The check reports nothing; the change then asks for nothing either.
    qCWarning(modelLog) << "counting what a retention change would delete failed:" << error.what();
  }
  if (!self || m_retentionCheckGeneration != generation)
    co_return;
  // The policy stays unchanged while the question is open; confirmRetentionPolicyChange applies
  // it. With nothing to delete it takes effect at once.
  if (expiring > 0) {
    setPendingRetentionChange(PendingRetentionChange{.policy = policy, .count = expiring});
    co_return;
  }
  setPendingRetentionChange(std::nullopt);
  setRetentionPolicy(policy);
}

void AppModel::confirmRetentionPolicyChange() {
  // The change is copied before the member is cleared. The number is raised even when nothing was
  // pending, so a check still running cannot reopen the question.
  const std::optional<PendingRetentionChange> change = m_pendingRetentionChange;
  setPendingRetentionChange(std::nullopt);
  ++m_retentionCheckGeneration;
  if (change)
    setRetentionPolicy(change->policy);
}

void AppModel::cancelRetentionPolicyChange() {
  setPendingRetentionChange(std::nullopt);
  ++m_retentionCheckGeneration;
}

// ---- Texts ----

QString AppModel::deleteRecordingMenuTitle(std::optional<CleanupBlocker> blocker) {
  if (!blocker)
    return localized("删除录音…");
  return localized("删除录音…（%@）", label(*blocker));
}

QString AppModel::retentionChangeWarning(const PendingRetentionChange& change) {
  return localized("将删除 %lld 场会议的录音，无法恢复", change.count);
}

QString AppModel::audioUsageText(std::int64_t bytes) {
  // Below one GiB whole units are shown: 1,572,864 bytes are 1.5 and read 2 MB. Exactly
  // 1,073,741,824 bytes take the other path and read 1.0 GB.
  if (bytes < bytesPerGiB) {
    // std::llround rounds halves away from zero.
    const long long megabytes = std::llround(static_cast<double>(bytes) / bytesPerMiB);
    return localized("录音占用：%lld MB", megabytes);
  }
  const double gigabytes = static_cast<double>(bytes) / bytesPerGiB;
  return localized("录音占用：%@ GB", QString::asprintf("%.1f", gigabytes));
}

// ---- Setters ----

void AppModel::setAudioState(MeetingAudioState state) {
  assign(m_audioState, state, &AppModel::audioStateChanged);
}

void AppModel::setLoadedPlayerMeetingID(std::optional<QString> meetingID) {
  assign(m_loadedPlayerMeetingID, std::move(meetingID), &AppModel::loadedPlayerMeetingIDChanged);
}

void AppModel::setDeletingRecording(bool deleting) {
  assign(m_isDeletingRecording, deleting, &AppModel::isDeletingRecordingChanged);
}

} // namespace tov
