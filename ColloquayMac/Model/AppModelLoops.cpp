// Start of the application model: the consent gate of the engine's workers and the loops
// that mirror the store's and the engine's streams into the model.

#include "ColloquayMac/Model/AppModel.h"

#include "ColloquayMac/Model/FirstReads.h"
#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/AudioCleanupService.h"
#include "TovEngine/BriefingRunner.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionSetup.h"
#include "TovEngine/MeetingPlayer.h"
#include "TovEngine/OnboardingGate.h"
#include "TovEngine/OutlineRunner.h"
#include "TovEngine/SedimentRunner.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovStore/Database/AppDatabase.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tov {

namespace {

using namespace std::chrono_literals;

// Pauses before subscribing again to a store stream that failed: doubling from the first
// to the longest, back to the first after a value arrived.
constexpr MonotonicClock::duration firstResubscribeDelay = 1s;
constexpr MonotonicClock::duration longestResubscribeDelay = 60s;
constexpr MonotonicClock::duration retentionInterval = 24h;

// Runs one engine call to its end without letting an error escape the detached task.
template <typename Call>
QCoro::Task<void> runWorker(std::shared_ptr<EngineEnvironment> engine, Call call, CancelToken stop,
                            const char* name) {
  try {
    co_await call(*engine, stop);
  } catch (const CancelledError&) {
    // The model or the engine is going.
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "engine worker" << name << "ended with an error:" << error.what();
  }
}

// Coroutines here take only named objects or trivial values as arguments: g++ 12 destroys a
// temporary passed to a coroutine's parameter twice.
//
// Follows one store stream: every value goes to `apply` while the model exists. A failing
// stream shows `failurePrefix` and the error once per streak of failures and is subscribed
// again after a pause, so a transient failure never leaves the model stale until the next
// start. Ends when the stream finishes (the database is gone), the model is gone at a
// resubscription, or `lifetime` fires.
template <typename T, typename Subscribe, typename Apply>
QCoro::Task<void> followStore(QPointer<AppModel> model, Subscribe subscribe, Apply apply,
                              const char* failurePrefix, const MonotonicClock* clock,
                              CancelToken lifetime) {
  MonotonicClock::duration delay = firstResubscribeDelay;
  bool failureShown = false;
  while (model) {
    ChangeStream<T> stream = subscribe(*model->environment().engine->database());
    // The awaits stay out of conditions: g++ 12 mishandles a co_await there.
    for (;;) {
      std::optional<T> value;
      std::optional<QString> failure;
      try {
        value = co_await stream.next(lifetime);
      } catch (const CancelledError&) {
        co_return;
      } catch (const std::exception& error) {
        failure = localized(failurePrefix) + describeError(error);
      }
      if (failure) {
        qCWarning(modelLog).noquote() << *failure;
        if (model && !failureShown) {
          model->setErrorMessage(*failure);
          failureShown = true;
        }
        break;
      }
      if (!value)
        co_return; // the database is gone
      delay = firstResubscribeDelay;
      failureShown = false;
      if (model)
        apply(*model, std::move(*value));
    }
    bool cancelled = false;
    try {
      co_await sleepFor(delay, lifetime, *clock);
    } catch (const CancelledError&) {
      cancelled = true;
    }
    if (cancelled)
      co_return;
    delay = std::min(delay * 2, longestResubscribeDelay);
  }
}

// Follows one engine stream (a NewestBuffer) until it finishes or `lifetime` fires.
template <typename Buffer, typename Apply>
QCoro::Task<void> followEngine(QPointer<AppModel> model, std::shared_ptr<Buffer> stream,
                               Apply apply, CancelToken lifetime) {
  for (;;) {
    typename decltype(stream->next(lifetime))::value_type value;
    try {
      value = co_await stream->next(lifetime);
    } catch (const CancelledError&) {
      co_return;
    }
    if (!value)
      co_return;
    if (model)
      apply(*model, std::move(*value));
  }
}

struct RetentionRun {
  QStringList removedMeetings;
  std::int64_t audioBytes = 0;
};

} // namespace

