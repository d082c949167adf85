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

#include <algorithm>
#include <optional>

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

// Each meeting stored chunk 0 (0 to 2 s) and left chunk files without a row. A tone is
// registered after the chunk before it, whether the recording was killed (interrupted) or
// its row failed at a normal stop (finishing, completed), also between stored chunks and
// after another leftover, and where the recorder noted its start (after a gap, or after a
// file that is not registered); a header a kill left unsealed is sealed first; a file
// without audio is removed; a damaged file, or one whose row cannot be written, stays for
// a later start and stops neither the start nor the meeting's other leftovers nor the
// other meetings. A meeting still recording, or whose recording's file is purged, keeps its
// files untouched. A second start finds nothing to do.
TEST_F(LeftoverChunks, EveryStoppedMeetingsLeftoverIsRegisteredOrHandledOnce) {
  enum class File { stored, tone, unsealed, noted, empty, headerOnly, damaged, refusedRow };
  struct Chunk {
    int index;
    File file;
    std::optional<std::int64_t> startMs; // registered (one second long) there; stored: its row
  };
  struct Case {
    const char* name;
    MeetingStatus status;
    std::vector<Chunk> chunks;
    bool recordingPurged = false;
  };
  const Case cases[] = {
      {"killed", MeetingStatus::interrupted, {{1, File::tone, 2000}}},
      {"row failed at the stop", MeetingStatus::finishing, {{1, File::tone, 2000}}},
      {"row failed, meeting completed", MeetingStatus::completed, {{1, File::tone, 2000}}},
      {"killed before its header was updated", MeetingStatus::interrupted,
       {{1, File::unsealed, 2000}}},
      {"killed after a gap of a failed write", MeetingStatus::interrupted,
       {{1, File::noted, 3000}}},
      {"two leftovers in a row", MeetingStatus::finishing,
       {{1, File::tone, 2000}, {2, File::tone, 3000}}},
      {"a leftover between stored chunks", MeetingStatus::completed,
       {{1, File::tone, 2000}, {2, File::stored, 3000}}},
      {"empty file", MeetingStatus::interrupted, {{1, File::empty, std::nullopt}}},
      {"header only", MeetingStatus::interrupted, {{1, File::headerOnly, std::nullopt}}},
      {"damaged file before a leftover", MeetingStatus::interrupted,
       {{1, File::damaged, std::nullopt}, {2, File::noted, 3000}}},
      {"row refused", MeetingStatus::interrupted, {{1, File::refusedRow, std::nullopt}}},
      {"row refused before a leftover", MeetingStatus::finishing,
       {{1, File::refusedRow, std::nullopt}, {2, File::noted, 3000}}},
      {"still recording", MeetingStatus::recording,
       {{1, File::tone, std::nullopt}, {2, File::empty, std::nullopt}}},
      {"recording purged", MeetingStatus::completed,
       {{1, File::tone, std::nullopt}, {2, File::empty, std::nullopt}}, true},
  };
  std::vector<StartedMeeting> meetings;
  int registered = 0;
  for (const Case& c : cases) {
    meetings.push_back(stoppedMeeting(c.status));
    const StartedMeeting& meeting = meetings.back();
    if (c.recordingPurged)
      database().markRecordingsPurged({meeting.recording(Track::mic).id}, instant());
    for (const Chunk& chunk : c.chunks) {
      const QString path = file(chunkPath(meeting, chunk.index));
      switch (chunk.file) {
      case File::stored:
        writeToneFile(path, 1);
        (void)database().createAudioChunk(meeting.id(), meeting.recording(Track::mic).id,
                                          Track::mic, chunk.index, *chunk.startMs,
                                          *chunk.startMs + 1000, chunkPath(meeting, chunk.index),
                                          instant());
        break;
      case File::tone:
      case File::refusedRow:
        writeToneFile(path, 1);
        break;
      case File::unsealed: {
        // Its sizes as the recorder wrote them first: no data yet.
        writeToneFile(path, 1);
        QFile wav(path);
        ASSERT_TRUE(wav.open(QIODevice::ReadWrite));
        const char sizes[4] = {};
        ASSERT_TRUE(wav.seek(40));
        ASSERT_EQ(wav.write(sizes, 4), 4);
        break;
      }
      case File::noted: {
        // As the recorder writes it: its start noted.
        const AudioFormat format{16000, 1, SampleType::int16};
        SoundFileWriter writer(path, SoundFileWriter::Container::wav, format);
        writer.setComment(chunkStartNote(*chunk.startMs * 16));
        PcmBuffer second(format, 16'000);
        second.setFrameLength(16'000);
        writer.write(second);
        writer.close();
        break;
      }
      case File::empty:
        ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
        break;
      case File::headerOnly:
        writeToneFile(path, 1);
        ASSERT_TRUE(QFile::resize(path, 44));
        break;
      case File::damaged: {
        QFile text(path);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("no wave file, only some text");
        break;
      }
      }
      if (chunk.file == File::refusedRow)
        // A write the store refuses, as a full disk would.
        database().write([&](Transaction& tx) {
          tx.execute(QStringLiteral("CREATE TRIGGER refuse%3_%2 BEFORE INSERT ON audioChunk "
                                    "WHEN NEW.meetingID = '%1' AND NEW.\"index\" = %2 BEGIN "
                                    "SELECT RAISE(ABORT, 'disk full'); END")
                         .arg(meeting.id())
                         .arg(chunk.index)
                         .arg(meetings.size()));
        });
      else if (chunk.file != File::stored && chunk.startMs)
        ++registered;
    }
  }

  EXPECT_EQ(registerLeftoverChunks(database(), root(), instant(60)), registered);
  for (std::size_t i = 0; i < meetings.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const QList<AudioChunkRecord> rows = chunks(meetings[i]);
    qsizetype expectedRows = 1;
    for (const Chunk& chunk : c.chunks) {
      SCOPED_TRACE(chunk.index);
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const AudioChunkRecord& r) {
        return r.index == chunk.index;
      });
      ASSERT_EQ(row != rows.end(), chunk.startMs.has_value());
      if (chunk.startMs) {
        ++expectedRows;
        EXPECT_EQ(row->startMs, *chunk.startMs);
        EXPECT_EQ(row->endMs, *chunk.startMs + 1000);
        if (chunk.file != File::stored) {
          EXPECT_EQ(row->status, ChunkStatus::pending);
        }
      }
      const bool untouched = c.status == MeetingStatus::recording || c.recordingPurged;
      const bool kept = untouched || chunk.startMs || chunk.file == File::refusedRow ||
                        chunk.file == File::damaged;
      EXPECT_EQ(QFileInfo::exists(file(chunkPath(meetings[i], chunk.index))), kept);
    }
    EXPECT_EQ(rows.size(), expectedRows);
  }
  EXPECT_EQ(registerLeftoverChunks(database(), root(), instant(120)), 0);
}

} // namespace
} // namespace tov
