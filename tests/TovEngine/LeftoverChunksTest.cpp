// The start-up's registration of chunk files that have no row, over a real database file and
// real WAV files in the data folder beside it.

#include "TovAudio/LeftoverChunk.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/SoundFile.h"
#include "TovEngine/Recording/LeftoverChunks.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "tests/TovAudio/AudioTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

class LeftoverChunks : public StoreTest {
protected:
  [[nodiscard]] QString root() const {
    return QFileInfo(m_folder.databasePath()).absolutePath();
  }
  [[nodiscard]] static QString chunkPath(const StartedMeeting& meeting, int index) {
    return QStringLiteral("meetings/%1/chunks/mic-%2.wav")
        .arg(meeting.id())
        .arg(index, 4, 10, QLatin1Char('0'));
  }
  [[nodiscard]] QString file(const QString& relativePath) const {
    return root() + u'/' + relativePath;
  }
  // A stopped meeting with chunk 0 (0 to 2 s) stored and on disk.
  StartedMeeting stoppedMeeting(MeetingStatus status) {
    StartedMeeting meeting = startMeeting(database(), instant());
    writeToneFile(file(chunkPath(meeting, 0)), 2);
    (void)database().createAudioChunk(meeting.id(), meeting.recording(Track::mic).id, Track::mic,
                                      0, 0, 2000, chunkPath(meeting, 0), instant());
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET status = ? WHERE id = ?"), toStored(status),
                 meeting.id());
    });
    return meeting;
  }
  [[nodiscard]] QList<AudioChunkRecord> chunks(const StartedMeeting& meeting) {
    return database().fetchMeetingSnapshot(meeting.id())->chunks;
  }
};

// Each meeting left chunk 1 without a row. A tone is registered after chunk 0, whether the
// recording was killed (interrupted) or its row failed at a normal stop (finishing,
// completed), and where the recorder noted its start when a gap lies before it; a file
// without audio is removed; a file whose row cannot be written stays for
// a later start and stops neither the start nor the other meetings. A second start finds
// nothing to do.
TEST_F(LeftoverChunks, EveryStoppedMeetingsLeftoverIsRegisteredOrHandledOnce) {
  enum class Leftover { tone, afterAGap, empty, headerOnly, refusedRow };
  struct Case {
    const char* name;
    MeetingStatus status;
    Leftover leftover;
  };
  const Case cases[] = {
      {"killed", MeetingStatus::interrupted, Leftover::tone},
      {"row failed at the stop", MeetingStatus::finishing, Leftover::tone},
      {"row failed, meeting completed", MeetingStatus::completed, Leftover::tone},
      {"killed after a gap of a failed write", MeetingStatus::interrupted, Leftover::afterAGap},
      {"empty file", MeetingStatus::interrupted, Leftover::empty},
      {"header only", MeetingStatus::interrupted, Leftover::headerOnly},
      {"row refused", MeetingStatus::interrupted, Leftover::refusedRow},
  };
  std::vector<StartedMeeting> meetings;
  for (const Case& c : cases) {
    meetings.push_back(stoppedMeeting(c.status));
    const QString leftover = file(chunkPath(meetings.back(), 1));
    switch (c.leftover) {
    case Leftover::tone:
    case Leftover::refusedRow:
      writeToneFile(leftover, 1);
      break;
    case Leftover::afterAGap: {
      // As the recorder writes it: its start noted, here one second after chunk 0 ended.
      const AudioFormat format{16000, 1, SampleType::int16};
      SoundFileWriter writer(leftover, SoundFileWriter::Container::wav, format);
      writer.setComment(chunkStartNote(48'000));
      PcmBuffer second(format, 16'000);
      second.setFrameLength(16'000);
      writer.write(second);
      writer.close();
      break;
    }
    case Leftover::empty:
      ASSERT_TRUE(QFile(leftover).open(QIODevice::WriteOnly));
      break;
    case Leftover::headerOnly:
      writeToneFile(leftover, 1);
      ASSERT_TRUE(QFile::resize(leftover, 44));
      break;
    }
    if (c.leftover == Leftover::refusedRow)
      // A write the store refuses, as a full disk would.
      database().write([&](Transaction& tx) {
        tx.execute(QStringLiteral("CREATE TRIGGER refuseChunk BEFORE INSERT ON audioChunk "
                                  "WHEN NEW.meetingID = '%1' BEGIN SELECT RAISE(ABORT, "
                                  "'disk full'); END")
                       .arg(meetings.back().id()));
      });
  }

  EXPECT_EQ(registerLeftoverChunks(database(), root(), instant(60)), 4);
  for (std::size_t i = 0; i < meetings.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const QList<AudioChunkRecord> rows = chunks(meetings[i]);
    const bool registered = c.leftover == Leftover::tone || c.leftover == Leftover::afterAGap;
    ASSERT_EQ(rows.size(), registered ? 2 : 1);
    if (registered) {
      const std::int64_t startMs = c.leftover == Leftover::afterAGap ? 3000 : 2000;
      EXPECT_EQ(rows[1].index, 1);
      EXPECT_EQ(rows[1].startMs, startMs);
      EXPECT_EQ(rows[1].endMs, startMs + 1000);
      EXPECT_EQ(rows[1].status, ChunkStatus::pending);
    }
    const bool kept = registered || c.leftover == Leftover::refusedRow;
    EXPECT_EQ(QFileInfo::exists(file(chunkPath(meetings[i], 1))), kept);
  }
  EXPECT_EQ(registerLeftoverChunks(database(), root(), instant(120)), 0);
}

} // namespace
} // namespace tov
