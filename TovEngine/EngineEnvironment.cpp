/*
 * Builds the engine's workers and wires them so that the end of one step starts the next. The
 * transcription queue reports new segments to the outline runner, and completed meetings to the
 * briefing and outline runners and to a pooled purge of transcribed audio. A committed automatic
 * note then leads to a title and, if enabled, to knowledge extraction. Workers are created from
 * the end of this chain to its start, because the callbacks hold plain pointers to their
 * receivers. Two static lookups supply the workers with a default model configuration and a
 * meeting's vocabulary.
 */
#include "TovEngine/EngineEnvironment.h"

#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Error.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/AudioCleanupService.h"
#include "TovEngine/BriefingRunner.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/OutlineRunner.h"
#include "TovEngine/ReplacementService.h"
#include "TovEngine/SedimentRunner.h"
#include "TovEngine/TitleRunner.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"

#include <QThreadPool>

namespace tov {
namespace {

QDateTime now() {
  return QDateTime::currentDateTimeUtc();
}

// Starts `work` (which returns the receiver's task) on the receiver's thread and returns at
// once; the result is not wanted, and the receiver's shutdown waits for the task.
template <typename Receiver, typename Work>
void handOff(Receiver* receiver, Work work) {
  // Captures the receiver as a plain pointer, so it must still exist when the sender calls this.
  receiver->post([receiver, work = std::move(work)] { return work(*receiver); });
}

} // namespace

// The resolver is built from the members, as the parameters have been moved from by then. Members
// are initialised in declaration order, so database, registry and credentials must stay declared
// ahead of m_resolver.
EngineEnvironment::EngineEnvironment(std::shared_ptr<AppDatabase> database, QString rootDirectory,
                                     std::shared_ptr<const ProviderRegistry> registry,
                                     std::shared_ptr<CredentialStore> credentials,
                                     bool autoSediment)
    : m_database(std::move(database)), m_rootDirectory(std::move(rootDirectory)),
      m_registry(std::move(registry)), m_credentials(std::move(credentials)),
      m_resolver(m_database, m_registry, m_credentials) {
  // The callbacks below capture these shared pointers instead of `this`, so they keep database and
  // registry alive themselves and never reach into this object.
  const std::shared_ptr<AppDatabase> db = m_database;
  const std::shared_ptr<const ProviderRegistry> catalog = m_registry;
  // Each receiver holds its own copy of the (immutable) resolver.
  const auto resolveLLM = [resolver = m_resolver](const QString& configID) {
    return resolver.resolveLLM(configID);
  };
  const auto resolveTranscriber = [resolver = m_resolver](const QString& configID) {
    return resolver.resolveTranscriber(configID);
  };
  const auto defaultConfigID = [db, catalog] { return defaultLLMConfigID(*db, *catalog); };
  const auto vocabulary = [db](const QString& meetingID) { return meetingVocabulary(*db, meetingID); };
  // Decided once, at construction. With no language-model descriptor the runners are still
  // created, but the queue's callbacks hand them nothing.
  const bool hasLLM = !m_registry->descriptors(ProviderKind::llm).isEmpty();
  const MonotonicClock* clock = &MonotonicClock::steady();

  // The common services of the sediment, title and outline runners. Each gets its own copy, so the
  // time-outs set on one copy do not affect the others.
  const RunnerServices shared{.database = db,
                              .resolve = resolveLLM,
                              .defaultConfigID = defaultConfigID,
                              .now = now,
                              .sleep = BriefingRunner::monotonicSleep,
                              .vocabulary = vocabulary,
                              .clock = clock};
  SedimentRunner::Services sedimentServices{shared};
  sedimentServices.timeoutSeconds = 90;
  m_sediment = makeActor<SedimentRunner>(QStringLiteral("sediment"), std::move(sedimentServices));
  m_title = makeActor<TitleRunner>(QStringLiteral("title"), TitleRunner::Services{shared});

  TitleRunner* title = m_title.get();
  SedimentRunner* sediment = m_sediment.get();
  // autoSediment is copied, so the choice made at construction holds for this object's lifetime.
  // Both hand-offs return at once, so extraction does not wait for the title.
  auto onAutoNoteCommitted = [title, sediment, autoSediment](const QString& meetingID) {
    handOff(title, [meetingID](TitleRunner& r) { return r.generate(meetingID, true); });
    if (autoSediment)
      handOff(sediment, [meetingID](SedimentRunner& r) { return r.autoExtract(meetingID); });
  };
  m_briefing = makeActor<BriefingRunner>(
      QStringLiteral("briefing"),
      BriefingRunner::Services{.database = db,
                               .resolve = resolveLLM,
                               .now = now,
                               .sleep = BriefingRunner::monotonicSleep,
                               .formatDate = BriefingRunner::dateText,
                               .onAutoNoteCommitted = std::move(onAutoNoteCommitted),
                               .vocabulary = vocabulary});
  OutlineRunner::Services outlineServices{shared};
  outlineServices.timeouts = {.live = 35, .drain = 45};
  m_outline = makeActor<OutlineRunner>(QStringLiteral("outline"), std::move(outlineServices));

  BriefingRunner* briefing = m_briefing.get();
  OutlineRunner* outline = m_outline.get();
  // Captured by value in the callback and again in the pooled job, so neither refers back to this
  // object.
  const AudioCleanupService purger = cleanup();
  // Only the two runners depend on a language model; the purge is started in either case, so audio
  // clean-up also happens in a setup that only transcribes.
  auto onMeetingsCompleted = [hasLLM, briefing, outline, purger](const QStringList& meetingIDs) {
    if (hasLLM) {
      handOff(briefing, [meetingIDs](BriefingRunner& r) { return r.autoGenerate(meetingIDs); });
      handOff(outline, [meetingIDs](OutlineRunner& r) { return r.meetingsCompleted(meetingIDs); });
    }
    // File removal blocks: it runs on a pooled thread, one meeting after another.
    QThreadPool::globalInstance()->start([purger, meetingIDs] {
      // now() is read for each meeting, so a later one is judged by the time its own turn comes,
      // not by when the job was queued.
      for (const QString& meetingID : meetingIDs)
        (void)purger.purgeTranscribedChunks(meetingID, now());
    });
  };
  auto onSegmentsAdded = [hasLLM, outline](const QString& meetingID) {
    if (hasLLM)
      handOff(outline, [meetingID](OutlineRunner& r) { return r.segmentsAdded(meetingID); });
  };
  // Created after briefing and outline, since its callbacks use their pointers and can be called
  // as soon as the queue works.
  m_queue = makeActor<TranscriptionQueue>(
      QStringLiteral("transcription"),
      TranscriptionQueue::Dependencies{.database = db,
                                       .rootDirectory = m_rootDirectory,
                                       .resolve = resolveTranscriber,
                                       .now = now,
                                       .concurrency = 2,
                                       .onMeetingsCompleted = std::move(onMeetingsCompleted),
                                       .onSegmentsAdded = std::move(onSegmentsAdded),
                                       .vocabulary = vocabulary});
  m_replacements = std::make_unique<ReplacementService>(db);
}

// Defined here because a unique_ptr needs the complete type to delete its object, and the includes
// above provide it.
EngineEnvironment::~EngineEnvironment() = default;

// Receivers stop before their senders: title and sediment before the briefing runner that feeds
// them, briefing and outline before the queue. Until a sender is stopped it can still post to a
// receiver that already is, so a new worker belongs ahead of whatever hands work to it.
void EngineEnvironment::stopWork() const {
  // Where the hand-offs go first, as the members end.
  m_sediment->stopWork();
  m_title->stopWork();
  m_briefing->stopWork();
  m_outline->stopWork();
  m_queue->stopWork();
}

CredentialStore& EngineEnvironment::credentials() const {
  return *m_credentials;
}

AudioCleanupService EngineEnvironment::cleanup() const {
  return AudioCleanupService(m_database, m_rootDirectory);
}

// Picks the configuration marked default, else the first usable one in the order fetched. Given A
// (default, descriptor unknown), B and C (default), the result is C; without C it is B. A default
// whose descriptor the registry does not know is passed over, as nothing could be built from it.
std::optional<QString> EngineEnvironment::defaultLLMConfigID(const AppDatabase& database,
                                                             const ProviderRegistry& registry) {
  QList<ProviderConfigRecord> configs;
  try {
    // If this read fails the list stays empty, so the caller gets nullopt, just as when nothing is
    // configured; the log entry tells the two apart.
    configs = database.fetchProviderConfigsOfKind(ProviderKind::llm);
  } catch (const Error& error) {
    qCWarning(engineLog) << "language-model configurations unreadable:" << error.description();
  }
  std::optional<QString> first;
  for (const ProviderConfigRecord& config : configs) {
    if (!registry.descriptor(config.descriptorID))
      continue;
    if (config.isDefault)
      return config.id;
    if (!first)
      first = config.id;
  }
  return first;
}

// Nullopt means "work without a vocabulary": the meeting is missing, it has the library switched
// off, its project yields no entries, or the database could not be read. Catching the error here
// lets a transcription or note go on without the hint instead of failing over it.
std::optional<VocabularyHint> EngineEnvironment::meetingVocabulary(const AppDatabase& database,
                                                                   const QString& meetingID) {
  try {
    const std::optional<MeetingRecord> meeting = database.fetchMeeting(meetingID);
    if (!meeting || !meeting->useLibrary)
      return std::nullopt;
    VocabularyHint hint = VocabularyBuilder::build(database.fetchVocabularySource(meeting->projectID),
                                                   VocabularyBuilder::limit);
    if (hint.entries.isEmpty())
      return std::nullopt;
    return hint;
  } catch (const Error& error) {
    qCWarning(engineLog) << "vocabulary of" << meetingID << "unreadable:" << error.description();
    return std::nullopt;
  }
}

} // namespace tov
