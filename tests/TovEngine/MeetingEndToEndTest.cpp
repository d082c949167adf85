// A whole meeting without a window, every part real: the test sound server's microphone
// speaks recorded English, the recording session writes chunk files and rows into a database
// file, the engine transcribes them on the device (pocketsphinx), and the outline, notes,
// title and knowledge runners ask the loopback chat server, which answers each by what it
// asks. The key of the chat service lives in the system keyring. Checked at the end: the
// rows and files the chain leaves behind.

#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Records/SedimentCandidateRecord.h"
#include "TovStore/Values/MeetingAudio.h"
#include "TovStore/Values/MeetingSediment.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"
#include "support/PulseTestSupport.h"
#include "tests/TovEngine/MeetingChainSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

// Every WAV file below `folder`.
QStringList wavFilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << it.next();
  return files;
}

class MeetingEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(Service::pulseAudio);
    REQUIRE_SERVICE(Service::secretService);
    if (m_speechEngine->modelStatusNow(QStringLiteral("en_US")) != LocalSpeechModelStatus::ready)
      GTEST_FAIL() << "pocketsphinx-en-us is not installed (scripts/install-deps)";
    m_microphone = std::make_unique<TestMicrophone>();
    runFor(500ms);  // the new source settles
    m_root = m_folder.path() + QStringLiteral("/root");
    // The on-device service takes English here, whatever the machine's languages.
    m_registry = std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), m_speechEngine,
                                                    QStringList{QStringLiteral("en-US")});
    m_speechConfig = saveOnDeviceSpeech(*m_database, *m_credentials);
    (void)saveLoopbackModel(*m_database, *m_credentials, m_server.url(), QStringLiteral("sk-end-to-end"));
    answerEveryRunner(m_server);
  }

  void TearDown() override {
    m_session.reset();
    if (m_queueLoop) {
      m_stopQueue.cancel();
      runToEnd(std::move(*m_queueLoop));
    }
    m_engine.reset();
  }

  // The engine as the application starts it: built, then its queue's run loop; the session
  // wakes the queue at every chunk it registers.
  void startEngine() {
    m_engine = std::make_unique<EngineEnvironment>(m_database, m_root, m_registry, m_credentials,
                                                   true);
    m_queueLoop.emplace(m_engine->queue().runLoop(m_stopQueue));
    RecordingSession::Dependencies dependencies;
    dependencies.database = m_database;
    dependencies.rootDirectory = m_root;
    dependencies.makeCapture = [](CaptureMode mode) { return AudioCaptureFactory::make(mode); };
    dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    dependencies.onChunkRegistered = [queue = &m_engine->queue()] { queue->wake(); };
    m_session = std::make_unique<RecordingSession>(std::move(dependencies));
  }

  // Records `length` of the microphone into a new meeting; its id.
  QString record(std::chrono::seconds length) {
    const ProviderCapabilities capabilities =
        m_engine->resolver().resolveTranscriber(m_speechConfig)->capabilities();
    runToEnd(m_session->startRecording(CaptureMode::micOnly, m_speechConfig, capabilities, true,
                                       ProjectRecord::uncategorizedID(), false));
    EXPECT_EQ(m_session->phase().kind, RecordingPhase::Kind::recording)
        << m_session->phase().message.toStdString();
    const QString meetingID = m_session->phase().meetingID;
    // In slices: the event-loop guard of the test support stops a wait of a minute or more.
    for (auto left = length; left > 0s; left -= 15s)
      runFor(std::min<std::chrono::milliseconds>(left, 15s));
    const std::optional<CaptureSummary> summary = runToEnd(m_session->stopRecording());
    EXPECT_TRUE(summary && summary->errors.isEmpty());
    return meetingID;
  }

  [[nodiscard]] MeetingSnapshot snapshot(const QString& meetingID) const {
    return *m_database->fetchMeetingSnapshot(meetingID);
  }

  [[nodiscard]] std::optional<NoteVersionRecord> currentNote(const QString& meetingID) const {
    for (const NoteVersionRecord& version : m_database->fetchNoteVersions(meetingID))
      if (version.isCurrent)
        return version;
    return std::nullopt;
  }

  [[nodiscard]] QList<SedimentCandidateRecord> candidates(const QString& meetingID) const {
    ChangeStream<MeetingSediment> stream = m_database->observeMeetingSediment(meetingID);
    return nextValue(stream).value().candidates;
  }

  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database = m_folder.open();
  QString m_root;
  TestHttpServer m_server;
  std::shared_ptr<CredentialStore> m_credentials =
      std::make_shared<KeychainCredentialStore>(QStringLiteral("local.colloquay.Colloquay.providers"));
  std::shared_ptr<SystemSpeechEngine> m_speechEngine = std::make_shared<SystemSpeechEngine>();
  std::shared_ptr<ProviderRegistry> m_registry;
  QString m_speechConfig;
  std::unique_ptr<TestMicrophone> m_microphone;
  std::unique_ptr<EngineEnvironment> m_engine;
  CancelToken m_stopQueue;
  std::optional<QCoro::Task<void>> m_queueLoop;
  std::unique_ptr<RecordingSession> m_session;
};

