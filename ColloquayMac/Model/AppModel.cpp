/*
 * Wraps one engine in the state the views show and carries out the actions on recording, service
 * configurations, selection and plain properties. Values go through assign(), which stays silent
 * when nothing changed; the undo banner and the generation counters notify on every write.
 * Meetings as stored are kept apart from meetings as shown: showStoredMeetings() derives the
 * second list from the first and from what the recording session knows. Configurations pass from
 * the database through the registry's filter into one list, and the hotword map and the default
 * choices are derived from that list. Work that suspends must check that the model still exists
 * before touching it again.
 */
#include "ColloquayMac/Model/AppModel.h"

#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Model/ModelLog.h"
#include "ColloquayMac/Model/SettingsKeys.h"
#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovAudio/FullTrackRecovery.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/MeetingPlayer.h"
#include "TovEngine/ProviderResolver.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/ReplacementUndo.h"

#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <chrono>

namespace tov {

namespace {

using namespace std::chrono_literals;

// How long quitting waits at most for a stop to finish its files and rows.
constexpr auto stopCeiling = 60s;

// Stored text that fromStored() cannot turn into a policy gives forever, the value the member also
// starts with, so the model has a policy whatever the settings hold.
RetentionPolicy storedRetentionPolicy(const QSettings& defaults) {
  return fromStored<RetentionPolicy>(defaults.value(SettingsKeys::retentionPolicy()).toString())
      .value_or(RetentionPolicy::forever);
}

// Gives only the last path component for display: a bookmark resolving to "/data/work/Exports"
// gives "Exports". The full path is not kept, so whoever needs it resolves the bookmark again.
std::optional<QString> exportFolderNameFrom(const QSettings& defaults) {
  const std::optional<QString> folder = resolveExportFolderBookmark(defaults);
  if (!folder)
    return std::nullopt;
  return QFileInfo(*folder).fileName();
}

} // namespace

AppModel::AppModel(AppEnvironment environment, QObject* parent)
    : AppModel(std::move(environment), Options(), parent) {}

// The fields of `options` are moved out one at a time, some here and some in the body, so a field
// added later must be read before it is moved from.
AppModel::AppModel(AppEnvironment environment, Options options, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_clock(options.clock ? options.clock : &MonotonicClock::steady()),
      m_now(options.now ? std::move(options.now) : [] { return QDateTime::currentDateTimeUtc(); }),
      m_onStoreSearch(std::move(options.onStoreSearch)),
      m_onAudioMeasured(std::move(options.onAudioMeasured)) {
  // A default QSettings uses the organization and application names set on QCoreApplication, so
  // these must be set before a model is made. The members are written directly because nothing can
  // be connected to the signals yet.
  const QSettings defaults;
  m_exportFolderName = exportFolderNameFrom(defaults);
  m_retentionPolicy = storedRetentionPolicy(defaults);
  m_player = new MeetingPlayer(std::move(options.playbackPort), this);

  EngineEnvironment& engine = *m_environment.engine;
  TranscriptionQueue* queue = &engine.queue();
  // `m_now` is copied, not moved, because now() goes on using it; the session and the model thus
  // read the same time source.
  RecordingSession::Dependencies session{
      .database = engine.database(),
      .rootDirectory = engine.rootDirectory(),
      .makeCapture = options.makeCapture ? std::move(options.makeCapture)
                                         : MakeCapture(AudioCaptureFactory::make),
      .now = m_now,
      .fullTrackEncoding = FullTrackEncoding::uncompressed,
      .finalizeAudio = [](const QString& meetingFolder) {
        (void)FullTrackRecovery::recoverMeeting(meetingFolder);
      },
      // Called on the chunk-row writer's thread, which has no event loop; the engine
      // outlives the session, which is this model's child.
      .onChunkRegistered = [queue] { queue->wake(); },
      .sleepInhibitor = {},
      .retryDelays = {}};
  m_session = new RecordingSession(std::move(session), this);
  // A finishing mark can change what a meeting should show without any news from the store, so the
  // shown list is derived again on this signal too.
  connect(m_session, &RecordingSession::finishingMarksChanged, this, &AppModel::showStoredMeetings);
  // The exchange empties the environment's pointer, so the recovered replacement is offered once
  // and its record is not held for the life of the process. This comes last, when the session and
  // the player exist.
  if (const std::shared_ptr<const ReplacementUndo> recovered =
          std::exchange(m_environment.recoveredReplacement, nullptr))
    offerReplacementUndo(*recovered);
}

// Runs while the members are still whole and before QObject deletes the child session and player.
// It only signals the end and waits for no loop, which is why the loops hold the model weakly.
AppModel::~AppModel() {
  m_lifetime.cancel();
}

QDateTime AppModel::now() const {
  return m_now();
}

// ---- Recording ----

namespace {

// Where a stop awaited by stopRecordingAndWait() stands.
struct StopProgress {
  // Set after `summary`, so whoever sees it true can read the summary.
  bool done = false;
  std::optional<CaptureSummary> summary;
  CancelToken wake; // the waiter's current token, fired when the stop returns
};

// Holds the progress by shared pointer because the waiter may give up at the ceiling while this
// still runs. The wake comes last, so the woken waiter finds the summary and `done` set; it is
// read from the shared struct at that moment, which makes it the token of the waiter's current
// turn.
QCoro::Task<void> awaitStop(RecordingSession* session, std::shared_ptr<StopProgress> progress) {
  progress->summary = co_await session->stopRecording();
  progress->done = true;
  progress->wake.cancel();
}

} // namespace

// The deadline is fixed once, so wakes do not extend it: a phase change 10 s after the start
// leaves a sleep of at most 50 s. Session and clock are taken into locals, and `self` tells after
// each sleep whether the model, and with it the session, still exists.
QCoro::Task<void> AppModel::stopRecordingAndWait() {
  QPointer<AppModel> self(this);
  RecordingSession* session = m_session;
  const MonotonicClock& clock = *m_clock;
  const auto deadline = clock.now() + stopCeiling;
  auto progress = std::make_shared<StopProgress>();
  (void)awaitStop(session, progress); // the session is this model's child
  // Wakes when the stop returns or the phase changes, never polling; the ceiling keeps a
  // stop that never ends (a capture that hangs, say) from holding the caller, quitting
  // above all, for ever.
  for (;;) {
    if (!self)
      co_return;
    // Both conditions are needed, since the stop may return while the phase still says stopping,
    // and the phase may move on before the summary has arrived. A stop that completes without
    // suspending is seen here on the first turn, with no sleep.
    if (progress->done && session->phase().kind != RecordingPhase::Kind::stopping)
      break;
    // Tested after completion, so a stop that ends just as the time runs out still counts as
    // finished and its problems are reported.
    if (clock.now() >= deadline) {
      qCWarning(modelLog) << "the recording did not finish stopping within" << stopCeiling.count()
                          << "s; no longer waiting";
      co_return;
    }
    // A cancelled token stays cancelled, so each turn needs a new one; reusing the old one would
    // end every later sleep at once and make the loop spin. Nothing suspends between the checks
    // above and the sleep, so no wake on this thread is lost.
    progress->wake = CancelToken();
    const CancelToken wake = progress->wake;
    const QMetaObject::Connection connection =
        connect(session, &RecordingSession::phaseChanged, this, [wake] { wake.cancel(); });
    try {
      co_await sleepFor(deadline - clock.now(), wake, clock);
    } catch (const CancelledError&) {
      // Woken: look again.
    }
    // Removed on each turn, or every wake would leave another connection behind, holding a spent
    // token.
    QObject::disconnect(connection);
  }
  // No suspension lies between the last check of `self` and here, so the model can be used.
  // Without a problem, an error message already shown stays.
  if (progress->summary)
    if (std::optional<QString> problem = RecordingSession::recordingProblemText(*progress->summary))
      setErrorMessage(std::move(problem));
}

// Only a stored recording status is ever replaced, so once the store has moved on, its own status
// shows again without any reset here.
MeetingStatus AppModel::shownStatus(const MeetingRecord& meeting) const {
  if (meeting.status == MeetingStatus::recording && m_session->hasStopped(meeting.id))
    return MeetingStatus::finishing;
  return meeting.status;
}

void AppModel::showStoredMeetings() {
  // Starts from the stored list rather than the shown one, so an earlier override is never carried
  // forward. The loop detaches the copy and leaves `m_storedMeetings` as it was.
  QList<MeetingRecord> shown = m_storedMeetings;
  for (MeetingRecord& meeting : shown)
    meeting.status = shownStatus(meeting);
  assign(m_meetings, std::move(shown), &AppModel::meetingsChanged);
}

// ---- Service configurations ----

void AppModel::refreshProviderConfigs() {
  const EngineEnvironment& engine = *m_environment.engine;
  QList<ProviderConfigRecord> configs;
  try {
    configs = engine.database()->fetchProviderConfigs();
  } catch (const std::exception& error) {
    // After a failed read the empty list is still applied, so configurations shown before
    // disappear rather than going stale.
    qCWarning(modelLog) << "could not read the provider configurations:" << error.what();
  }
  // A configuration whose service the registry lacks is dropped from this list only; its row stays
  // in the database.
  configs.removeIf([&](const ProviderConfigRecord& config) {
    return !engine.registry().descriptor(config.descriptorID).has_value();
  });
  setProviderConfigs(std::move(configs));
}

// The list is set first because the hotword map is computed from it. Code connected directly to
// providerConfigsChanged therefore still sees the old map.
void AppModel::setProviderConfigs(QList<ProviderConfigRecord> configs) {
  assign(m_providerConfigs, std::move(configs), &AppModel::providerConfigsChanged);
  refreshHotwordSupport();
}

// A configuration the resolver gives no answer for gets no entry, which differs from an entry of
// false: answers of true, none and false make a map of two. Building the map anew also drops
// removed configurations.
void AppModel::refreshHotwordSupport() {
  HotwordSupportMap support;
  for (const ProviderConfigRecord& config : transcriptionConfigs())
    if (const std::optional<bool> takesHotwords =
            m_environment.engine->resolver().transcriberSupportsHotwords(config.id))
      support.insert(config.id, *takesHotwords);
  assign(m_hotwordSupport, std::move(support), &AppModel::hotwordSupportChanged);
}

namespace {
// Keeps the order of the input, on which defaultConfigID() relies when no configuration is marked.
QList<ProviderConfigRecord> configsOfKind(const QList<ProviderConfigRecord>& configs, ProviderKind kind) {
  QList<ProviderConfigRecord> result;
  std::copy_if(configs.begin(), configs.end(), std::back_inserter(result),
               [kind](const ProviderConfigRecord& config) { return config.kind == kind; });
  return result;
}
} // namespace

QList<ProviderConfigRecord> AppModel::llmConfigs() const {
  return configsOfKind(m_providerConfigs, ProviderKind::llm);
}

QList<ProviderConfigRecord> AppModel::transcriptionConfigs() const {
  return configsOfKind(m_providerConfigs, ProviderKind::asr);
}

std::optional<QString> AppModel::defaultConfigID(const QList<ProviderConfigRecord>& configs) {
  if (configs.isEmpty())
    return std::nullopt;
  // With A unmarked and B and C both marked, the result is B; with none marked it is A.
  const auto marked = std::find_if(configs.begin(), configs.end(),
                                   [](const ProviderConfigRecord& config) { return config.isDefault; });
  return marked != configs.end() ? marked->id : configs.front().id;
}

// The mark is looked for within one kind, so a marked transcription service does not affect the
// language model's default.
std::optional<QString> AppModel::defaultLLMConfigID() const {
  return defaultConfigID(llmConfigs());
}

std::optional<QString> AppModel::defaultTranscriptionConfigID() const {
  return defaultConfigID(transcriptionConfigs());
}

// Reads the mirrored lists, not the store, so it can be false until they have been filled.
bool AppModel::hasUserContent() const {
  if (!m_meetings.isEmpty())
    return true;
  const QString onDevice = QString::fromUtf16(LocalSpeech::descriptorID);
  return std::any_of(m_providerConfigs.begin(), m_providerConfigs.end(),
                     [&](const ProviderConfigRecord& config) { return config.descriptorID != onDevice; });
}

bool AppModel::offersLanguageModels() const {
  return !m_environment.engine->registry().descriptors(ProviderKind::llm).isEmpty();
}

// ---- Selection ----

std::optional<QString> AppModel::selectedMeetingID() const {
  if (m_sidebarSelections.size() != 1)
    return std::nullopt;
  return m_sidebarSelections.begin()->meetingID();
}

QStringList AppModel::multiSelectedMeetingIDs() const {
  QStringList ids;
  for (const SidebarItem& item : m_sidebarSelections)
    if (const std::optional<QString> meetingID = item.meetingID())
      ids << *meetingID;
  // Library sections were skipped above, so one meeting selected with one section gives an empty
  // list, while two meetings with a section give both.
  if (ids.size() < 2)
    return {};
  // A QSet has no defined order; sorting makes equal selections give equal lists.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<QString> AppModel::selectedProjectID() const {
  if (m_sidebarSelections.size() != 1)
    return std::nullopt;
  const SidebarItem& item = *m_sidebarSelections.begin();
  if (const std::optional<QString> projectID = item.projectID())
    return projectID;
  const auto meeting = std::find_if(m_meetings.begin(), m_meetings.end(),
                                    [&](const MeetingRecord& m) { return m.id == item.meetingID(); });
  if (meeting == m_meetings.end())
    return std::nullopt;
  return meeting->projectID;
}

// The fallback applies only when the key is absent. Stored text is returned as it is, without
// checking that the project still exists.
QString AppModel::lastProjectID() {
  const QVariant stored = QSettings().value(SettingsKeys::lastProjectID());
  return stored.isValid() ? stored.toString() : QStringLiteral("project-uncategorized");
}

// ---- Setters of the properties the views write ----

void AppModel::setSidebarSelections(SidebarSelection selections) {
  // The guard is asked only about a real change and only while its owner lives: the QPointer turns
  // null when the owner is destroyed, so a guard left behind is ignored.
  if (selections != m_sidebarSelections && m_selectionGuard && m_selectionGuardOwner &&
      !m_selectionGuard(selections)) {
    Q_EMIT sidebarSelectionsChanged();
    return;
  }
  assign(m_sidebarSelections, std::move(selections), &AppModel::sidebarSelectionsChanged);
}

// There is one place for a guard, so a second owner's guard replaces the first without notice.
void AppModel::setSelectionGuard(const QObject* owner, SelectionGuard guard) {
  m_selectionGuardOwner = owner;
  m_selectionGuard = std::move(guard);
}

// If A sets a guard, B then sets its own and A clears late, B's guard stays.
void AppModel::clearSelectionGuard(const QObject* owner) {
  if (m_selectionGuardOwner != owner)
    return;
  m_selectionGuardOwner = nullptr;
  m_selectionGuard = {};
}

void AppModel::setDetailFocus(std::optional<DetailFocus> focus) {
  assign(m_detailFocus, std::move(focus), &AppModel::detailFocusChanged);
}

void AppModel::setLibraryFocus(std::optional<LibraryFocus> focus) {
  assign(m_libraryFocus, std::move(focus), &AppModel::libraryFocusChanged);
}

void AppModel::setNewRecordingProjectID(std::optional<QString> projectID) {
  assign(m_newRecordingProjectID, std::move(projectID), &AppModel::newRecordingProjectIDChanged);
}

void AppModel::setRenameRequest(std::optional<RenameRequest> request) {
  assign(m_renameRequest, std::move(request), &AppModel::renameRequestChanged);
}

void AppModel::setSearchText(QString text) {
  assign(m_searchText, std::move(text), &AppModel::searchTextChanged);
}

// The same text set again while still present does not notify, so a repeated failure is announced
// only if the message was cleared in between.
void AppModel::setErrorMessage(std::optional<QString> message) {
  assign(m_errorMessage, std::move(message), &AppModel::errorMessageChanged);
}

void AppModel::setUndoToast(std::optional<UndoToast> toast) {
  m_undoToast = std::move(toast);
  Q_EMIT undoToastChanged();
}

void AppModel::setRetentionPolicy(RetentionPolicy policy) {
  // Compared before assign() overwrites the old policy. The new one must be in place before the
  // run starts, since startRetentionRun() applies the current policy.
  const bool changed = policy != m_retentionPolicy;
  assign(m_retentionPolicy, policy, &AppModel::retentionPolicyChanged);
  QSettings().setValue(SettingsKeys::retentionPolicy(), toStored(policy));
  // A new policy applies at once rather than at the next daily run.
  if (changed)
    startRetentionRun();
}

// After a step from 4 to 5, a result begun as 4 no longer matches and can be recognised as
// overtaken.
std::int64_t AppModel::nextSearchGeneration() {
  ++m_searchGeneration;
  Q_EMIT searchGenerationChanged();
  return m_searchGeneration;
}

std::int64_t AppModel::nextExportPlanGeneration() {
  ++m_exportPlanGeneration;
  Q_EMIT exportPlanGenerationChanged();
  return m_exportPlanGeneration;
}

// With measures 3 and 4 both running, the result of 3 is dropped even if it arrives first, and the
// old figure stays until 4 reports.
void AppModel::setMeasuredAudioUsage(std::int64_t generation, std::int64_t bytes) {
  if (generation == m_audioMeasureGeneration)
    setAudioUsageBytes(bytes);
}

// Checks no generation, so results from workers should come through setMeasuredAudioUsage().
void AppModel::setAudioUsageBytes(std::int64_t bytes) {
  assign(m_audioUsageBytes, bytes, &AppModel::audioUsageBytesChanged);
}

void AppModel::setPendingRecordingDeletion(std::optional<PendingRecordingDeletion> deletion) {
  assign(m_pendingRecordingDeletion, std::move(deletion), &AppModel::pendingRecordingDeletionChanged);
}

void AppModel::setDeferredAudioError(std::optional<QString> message) {
  assign(m_deferredAudioError, std::move(message), &AppModel::deferredAudioErrorChanged);
}

void AppModel::setPendingRetentionChange(std::optional<PendingRetentionChange> change) {
  assign(m_pendingRetentionChange, std::move(change), &AppModel::pendingRetentionChangeChanged);
}

void AppModel::setExportResult(std::optional<ExportOutcome> outcome) {
  assign(m_exportResult, std::move(outcome), &AppModel::exportResultChanged);
}

} // namespace tov