void AppModel::startBackgroundWork() {
  // The two large first reads go first: they run on the store's readers while the start
  // goes on here, and still leave readers for its own reads. What the steps below write
  // reaches them as later values, like any commit after they began.
  startMeetingListLoops();
  QSettings defaults;
  (void)LocalTranscriptionSetup::configureIfNeeded(*m_environment.engine, defaults, now());
  refreshProviderConfigs();
  startBackgroundWorkIfConsented(defaults);
  startStoreLoops();
  startEngineLoops();
  startRetentionLoop();
}

void AppModel::startBackgroundWorkIfConsented(QSettings& defaults) {
  if (m_backgroundWorkStarted || !OnboardingGate::hasConsent(defaults))
    return;
  assign(m_backgroundWorkStarted, true, &AppModel::backgroundWorkStartedChanged);
  // Every argument of these coroutines is named or trivial: see followStore().
  const std::shared_ptr<EngineEnvironment>& engine = m_environment.engine;
  m_tasks.push_back(runWorker(
      engine, [](EngineEnvironment& e, CancelToken stop) { return e.queue().runLoop(stop); },
      m_lifetime, "queue"));
  m_tasks.push_back(runWorker(
      engine, [](EngineEnvironment& e, CancelToken) { return e.outline().resumeDrains(); },
      m_lifetime, "outline"));
  m_tasks.push_back(runWorker(
      engine, [](EngineEnvironment& e, CancelToken) { return e.briefing().resumeInterruptedJobs(); },
      m_lifetime, "notes"));
  m_tasks.push_back(runWorker(
      engine, [](EngineEnvironment& e, CancelToken) { return e.sediment().resumePendingJobs(); },
      m_lifetime, "knowledge"));
}

void AppModel::startMeetingListLoops() {
  const QPointer<AppModel> self(this);
  // The streams the composition root began, when it did: their first reads are under way.
  const std::shared_ptr<FirstReads> begun = m_environment.firstReads;
  const auto meetings = [begun](const AppDatabase& db) {
    auto stream = begun ? begun->takeMeetings() : std::nullopt;
    return stream ? *std::move(stream) : db.observeMeetings();
  };
  const auto noteBadges = [begun](const AppDatabase& db) {
    auto stream = begun ? begun->takeNoteBadges() : std::nullopt;
    return stream ? *std::move(stream) : db.observeNoteBadges();
  };
  m_tasks.push_back(followStore<QList<MeetingRecord>>(
      self, meetings,
      [](AppModel& model, QList<MeetingRecord> meetings) {
        model.m_storedMeetings = std::move(meetings);
        model.showStoredMeetings();
      },
      QT_TRANSLATE_NOOP("Colloquay", "读取会议列表失败："), m_clock, m_lifetime));
  m_tasks.push_back(followStore<NoteBadgeMap>(
      self, noteBadges,
      [](AppModel& model, NoteBadgeMap badges) {
        model.assign(model.m_noteBadges, std::move(badges), &AppModel::noteBadgesChanged);
      },
      QT_TRANSLATE_NOOP("Colloquay", "读取纪要状态失败："), m_clock, m_lifetime));
}

void AppModel::startStoreLoops() {
  const QPointer<AppModel> self(this);
  m_tasks.push_back(followStore<QList<ProjectRecord>>(
      self, [](const AppDatabase& db) { return db.observeProjects(); },
      [](AppModel& model, QList<ProjectRecord> projects) {
        model.assign(model.m_projects, std::move(projects), &AppModel::projectsChanged);
      },
      QT_TRANSLATE_NOOP("Colloquay", "读取项目列表失败："), m_clock, m_lifetime));
  m_tasks.push_back(followStore<QHash<QString, int>>(
      self, [](const AppDatabase& db) { return db.observePendingCandidateCounts(); },
      [](AppModel& model, const QHash<QString, int>& counts) {
        PendingCountMap widened;
        for (auto it = counts.begin(); it != counts.end(); ++it)
          widened.insert(it.key(), it.value());
        model.assign(model.m_pendingSedimentCounts, std::move(widened),
                     &AppModel::pendingSedimentCountsChanged);
      },
      QT_TRANSLATE_NOOP("Colloquay", "读取待审核的知识失败："), m_clock, m_lifetime));
  m_tasks.push_back(followStore<LibraryCountsMap>(
      self, [](const AppDatabase& db) { return db.observeLibraryCounts(); },
      [](AppModel& model, LibraryCountsMap counts) {
        model.assign(model.m_libraryCounts, std::move(counts), &AppModel::libraryCountsChanged);
      },
      QT_TRANSLATE_NOOP("Colloquay", "读取资料库统计失败："), m_clock, m_lifetime));
}

