/*
 * Exercises the recovery that joins the AAC segments of a killed recording into one full track, on
 * real files in a temporary folder. The tests write segments of known length, run the sealing,
 * listing, merging or discarding step, then compare the frame count of the track and the names
 * left on disk. Sealing comes before merging, because a merge takes sealed segments and leaves
 * partial ones where they are. Unequal lengths let a frame count tell which file survived. Other
 * tests put links, foreign formats, name clashes and a file that cannot be removed in the way, and
 * check that no audio is lost.
 */
#include "TovAudio/FullTrackRecovery.h"

#include "AudioTestSupport.h"
#include "TovAudio/AACFile.h"
#include "TovAudio/AacCafReader.h"
#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/TrackRecorderError.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace tov {
namespace {

using test::floatFormat;
using test::writeAacFile;

// Hidden entries are listed because the segment root and the temporaries begin with a dot; without
// that flag a leftover would go unnoticed. Sorting by name lets the result be compared with a
// fixed list.
QStringList entriesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Each test starts with an empty segment folder and no full track. The two belong together by
// name: segments in "mic" become "mic.caf" beside the segment root.
class FullTrackRecoveryTest : public testing::Test {
protected:
  void SetUp() override {
    m_meeting = m_dir.path() + "/meetings/M";
    m_folder = m_meeting + "/.full-track-segments/mic";
    ASSERT_TRUE(QDir().mkpath(m_folder));
    m_fullTrack = m_meeting + "/mic.caf";
  }
  QString segment(const QString& name) const { return m_folder + "/" + name; }
  // The text begins with the four letters that open a real CAF file, so a check of those alone
  // would accept it. A failed ASSERT here leaves only this helper, not the test that called it.
  void writeGarbage(const QString& path) const {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("caff, or so it says");
  }

