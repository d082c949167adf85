#include "TovAudio/AudioFileError.h"
#include "TovAudio/LeftoverChunk.h"
#include "TovAudio/SoundFile.h"
#include "TovAudio/TrackRecorder.h"

#include "AudioTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace tov {
namespace {

using test::int16Format;
using test::soxInfo;

const QString meeting = QStringLiteral("meetings/0C6E2E0A-5B7C-4E55-8C59-7A3F3B1D9E21");

// A real file system that fills up: a small tmpfs mounted for the test (needs root, as the
// test script and CI run).
class DiskFullTest : public testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "mounting a small file system needs root";
    m_disk = m_dir.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(m_disk));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(m_disk).constData(), "tmpfs", 0,
                      "size=256k,mode=0700"),
              0)
        << std::strerror(errno);
    m_mounted = true;
  }
  void TearDown() override {
    if (m_mounted)
      ::umount2(QFile::encodeName(m_disk).constData(), MNT_DETACH);
  }

  // Fills the disk but for about `freeBytes`.
  void fillDiskLeaving(qint64 freeBytes) {
    QFile ballast(m_disk + QStringLiteral("/ballast"));
    ASSERT_TRUE(ballast.open(QIODevice::WriteOnly));
    ASSERT_EQ(ballast.write(QByteArray(256 * 1024 - freeBytes, 'x')), 256 * 1024 - freeBytes);
  }
  void freeDisk() { ASSERT_TRUE(QFile::remove(m_disk + QStringLiteral("/ballast"))); }

  QTemporaryDir m_dir;
  QString m_disk;
  bool m_mounted = false;
};

// Fault mended: a chunk write that failed left frames counted in the open chunk but in no
// file, and the chunks after it started too early. Now the chunk says what it holds, the
// lost frames leave a gap, and the failure is reported as a full disk.
TEST_F(DiskFullTest, AFullDiskLeavesAGapInTheChunksNotFramesCountedNowhere) {
  fillDiskLeaving(60 * 1024);
  TrackRecorderOptions o;
  o.root = m_disk + QStringLiteral("/data");
  o.meetingFolder = meeting;
  o.inputFormat = int16Format(16000, 1);
  o.chunkDuration = std::chrono::seconds(1);
  o.writesFullTrack = false;
  std::vector<ChunkFile> chunks;
  TrackRecorder recorder(o, {}, [&](const ChunkFile& c) { chunks.push_back(c); });

  PcmBuffer quarter(o.inputFormat, 4000);
  quarter.setFrameLength(4000);
  std::vector<AudioFileError::Kind> failures;
  const auto appendQuarter = [&] {
    try {
      recorder.append(quarter);
    } catch (const AudioFileError& error) {
      failures.push_back(error.kind());
      EXPECT_TRUE(error.description().startsWith(QStringLiteral("磁盘空间不足")));
    }
  };
  for (int i = 0; i < 24; ++i)  // 6 s: about 1.8 s fit on the disk
    appendQuarter();
  ASSERT_FALSE(failures.empty());
  for (const auto kind : failures)
    EXPECT_EQ(kind, AudioFileError::Kind::diskFull);
  EXPECT_EQ(recorder.recordedMs(), 6000);

  freeDisk();
  for (int i = 0; i < 8; ++i)  // 2 s more, with room
    appendQuarter();
  const auto summary = recorder.finish();
  EXPECT_EQ(summary.durationMs, 8000);

  // Every announced chunk holds exactly its stated span; the last one ends at the real end,
  // and somewhere before it lies the gap of the lost audio.
  ASSERT_GE(chunks.size(), 3u);
  std::int64_t held = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(chunks[i].relativePath.toStdString());
    EXPECT_EQ(chunks[i].index, static_cast<int>(i));
    EXPECT_EQ(std::llround(soxInfo("-s", chunks[i].path).toDouble() / 16.0),
              chunks[i].endMs - chunks[i].startMs);
    // Its header notes where it starts, the gap included: a start after a kill finds it there.
    const std::optional<std::int64_t> noted = sealLeftoverChunk(chunks[i].path).startFrame;
    ASSERT_TRUE(noted.has_value());
    EXPECT_EQ(std::llround(static_cast<double>(*noted) / 16.0), chunks[i].startMs);
    if (i > 0) {
      EXPECT_GE(chunks[i].startMs, chunks[i - 1].endMs);
    }
    held += chunks[i].endMs - chunks[i].startMs;
  }
  EXPECT_EQ(chunks.back().endMs, 8000);
  EXPECT_LT(held, 8000);
  EXPECT_EQ(chunks.back().startMs, 7000);

  // No file is left behind that nobody was told about.
  const auto names = QDir(o.root + QLatin1Char('/') + meeting + QStringLiteral("/chunks"))
                         .entryList(QDir::Files);
  EXPECT_EQ(static_cast<std::size_t>(names.size()), chunks.size());
}

TEST_F(DiskFullTest, AFullTrackOnAFullDiskIsAbandonedOnceWhileChunksGoOn) {
  QTemporaryDir chunksRoot;
  TrackRecorderOptions o;
  o.root = chunksRoot.path();
  o.meetingFolder = meeting;
  o.inputFormat = int16Format(16000, 1);
  o.fullTrackFileFactory = [this](const QString&, const AudioFormat& format, FullTrackEncoding) {
    return std::make_unique<SoundFileWriter>(m_disk + QStringLiteral("/mic.caf"),
                                             SoundFileWriter::Container::caf, format);
  };
  std::vector<QString> errors;
  std::vector<ChunkFile> chunks;
  TrackRecorder recorder(
      o, [&](const Error& e) { errors.push_back(e.description()); },
      [&](const ChunkFile& c) { chunks.push_back(c); });
  PcmBuffer second(o.inputFormat, 16000);
  second.setFrameLength(16000);
  for (int i = 0; i < 61; ++i)  // 61 s, 1.9 MB: far more than the disk holds
    recorder.append(second);
  EXPECT_EQ(recorder.recordedMs(), 61'000);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("磁盘空间不足")));
  EXPECT_EQ(recorder.finish(), (TrackSummary{61'000, 3}));
  EXPECT_EQ(chunks.size(), 3u);
  // What was written before the disk filled stays readable.
  EXPECT_GT(soxInfo("-s", m_disk + QStringLiteral("/mic.caf")).toLongLong(), 16000);
}

} // namespace
} // namespace tov