void AppModel::startEngineLoops() {
  const QPointer<AppModel> self(this);
  EngineEnvironment& engine = *m_environment.engine;
  const auto status = engine.queue().statusUpdates();
  const auto progress = engine.briefing().progressUpdates();
  const auto activity = engine.outline().activityUpdates();
  m_tasks.push_back(followEngine(
      self, status,
      [](AppModel& model, QueueStatus status) {
        model.assign(model.m_queueStatus, std::move(status), &AppModel::queueStatusChanged);
      },
      m_lifetime));
  m_tasks.push_back(followEngine(
      self, progress,
      [](AppModel& model, std::optional<BriefingProgress> progress) {
        model.assign(model.m_briefingProgress, std::move(progress), &AppModel::briefingProgressChanged);
      },
      m_lifetime));
  m_tasks.push_back(followEngine(
      self, activity,
      [](AppModel& model, OutlineActivityUpdate update) {
        // One entry changes in place: observers hear of every update.
        if (update.activity)
          model.m_outlineActivity.insert(update.meetingID, *update.activity);
        else
          model.m_outlineActivity.remove(update.meetingID);
        Q_EMIT model.outlineActivityChanged();
      },
      m_lifetime));
}

void AppModel::startRetentionLoop() {
  AudioCleanupService cleanup = m_environment.engine->cleanup();
  const QPointer<AppModel> self(this);
  m_tasks.push_back(runRetentionLoop(self, std::move(cleanup), m_clock, m_lifetime));
}

QCoro::Task<void> AppModel::runRetentionLoop(QPointer<AppModel> model, AudioCleanupService cleanup,
                                             const MonotonicClock* clock, CancelToken lifetime) {
  while (model && !lifetime.isCancelled()) {
    const RetentionPolicy policy = model->retentionPolicy();
    const std::function<QDateTime()> now = model->m_now;
    const std::int64_t measure = ++model->m_audioMeasureGeneration;
    auto work = [cleanup, policy, now, told = model->m_onAudioMeasured] {
      (void)cleanup.purgeAllTranscribedChunks(now());
      (void)cleanup.removeDeletedMeetingFolders();
      RetentionRun result;
      result.removedMeetings = cleanup.applyRetention(policy, now());
      result.audioBytes = measureAudio(cleanup, told);
      return result;
    };
    const RetentionRun run = co_await onWorkerThread(std::move(work));
    if (!model)
      co_return;
    model->setMeasuredAudioUsage(measure, run.audioBytes);
    co_await model->audioWasRemoved(run.removedMeetings);
    bool cancelled = false;
    try {
      co_await sleepFor(retentionInterval, lifetime, *clock);
    } catch (const CancelledError&) {
      cancelled = true;
    }
    if (cancelled)
      co_return;
  }
}

std::int64_t AppModel::measureAudio(const AudioCleanupService& cleanup,
                                   const std::function<void(std::int64_t)>& told) {
  const std::int64_t bytes = cleanup.totalAudioBytes();
  if (told)
    told(bytes);
  return bytes;
}

void AppModel::refreshAudioUsage() {
  AudioCleanupService cleanup = m_environment.engine->cleanup();
  const QPointer<AppModel> self(this);
  (void)measureAudioUsage(self, std::move(cleanup), ++m_audioMeasureGeneration);
}

QCoro::Task<void> AppModel::measureAudioUsage(QPointer<AppModel> model, AudioCleanupService cleanup,
                                              std::int64_t generation) {
  auto measure = [cleanup, told = model->m_onAudioMeasured] { return measureAudio(cleanup, told); };
  const std::int64_t bytes = co_await onWorkerThread(std::move(measure));
  if (model)
    model->setMeasuredAudioUsage(generation, bytes);
}

} // namespace tov