  QTemporaryDir m_dir;
  QString m_meeting;
  QString m_folder;
  QString m_fullTrack;
  const AudioFormat m_mono = floatFormat(48000, 1);
};

TEST_F(FullTrackRecoveryTest, MergesSealedSegmentsIntoOneVerifiedTrackAndTidiesUp) {
  // At 48 kHz these are 30 s, 30 s and 15 s: 1'440'000 + 1'440'000 + 720'000 = 3'600'000 frames,
  // the count expected of the merged track.
  writeAacFile(segment("00000000.caf"), m_mono, 1'440'000);
  writeAacFile(segment("00000001.caf"), m_mono, 1'440'000);
  writeAacFile(segment("00000002.caf"), m_mono, 720'000);
  EXPECT_EQ(FullTrackRecovery::sealedSegments(m_fullTrack).size(), 3);
  const auto outcome = FullTrackRecovery::mergeSegments(m_folder, m_fullTrack);
  EXPECT_TRUE(outcome.merged);
  EXPECT_TRUE(outcome.warnings.isEmpty());
  EXPECT_EQ(readableFrameCount(m_fullTrack), 3'600'000);
  EXPECT_FALSE(QFile::exists(m_folder));
  // Only the track's own folder goes; the segment root stays, even when empty.
  EXPECT_EQ(entriesIn(m_meeting), (QStringList{".full-track-segments", "mic.caf"}));
  EXPECT_EQ(test::permissionBits(m_fullTrack), 0600);
}

// The segments join in the order of their names: a loud first segment and a silent second
// one must come out loud, then silent.
TEST_F(FullTrackRecoveryTest, MergesTheSegmentsInTheOrderOfTheirNames) {
  writeAacFile(segment("00000000.caf"), m_mono, 96'000);
  {
    // The inner block ends the writer's life before the merge opens its file.
    auto silent = makeAACFile(segment("00000001.caf"), m_mono, 48'000);
    PcmBuffer zeros(m_mono, 8192);
    // Five full buffers make 40'960 frames, so the sixth is shortened to 7'040 and the segment
    // holds exactly 48'000.
    for (std::int64_t at = 0; at < 48'000; at += 8192) {
      zeros.setFrameLength(std::min<std::int64_t>(8192, 48'000 - at));
      std::fill(zeros.samples<float>(0).begin(), zeros.samples<float>(0).end(), 0.0f);
      silent->write(zeros);
    }
    silent->close();
  }
  ASSERT_TRUE(FullTrackRecovery::mergeSegments(m_folder, m_fullTrack).merged);

  AacCafReader merged(m_fullTrack);
  ASSERT_EQ(merged.length(), 144'000);
  PcmBuffer buffer(m_mono, 8192);
  std::vector<float> loudness;  // the largest sample of each read
  while (merged.read(buffer) > 0) {
    float largest = 0;
    for (float sample : buffer.samples<float>(0))
      largest = std::max(largest, std::abs(sample));
    loudness.push_back(largest);
  }
  // 144'000 frames in reads of 8192 make 18 reads, the last one short. Read 1 covers frames 8'192
  // to 16'383, inside the first 96'000; read 15 starts at 122'880, well past the join, where
  // encoder smear from the sine has died away.
  ASSERT_GE(loudness.size(), 17u);
  EXPECT_GT(loudness[1], 0.3f);   // inside the sine of the first segment
  EXPECT_LT(loudness[15], 0.05f); // well inside the silence of the second
}

TEST_F(FullTrackRecoveryTest, LeavesAnUnreadablePartialAndTheFolderThatHoldsIt) {
  writeAacFile(segment("00000000.caf"), m_mono, 48'000);
  writeGarbage(segment("00000001.partial.caf"));
  // The returned list names the partials that could not be read; they keep their names and
  // contents.
  EXPECT_EQ(FullTrackRecovery::sealPartialSegments(m_folder),
            QStringList{segment("00000001.partial.caf")});
  EXPECT_TRUE(FullTrackRecovery::mergeSegments(m_folder, m_fullTrack).merged);
  EXPECT_EQ(readableFrameCount(m_fullTrack), 48'000);
  EXPECT_EQ(entriesIn(m_folder), QStringList{"00000001.partial.caf"});
}

TEST_F(FullTrackRecoveryTest, KeepsACompleteFullTrackAndReplacesABrokenOne) {
  writeAacFile(segment("00000000.caf"), m_mono, 48'000);
  writeAacFile(m_fullTrack, m_mono, 96'000);
  // A readable full track wins over the segments, even though its length differs from theirs, and
  // the segments are kept too.
  EXPECT_FALSE(FullTrackRecovery::mergeSegments(m_folder, m_fullTrack).merged);
  EXPECT_EQ(readableFrameCount(m_fullTrack), 96'000);
  EXPECT_EQ(entriesIn(m_folder), QStringList{"00000000.caf"});

  // An emptied file still exists but cannot be read, so existence alone must not count as a
  // complete track.
  QFile(m_fullTrack).resize(0);
  EXPECT_TRUE(FullTrackRecovery::mergeSegments(m_folder, m_fullTrack).merged);
  EXPECT_EQ(readableFrameCount(m_fullTrack), 48'000);
}

TEST_F(FullTrackRecoveryTest, SegmentsOfDifferentFormatsTouchNothing) {
  writeAacFile(segment("00000000.caf"), m_mono, 48'000);
  writeAacFile(segment("00000001.caf"), floatFormat(48000, 2), 48'000);
  try {
    (void)FullTrackRecovery::mergeSegments(m_folder, m_fullTrack);
    ADD_FAILURE() << "merged";
  } catch (const TrackRecorderError& error) {
    EXPECT_EQ(error.kind(), TrackRecorderError::Kind::converterUnavailable);
  }
  // The listing shows hidden files, so this also proves that no temporary was left behind.
  EXPECT_EQ(entriesIn(m_meeting), QStringList{".full-track-segments"});
  EXPECT_EQ(entriesIn(m_folder), (QStringList{"00000000.caf", "00000001.caf"}));
}

TEST_F(FullTrackRecoveryTest, SealsReadablePartialsAndRecoversTheTracksThatHaveSegments) {
  EXPECT_TRUE(FullTrackRecovery::recoverMeeting(m_dir.path() + "/meetings/none").mergedTracks
                  .isEmpty());
  // Numbering starts at 3 here: a merge needs neither segment 0 nor a full series.
  writeAacFile(segment("00000003.caf"), m_mono, 48'000);
  writeAacFile(segment("00000004.partial.caf"), m_mono, 24'000);
  // An empty list means that nothing was unreadable; the partial has been renamed to its sealed
  // name.
  EXPECT_TRUE(FullTrackRecovery::sealPartialSegments(m_folder).isEmpty());
  EXPECT_EQ(entriesIn(m_folder), (QStringList{"00000003.caf", "00000004.caf"}));
  const auto recovery = FullTrackRecovery::recoverMeeting(m_meeting);
  EXPECT_EQ(recovery.mergedTracks, QStringList{m_fullTrack});
  EXPECT_TRUE(recovery.unreadableSegments.isEmpty());
  EXPECT_EQ(readableFrameCount(m_fullTrack), 72'000);
}

TEST_F(FullTrackRecoveryTest, ASealedNameThatExistsAlreadyIsNotOverwritten) {
  writeAacFile(segment("00000000.caf"), m_mono, 48'000);
  writeAacFile(segment("00000000.partial.caf"), m_mono, 24'000);
  // Sealing would rename the partial to 00000000.caf, which is taken. The lengths differ, so the
  // next check would show 24'000 had it been replaced.
  EXPECT_THROW(FullTrackRecovery::sealPartialSegments(m_folder), AudioFileError);
  EXPECT_EQ(readableFrameCount(segment("00000000.caf")), 48'000);
}

// Nothing is read, listed or deleted through a link, whether the link stands for the
// segment root, the segment folder or a segment.
TEST_F(FullTrackRecoveryTest, EveryOperationRefusesLinksAndDeletesNothingBehindThem) {
  writeAacFile(segment("00000000.caf"), m_mono, 48'000);
  struct Case {
    const char* name;
    QString linkAt;   // replaced by a link to a copy of what stood there
  };
  const Case cases[] = {
      {"segment root", m_meeting + "/.full-track-segments"},
      {"segment folder", m_folder},
      {"segment", segment("00000000.caf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index gives each case its own target, outside the meeting folder but in the same
    // temporary directory.
    const QString target = m_dir.path() + "/elsewhere-" + QString::number(&c - cases);
    ASSERT_TRUE(QFile::rename(c.linkAt, target));
    ASSERT_TRUE(QFile::link(target, c.linkAt));
    const auto expectInvalid = [&](const char* operation, const std::function<void()>& call) {
      SCOPED_TRACE(operation);
      try {
        call();
        ADD_FAILURE() << "went through the link";
      } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::invalidFileName);
      }
    };
    expectInvalid("sealedSegments", [&] { (void)FullTrackRecovery::sealedSegments(m_fullTrack); });
    expectInvalid("mergeSegments",
                  [&] { (void)FullTrackRecovery::mergeSegments(m_folder, m_fullTrack); });
    expectInvalid("recoverMeeting", [&] { (void)FullTrackRecovery::recoverMeeting(m_meeting); });
    // For a linked segment the test makes no claim about these three calls. The name is wrapped in
    // a QString because comparing two char pointers would compare addresses.
    if (QString(c.name) != "segment") {
      expectInvalid("sealPartialSegments",
                    [&] { (void)FullTrackRecovery::sealPartialSegments(m_folder); });
      expectInvalid("segmentFiles", [&] { (void)FullTrackRecovery::segmentFiles(m_fullTrack); });
      expectInvalid("discardSegments", [&] { FullTrackRecovery::discardSegments(m_fullTrack); });
    }
    EXPECT_FALSE(QFile::exists(m_fullTrack));
    // Put things back for the next case; what the link pointed at is intact.
    ASSERT_TRUE(QFile::remove(c.linkAt));
    // Removing the link leaves its target alone, and must come first, since QFile::rename does not
    // replace an existing file.
    ASSERT_TRUE(QFile::rename(target, c.linkAt));
    EXPECT_EQ(readableFrameCount(segment("00000000.caf")), 48'000);
  }
}

TEST_F(FullTrackRecoveryTest, ListsSegmentsAndTemporariesForDeletionAndDiscardsTheFolder) {
  writeAacFile(segment("00000000.caf"), m_mono, 4800);
  writeGarbage(segment("00000001.partial.caf"));
  writeGarbage(m_meeting + "/.mic.caf.0B0C0D0E-0000-4000-8000-000000000000.tmp.caf");
  writeGarbage(m_meeting + "/.system.caf.0B0C0D0E-0000-4000-8000-000000000000.tmp.caf");
  // The other track's temporary is absent from the list: deleting one track must not touch the
  // files of another.
  EXPECT_EQ(FullTrackRecovery::segmentFiles(m_fullTrack),
            (QStringList{segment("00000000.caf"), segment("00000001.partial.caf"),
                         m_meeting + "/.mic.caf.0B0C0D0E-0000-4000-8000-000000000000.tmp.caf"}));
  FullTrackRecovery::discardSegments(m_fullTrack);
  EXPECT_FALSE(QFile::exists(m_folder));
}

// Fault mended: once the merged track is complete and in place, a segment that cannot be
// removed is a warning; reporting the merge as failed would have the finished track
// treated as missing.
TEST_F(FullTrackRecoveryTest, ACleanUpFailureAfterACompleteMergeIsAWarning) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "pinning a file with a bind mount needs root";
  writeAacFile(segment("00000000.caf"), m_mono, 48'000);
  writeAacFile(segment("00000001.caf"), m_mono, 48'000);
  // A file with something mounted on it cannot be removed (EBUSY).
  const QByteArray pinned = QFile::encodeName(segment("00000001.caf"));
  ASSERT_EQ(::mount(pinned.constData(), pinned.constData(), nullptr, MS_BIND, nullptr), 0);
  FullTrackRecovery::MergeOutcome outcome;
  // EXPECT rather than ASSERT, so that a failure still reaches the unmount below; otherwise the
  // temporary directory could not be removed.
  EXPECT_NO_THROW(outcome = FullTrackRecovery::mergeSegments(m_folder, m_fullTrack));
  ::umount2(pinned.constData(), MNT_DETACH);
  EXPECT_TRUE(outcome.merged);
  // The pinned file also keeps its folder in place, yet a single warning is reported.
  EXPECT_EQ(outcome.warnings.size(), 1);
  EXPECT_EQ(readableFrameCount(m_fullTrack), 96'000);
  EXPECT_EQ(entriesIn(m_folder), QStringList{"00000001.caf"});
}

} // namespace
} // namespace tov