// Over a minute of speech (a title is only made for a meeting that long) goes from the
// microphone through transcription to notes, title, outline and knowledge suggestions; the
// transcribed chunk files are gone, the full recording stays.
TEST_F(MeetingEndToEnd, ARecordedMeetingEndsWithNotesTitleOutlineAndKnowledge) {
  startEngine();
  const QString meetingID = record(64s);

  // Transcribing a minute on the device takes well over a minute on a busy machine.
  constexpr auto chainLimit = 4min;
  processEventsUntil([&] { return snapshot(meetingID).meeting.status == MeetingStatus::completed; },
                     chainLimit);
  processEventsUntil([&] {
    return snapshot(meetingID).meeting.titleSource == MeetingTitleSource::generated &&
           !candidates(meetingID).isEmpty();
  }, chainLimit);
  processEventsUntil([&] {
    const std::optional<StoredOutline> outline = m_database->fetchStoredOutline(meetingID);
    // The purge removes the chunk files before it marks their rows: wait for both.
    const std::optional<MeetingAudio> audio = m_database->fetchMeetingAudio(meetingID);
    return outline && outline->status == OutlineStatus::complete &&
           wavFilesBelow(m_root).isEmpty() && audio && audio->undeletedChunks.isEmpty();
  }, chainLimit);

  const MeetingSnapshot stored = snapshot(meetingID);
  EXPECT_EQ(stored.meeting.status, MeetingStatus::completed);
  EXPECT_EQ(stored.meeting.title, chainTitle());
  ASSERT_GE(stored.chunks.size(), 3) << "30-second chunks of a 64-second recording";
  for (const AudioChunkRecord& chunk : stored.chunks)
    EXPECT_EQ(chunk.status, ChunkStatus::done) << chunk.relativePath.toStdString();

  // Loosely: the recogniser heard at least half of the words spoken.
  QString heard;
  for (const SegmentRecord& segment : stored.segments)
    heard += segment.text.toLower() + u' ';
  const QStringList heardWords =
      heard.split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts);
  qsizetype recognised = 0;
  for (const QString& word : spokenWords())
    recognised += heardWords.contains(word) ? 1 : 0;
  EXPECT_GE(recognised * 2, spokenWords().size()) << heard.toStdString();
  std::int64_t transcribedMs = 0;
  for (const SegmentRecord& segment : stored.segments)
    transcribedMs = std::max(transcribedMs, segment.endMs);
  EXPECT_GE(transcribedMs, 60000);

  const std::optional<NoteVersionRecord> note = currentNote(meetingID);
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->body.startsWith(QStringLiteral("> [!info] "))) << note->body.toStdString();
  EXPECT_TRUE(note->body.section(u'\n', 0, 0).contains(QStringLiteral(" · %1 · ").arg(chainModelName())));
  EXPECT_TRUE(note->body.contains(QStringLiteral("Alex Chen walked the team through")));

  const std::optional<StoredOutline> outline = m_database->fetchStoredOutline(meetingID);
  ASSERT_TRUE(outline);
  ASSERT_FALSE(outline->state.nodes.isEmpty());
  EXPECT_EQ(outline->state.nodes.front().title, chainOutlineTopic());

  const QList<SedimentCandidateRecord> suggestions = candidates(meetingID);
  ASSERT_FALSE(suggestions.isEmpty());
  for (const SedimentCandidateRecord& candidate : suggestions) {
    EXPECT_EQ(candidate.kind, SedimentGroup::person);
    EXPECT_EQ(candidate.status, CandidateStatus::pending);
  }

  // The chunk files are gone and their rows say so; the full-length recording stays.
  EXPECT_EQ(wavFilesBelow(m_root), QStringList{});
  const std::optional<MeetingAudio> audio = m_database->fetchMeetingAudio(meetingID);
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->undeletedChunks.isEmpty());
  ASSERT_FALSE(audio->liveRecordings.isEmpty());
  for (const RecordingRecord& recording : audio->liveRecordings)
    EXPECT_TRUE(QFile::exists(QDir(m_root).filePath(recording.relativePath)))
        << recording.relativePath.toStdString();

  // Every runner asked the chat service with the key from the keyring.
  for (const TestHttpServer::Request& request : m_server.requests())
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-end-to-end");
}

} // namespace
} // namespace tov
