// BriefingRunner::run: one request carried to its end through its stored job.

#include "TovCore/Support/ErrorText.h"
#include "TovEngine/BriefingRunner.h"

#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/Knowledge/VocabularyReference.h"
#include "TovCore/LLM/LLMCallDriver.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Notes/BriefingEngine.h"
#include "TovCore/Notes/BriefingHeader.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingBoundLLMProvider.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QUuid>

#include <cmath>

namespace tov {

namespace {

// Model calls of a job continue a cut reply at most this often.
constexpr std::int64_t maxNoteContinuations = 3;

QString newJobID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

QCoro::Task<void> BriefingRunner::run(Request request, RunControl control) {
  const QString meetingID = request.meetingID;
  AppDatabase& database = *m_services.database;

  // ---- Setting up the job ----
  std::optional<MeetingSnapshot> snapshot;
  try {
    snapshot = database.fetchMeetingSnapshot(meetingID);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "notes: cannot read meeting" << meetingID << ":" << error.what();
    co_return;
  }
  if (!snapshot || snapshot->meeting.deletedAt)
    co_return;
  const Source source = sourceSegments(*snapshot);
  snapshot.reset();
  const std::optional<VocabularyHint> hint =
      m_services.vocabulary ? m_services.vocabulary(meetingID) : std::nullopt;

  std::optional<StoredBriefingJob> stored;
  if (request.resumeJobID) {
    try {
      stored = database.fetchStoredBriefingJob(*request.resumeJobID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "notes: stored job" << *request.resumeJobID
                           << "unreadable, starting a new one:" << error.what();
    }
  }
  const QString configID = stored ? stored->providerConfigID : request.providerConfigID;

  std::shared_ptr<LLMProvider> model;
  QString modelName;
  QString resolverMessage;
  try {
    ResolvedModel resolved = m_services.resolve(configID);
    model = std::make_shared<MeetingBoundLLMProvider>(std::move(resolved.provider),
                                                      m_services.database, meetingID);
    modelName = resolved.modelName;
  } catch (const ProviderError& error) {
    resolverMessage = error.message();
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "notes: cannot build the model of configuration" << configID << ":"
                         << error.what();
  }
  if (!model) {
    modelName = stored ? stored->state.options.modelName : localized("（未知模型）");
    if (resolverMessage.isEmpty())
      resolverMessage = localized("大模型服务配置已不存在，请重新生成并选择其他服务");
  }

  if (!model && stored) {
    saveStoredJob(*stored, BriefingEngine::applyStop(BriefingStopReason::partial(resolverMessage),
                                                     BriefingEngine::start(stored->state)));
    co_return;
  }

  BriefingOptions options;
  if (stored) {
    options = stored->state.options;
    options.modelName = modelName;
  } else {
    options = BriefingOptions{request.form, request.detail, modelName, request.prompt,
                              request.outputLanguage};
  }
  const std::optional<std::int64_t> ceiling =
      model ? model->capabilities().maxOutputTokens : std::nullopt;
  std::optional<BriefingPreparation> prepared = BriefingEngine::prepare(
      source.segments, options, source.failedChunkCount, ceiling,
      stored ? std::optional<BriefingJobState>(stored->state) : std::nullopt, newJobID());
  if (!prepared)
    co_return;
  if (stored && prepared->state.id != stored->state.id) {
    saveStoredJob(*stored,
                  BriefingEngine::applyStop(
                      BriefingStopReason::partial(localized("已被新的生成任务取代")),
                      stored->state));
  }
  const BriefingContext context = std::move(prepared->context);
  BriefingJobState state = BriefingEngine::start(std::move(prepared->state));
  const bool templateFlag = options.prompt.has_value();

  // Every save writes the row of the state's id. A save the store refuses because the
  // meeting is gone ends the run quietly; any other failed save stops it (see stopUnsaved).
  QString lastSaveError;
  const auto save = [&](const BriefingJobState& current) -> SaveResult {
    const BriefingJobState toStore = templateFlag ? appendingTemplateHint(current) : current;
    try {
      database.saveBriefingJob(meetingID, toStore, configID, request.trigger, m_services.now());
      return SaveResult::saved;
    } catch (const MeetingDeletionError&) {
      return SaveResult::meetingGone;
    } catch (const std::exception& error) {
      if (isMeetingGone(meetingID))
        return SaveResult::meetingGone;
      lastSaveError = describeError(error);
      qCWarning(engineLog) << "notes: cannot store job" << current.id << ":" << error.what();
      return SaveResult::failed;
    }
  };
  // A job whose progress cannot be stored must not go on: whatever a further call brought
  // would be lost. It is stopped where it can be continued, with the reason for the user;
  // when even that cannot be stored, the row keeps its last stored state (pending or
  // running), which the next start resumes.
  const auto stopUnsaved = [&](BriefingJobState current) {
    current = BriefingEngine::applyStop(
        BriefingStopReason::partial(localized("保存纪要任务失败：") + lastSaveError),
        std::move(current));
    if (save(current) == SaveResult::failed)
      qCWarning(engineLog) << "notes: job" << current.id << "stays as last stored";
  };
  // Stores the running job; false when the run must end: the meeting went, or the save
  // failed and the job was stopped.
  const auto saveProgress = [&](const BriefingJobState& current) {
    switch (save(current)) {
    case SaveResult::saved:
      return true;
    case SaveResult::meetingGone:
      return false;
    case SaveResult::failed:
      stopUnsaved(current);
      return false;
    }
    return false;
  };
  // A cancelled run: the user's cancel stores the job cancelled; the runner's shutdown
  // leaves it as stored, to be resumed at the next start.
  const auto settleCancelled = [&](const BriefingJobState& current) {
    if (isMeetingGone(meetingID))
      return;
    if (!control.byUser.isCancelled())
      return;
    (void)save(BriefingEngine::cancel(current));
  };

  if (!model) {
    state = BriefingEngine::applyStop(BriefingStopReason::partial(resolverMessage), std::move(state));
    (void)save(state);
    co_return;
  }
  if (!saveProgress(state))
    co_return;

  // ---- The step loop ----
  while (true) {
    if (isMeetingGone(meetingID))
      co_return;
    if (control.token.isCancelled()) {
      settleCancelled(state);
      co_return;
    }
    const BriefingStep step = BriefingEngine::nextStep(context, state);
    const auto totalParts = static_cast<std::int64_t>(state.parts.size());
    switch (step.kind()) {
    case BriefingStep::Kind::callLLM: {
      const BriefingCallPurpose purpose = *step.purpose();
      state = BriefingEngine::begin(purpose, std::move(state));
      if (!saveProgress(state))
        co_return;
      const BriefingProgress base{meetingID,
                                  state.id,
                                  progressStepText(purpose, totalParts),
                                  state.completedPartCount(),
                                  totalParts,
                                  0};
      m_progress->push(base);
      LLMRequest attached =
          VocabularyReference::apply(step.request(), hint, context.resolvedLanguage);
      const LLMProgress publish = [progress = m_progress, base](std::int64_t count) {
        BriefingProgress value = base;
        value.receivedChars = count;
        progress->push(std::move(value));
      };
      std::optional<BriefingCallOutcome> outcome;
      try {
        // Arguments are built outside the awaited expression: g++ 12 destroys temporaries
        // made inside one twice.
        QCoro::Task<LLMCallResult> call = LLMCallDriver::run(
            model, std::move(attached), maxNoteContinuations, publish, control.token);
        LLMCallResult result = co_await std::move(call);
        outcome.emplace(std::move(result));
      } catch (const ProviderError& error) {
        outcome.emplace(error);
      } catch (const CancelledError&) {
        // Settled below, like a cancellation that came while the reply was on its way.
      } catch (const std::exception& error) {
        qCWarning(engineLog) << "notes: model call failed:" << error.what();
        outcome.emplace(ProviderError::permanent(describeError(error)));
      }
      // The outcome of a call is dropped when the meeting went or the run was cancelled.
      if (isMeetingGone(meetingID))
        co_return;
      if (control.token.isCancelled() || !outcome) {
        settleCancelled(state);
        co_return;
      }
      state = BriefingEngine::apply(*outcome, purpose, context, std::move(state));
      if (!saveProgress(state))
        co_return;
      break;
    }
    case BriefingStep::Kind::wait: {
      const double seconds = step.seconds();
      m_progress->push(BriefingProgress{
          meetingID, state.id,
          localized("网络或服务异常，%lld 秒后自动重试", static_cast<long long>(std::trunc(seconds))),
          state.completedPartCount(), totalParts, 0});
      bool interrupted = false;
      const std::chrono::duration<double> length(seconds);
      try {
        QCoro::Task<void> sleep = m_services.sleep(length, control.token);
        co_await std::move(sleep);
      } catch (...) {
        interrupted = true;
      }
      if (interrupted) {
        settleCancelled(state);
        co_return;
      }
      state = BriefingEngine::clearWait(std::move(state));
      break;
    }
    case BriefingStep::Kind::commit: {
      const QDateTime now = m_services.now();
      const std::optional<QString> templateName =
          options.prompt ? std::optional<QString>(options.prompt->name) : std::nullopt;
      const QString header = BriefingHeader::make(
          options.form, options.detail, modelName, m_services.formatDate(now),
          source.failedChunkCount, state.hasUnderDetailedPart(), templateName,
          context.resolvedLanguage);
      const NoteVersionDraft draft{
          .meetingID = meetingID,
          .source = request.trigger == BriefingTrigger::automatic ? NoteSource::automatic
                                                                  : NoteSource::regenerated,
          .jobID = state.id,
          .basedOnVersionID = std::nullopt,
          .form = options.form,
          .detailLevel = options.detail,
          .modelName = modelName,
          .body = BriefingHeader::compose(header, step.markdown()),
          .promptTemplateName = templateName};
      try {
        (void)database.saveNoteVersion(draft, now);
      } catch (const std::exception& error) {
        if (dynamic_cast<const MeetingDeletionError*>(&error) || isMeetingGone(meetingID))
          co_return;
        state = BriefingEngine::applyStop(
            BriefingStopReason::failed(localized("保存纪要失败：") + describeError(error)),
            std::move(state));
        (void)save(state);
        co_return;
      }
      state = BriefingEngine::markCommitted(std::move(state));
      if (request.trigger == BriefingTrigger::automatic && !isMeetingGone(meetingID) &&
          m_services.onAutoNoteCommitted)
        m_services.onAutoNoteCommitted(meetingID);
      // The note's save already marked the job completed; this stores the rest of it.
      (void)save(state);
      co_return;
    }
    case BriefingStep::Kind::stop:
      state = BriefingEngine::applyStop(*step.stopReason(), std::move(state));
      (void)save(state);
      co_return;
    case BriefingStep::Kind::done:
      co_return;
    }
  }
}

} // namespace tov
