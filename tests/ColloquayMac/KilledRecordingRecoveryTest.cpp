// A recording process killed in the middle of a chunk: the next start registers what of that
// chunk reached the disk, and it is transcribed with the rest.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovEngine/QueueTestSupport.h"
#include "tests/TovEngine/RecordingTestSupport.h"
#include "tests/support/PulseTestSupport.h"

#include "TovStore/Values/MeetingSnapshot.h"

#include <QDir>
#include <QProcess>

#include <signal.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

class KilledRecordingRecovery : public AppModelTest {};

TEST_F(KilledRecordingRecovery, TheChunkInProgressAtAKillIsRegisteredAndTranscribed) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  QProcess child;  // the temporary home is in its environment
  child.start(QStringLiteral(COLLOQUAY_QUIT_CHILD), {QStringLiteral("2")});
  ASSERT_TRUE(child.waitForStarted());
  QString said;
  while (!said.contains(u'\n') && child.waitForReadyRead(30'000))
    said += QString::fromUtf8(child.readAllStandardOutput());
  ASSERT_TRUE(said.startsWith(QStringLiteral("recording ")))
      << said.toStdString() << child.readAllStandardError().toStdString();
  const QString meetingID = said.mid(10).trimmed();
  // Two 2-second chunks and about half of the third; the source's feed is the clock.
  const std::int64_t takenAtStart = microphone.framesTaken();
  processEventsUntil([&] { return microphone.framesTaken() - takenAtStart >= 5000 * 16; });
  ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
  ASSERT_TRUE(child.waitForFinished(30'000));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  qsizetype rowsAtTheKill = 0;
  {
    const auto killed = AppDatabase::open(databasePath(), QStringLiteral("READER"));
    const MeetingSnapshot before = killed->fetchMeetingSnapshot(meetingID).value();
    EXPECT_EQ(before.meeting.status, MeetingStatus::recording);
    rowsAtTheKill = before.chunks.size();
  }
  const QString chunkFolder =
      QDir(rootDirectory()).filePath(QStringLiteral("meetings/%1/chunks").arg(meetingID));
  const qsizetype chunkFiles =
      QDir(chunkFolder).entryList({QStringLiteral("*.wav")}, QDir::Files).size();
  ASSERT_GT(chunkFiles, rowsAtTheKill) << "no chunk was in progress at the kill";

  // The next start, as the application makes it.
  const std::shared_ptr<AppDatabase> store = environment().engine->database();
  const MeetingSnapshot recovered = store->fetchMeetingSnapshot(meetingID).value();
  EXPECT_EQ(recovered.meeting.status, MeetingStatus::interrupted);
  ASSERT_EQ(recovered.chunks.size(), chunkFiles);
  std::int64_t expectedStart = 0;
  for (qsizetype i = 0; i < recovered.chunks.size(); ++i) {
    EXPECT_EQ(recovered.chunks[i].index, i);
    EXPECT_EQ(recovered.chunks[i].startMs, expectedStart);
    expectedStart = recovered.chunks[i].endMs;
  }
  const AudioChunkRecord& tail = recovered.chunks.back();
  EXPECT_EQ(tail.status, ChunkStatus::pending);
  const std::int64_t tailFrames = wavFrames(QDir(rootDirectory()).filePath(tail.relativePath));
  EXPECT_GT(tailFrames, 0);
  EXPECT_EQ(tail.endMs - tail.startMs, std::llround(static_cast<double>(tailFrames) / 16.0));
  // What reached the disk is speech, not a file of silence.
  std::vector<std::int16_t> samples;
  ASSERT_TRUE(appendWavSamples(QDir(rootDirectory()).filePath(tail.relativePath), samples));
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(),
                          [](std::int16_t sample) { return std::abs(sample) > 1000; }));

  auto transcriber = std::make_shared<ScriptedTranscriber>();
  ActorPtr<TranscriptionQueue> queue = makeActor<TranscriptionQueue>(
      QStringLiteral("transcription-test"),
      TranscriptionQueue::Dependencies{
          .database = store,
          .rootDirectory = rootDirectory(),
          .resolve = [transcriber](const QString&) -> std::shared_ptr<ASRProvider> {
            return transcriber;
          },
          .now = [] { return QDateTime::currentDateTimeUtc(); }});
  // The child's own queue had no service for the chunks it registered ("CONFIG" names
  // none); the tail is what matters here.
  runToEnd(queue->kick());
  const MeetingSnapshot transcribed = store->fetchMeetingSnapshot(meetingID).value();
  EXPECT_EQ(transcribed.chunks.back().status, ChunkStatus::done);
  ASSERT_EQ(transcriber->calls().size(), 1);
  EXPECT_NEAR(transcriber->calls().front().duration.count() * 1000.0,
              static_cast<double>(tail.endMs - tail.startMs), 1.0);
  EXPECT_TRUE(std::any_of(transcribed.segments.begin(), transcribed.segments.end(),
                          [&](const SegmentRecord& segment) {
                            return segment.startMs == tail.startMs && segment.endMs == tail.endMs;
                          }));
  // A second start finds nothing more to register.
  m_environment.reset();
  EXPECT_EQ(environment().engine->database()->fetchMeetingSnapshot(meetingID)->chunks.size(),
            chunkFiles);
}

} // namespace
} // namespace tov
