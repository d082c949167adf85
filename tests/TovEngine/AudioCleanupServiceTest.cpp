// Meeting audio removed from a real folder tree and marked in a real database file.

#include "TovCore/Meeting/RetentionPolicy.h"
#include "TovEngine/AudioCleanupService.h"
#include "TovEngine/CleanupError.h"
#include "TovStore/Values/MeetingAudio.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tov {
namespace {

using namespace tov::test;

// The data folder is "root" inside a private folder, so that a row path "../x.wav" reaches
// a real file beside it.
class AudioCleanup : public ::testing::Test {
protected:
  AudioCleanup() { QDir(m_outer.path()).mkpath(QStringLiteral("root/meetings")); }

  [[nodiscard]] QString root() const { return m_outer.path() + QStringLiteral("/root"); }
  [[nodiscard]] QString outer(const QString& name) const { return m_outer.filePath(name); }
  [[nodiscard]] QString inRoot(const QString& relative) const { return root() + u'/' + relative; }

  // A file of `bytes` bytes at `path`, with its folders.
  static void writeFile(const QString& path, qint64 bytes = 100) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(bytes, 'a'));
  }
  static void link(const QString& target, const QString& at) {
    QDir().mkpath(QFileInfo(at).absolutePath());
    ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
  }

  // A completed meeting with a current note, ended at `endedAt`, its mic track file on disk.
  StartedMeeting completedMeeting(const QDateTime& endedAt = instant(3600)) {
    StartedMeeting started = startMeeting(*m_database, instant());
    m_database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET status = 'completed', endedAt = ? WHERE id = ?"),
                 storedDateText(endedAt), started.id());
      insertNoteVersion(tx, started.id() + QStringLiteral("-NOTE"), started.id(), QStringLiteral("纪要"),
                        true);
    });
    writeFile(inRoot(started.recording(Track::mic).relativePath));
    return started;
  }
  // A transcribed chunk row with this path.
  AudioChunkRecord doneChunk(const StartedMeeting& started, std::int64_t index,
                             const QString& relativePath) {
    const AudioChunkRecord chunk = m_database->createAudioChunk(
        started.id(), started.recording(Track::mic).id, Track::mic, index, index * 30000,
        (index + 1) * 30000, relativePath, instant());
    m_database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'done' WHERE id = ?"), chunk.id);
    });
    return chunk;
  }

  // Rows that point at what is not the meeting's own: a file outside the data folder, a
  // link to one, a file behind a linked folder, another meeting's file (directly and through
  // ".."), a folder; and a file already gone. Returns the paths that must survive.
  QStringList plantHostileRows(const StartedMeeting& started, const StartedMeeting& other) {
    const QString own = QStringLiteral("meetings/") + started.id();
    writeFile(outer(QStringLiteral("x.wav")));
    writeFile(outer(QStringLiteral("outside/victim.wav")));
    link(outer(QStringLiteral("outside/victim.wav")), inRoot(own + QStringLiteral("/link.wav")));
    link(outer(QStringLiteral("outside")), inRoot(own + QStringLiteral("/linked")));
    writeFile(inRoot(QStringLiteral("meetings/%1/theirs.wav").arg(other.id())));
    QDir().mkpath(inRoot(own + QStringLiteral("/folder.wav")));
    const QStringList hostile{
        QStringLiteral("../x.wav"),
        own + QStringLiteral("/link.wav"),
        own + QStringLiteral("/linked/victim.wav"),
        QStringLiteral("meetings/%1/theirs.wav").arg(other.id()),
        own + QStringLiteral("/../%1/theirs.wav").arg(other.id()),
        own + QStringLiteral("/folder.wav"),
    };
    for (qsizetype i = 0; i < hostile.size(); ++i)
      doneChunk(started, 10 + i, hostile[i]);
    doneChunk(started, 20, own + QStringLiteral("/gone.wav"));
    return {outer(QStringLiteral("x.wav")), outer(QStringLiteral("outside/victim.wav")),
            inRoot(own + QStringLiteral("/link.wav")), inRoot(own + QStringLiteral("/linked")),
            inRoot(QStringLiteral("meetings/%1/theirs.wav").arg(other.id())),
            inRoot(own + QStringLiteral("/folder.wav")), inRoot(own)};
  }

  static void expectAllExist(const QStringList& paths) {
    for (const QString& path : paths)
      EXPECT_TRUE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
  }

  // A completed meeting's transcribed chunk and then its track go through `service`, and
  // the storage figure counts them until they are gone.
  void expectAudioCleanedUpThrough(const AudioCleanupService& service) {
    const StartedMeeting started = completedMeeting();
    const QString chunk = QStringLiteral("meetings/%1/mic-0.wav").arg(started.id());
    doneChunk(started, 0, chunk);
    writeFile(inRoot(chunk), 1000);
    EXPECT_EQ(service.totalAudioBytes(), 1100);
    EXPECT_EQ(service.purgeTranscribedChunks(started.id(), instant(7200)), 1);
    EXPECT_FALSE(QFileInfo::exists(inRoot(chunk)));
    EXPECT_EQ(service.deleteAudio(started.id(), instant(7300)),
              (CleanupResult{.deleted = 1, .failed = {}}));
    EXPECT_FALSE(QFileInfo::exists(inRoot(started.recording(Track::mic).relativePath)));
    EXPECT_EQ(service.totalAudioBytes(), 0);
  }

  [[nodiscard]] QStringList undeletedChunkPaths(const QString& meetingID) const {
    QStringList paths;
    const std::optional<MeetingAudio> audio = m_database->fetchMeetingAudio(meetingID);
    for (const AudioChunkRecord& chunk : audio->undeletedChunks)
      paths.append(chunk.relativePath);
    return paths;
  }

  QTemporaryDir m_outer;
  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database = m_folder.open();
  AudioCleanupService m_service{m_database, root()};
};

// Only the meeting's own regular files go; every hostile row is listed as failed, in the
// store's order, and keeps its row unmarked; a missing file counts as removed.
TEST_F(AudioCleanup, DeletingAudioRemovesOnlyTheMeetingsOwnFiles) {
  const StartedMeeting started = completedMeeting();
  const StartedMeeting other = completedMeeting();
  const QString own = QStringLiteral("meetings/") + started.id();
  const QString track = inRoot(started.recording(Track::mic).relativePath);
  writeFile(inRoot(own + QStringLiteral("/.full-track-segments/mic/000001.caf")));
  writeFile(inRoot(own + QStringLiteral("/.mic.caf.1.tmp.caf")));
  doneChunk(started, 0, own + QStringLiteral("/mic-0.wav"));
  writeFile(inRoot(own + QStringLiteral("/mic-0.wav")));
  const QStringList survivors = plantHostileRows(started, other);

  const CleanupResult result = m_service.deleteAudio(started.id(), instant(7200));

  const QStringList hostile{QStringLiteral("../x.wav"),
                            own + QStringLiteral("/link.wav"),
                            own + QStringLiteral("/linked/victim.wav"),
                            QStringLiteral("meetings/%1/theirs.wav").arg(other.id()),
                            own + QStringLiteral("/../%1/theirs.wav").arg(other.id()),
                            own + QStringLiteral("/folder.wav")};
  EXPECT_EQ(result, (CleanupResult{.deleted = 3, .failed = hostile}));
  expectAllExist(survivors);
  EXPECT_TRUE(QFileInfo(inRoot(own + QStringLiteral("/link.wav"))).isSymLink());
  for (const QString& gone : {track, inRoot(own + QStringLiteral("/mic-0.wav")),
                              inRoot(own + QStringLiteral("/.full-track-segments/mic/000001.caf")),
                              inRoot(own + QStringLiteral("/.mic.caf.1.tmp.caf"))})
    EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
  const std::optional<MeetingAudio> audio = m_database->fetchMeetingAudio(started.id());
  EXPECT_TRUE(audio->liveRecordings.isEmpty());
  EXPECT_EQ(undeletedChunkPaths(started.id()), hostile);

  // With the recording purged there is nothing more to delete; a purge takes nothing more.
  try {
    (void)m_service.deleteAudio(started.id(), instant(7300));
    ADD_FAILURE() << "deleted again";
  } catch (const CleanupError& error) {
    EXPECT_EQ(error, CleanupError::blocked(CleanupBlocker::nothingToDelete));
  }
  EXPECT_EQ(m_service.purgeTranscribedChunks(started.id(), instant(7300)), 0);
  expectAllExist(survivors);
}

// The purge of transcribed chunks keeps to the same confinement and counts only what went.
TEST_F(AudioCleanup, PurgingTranscribedChunksRemovesOnlyTheMeetingsOwnFiles) {
  const StartedMeeting started = completedMeeting();
  const StartedMeeting other = completedMeeting();
  const QString own = QStringLiteral("meetings/") + started.id();
  doneChunk(started, 0, own + QStringLiteral("/mic-0.wav"));
  writeFile(inRoot(own + QStringLiteral("/mic-0.wav")));
  const QStringList survivors = plantHostileRows(started, other);

  EXPECT_EQ(m_service.purgeTranscribedChunks(started.id(), instant(7200)), 2);
  EXPECT_FALSE(QFileInfo::exists(inRoot(own + QStringLiteral("/mic-0.wav"))));
  expectAllExist(survivors);
  EXPECT_TRUE(QFileInfo::exists(inRoot(started.recording(Track::mic).relativePath)));
  EXPECT_EQ(undeletedChunkPaths(started.id()).size(), 6);
}

// Large data moved to another disk and linked back: a linked data folder, or a linked
// "meetings" folder in it, is followed; only links inside a meeting's folder are refused.
TEST_F(AudioCleanup, ALinkedDataFolderIsCleanedUp) {
  link(root(), outer(QStringLiteral("linked-data")));
  expectAudioCleanedUpThrough(AudioCleanupService(m_database, outer(QStringLiteral("linked-data"))));
}

TEST_F(AudioCleanup, ALinkedMeetingsFolderIsCleanedUp) {
  QDir().mkpath(outer(QStringLiteral("other-disk")));
  ASSERT_TRUE(QDir().rename(inRoot(QStringLiteral("meetings")), outer(QStringLiteral("other-disk/meetings"))));
  link(outer(QStringLiteral("other-disk/meetings")), inRoot(QStringLiteral("meetings")));
  expectAudioCleanedUpThrough(m_service);
}

// A meeting whose id is not an upper-case UUID names no folder that may be touched.
TEST_F(AudioCleanup, AMeetingIdThatIsNoUpperCaseUuidRemovesNothing) {
  const QString id = QStringLiteral("2f1e0c3a-0000-4000-8000-00000000000a");
  m_database->write([&](Transaction& tx) {
    insertMeeting(tx, id, QStringLiteral("小写"));
    tx.execute(QStringLiteral("INSERT INTO recording (id, createdAt, updatedAt, deviceID, "
                              "meetingID, track, relativePath, sampleRate, channelCount) VALUES "
                              "('R', ?, ?, 'D', ?, 'mic', ?, 16000.0, 1)"),
               someInstant, someInstant, id, QStringLiteral("meetings/%1/mic.caf").arg(id));
    tx.execute(QStringLiteral("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, "
                              "meetingID, recordingID, track, \"index\", startMs, endMs, "
                              "relativePath, status) VALUES ('C', ?, ?, 'D', ?, 'R', 'mic', 0, "
                              "0, 30000, ?, 'done')"),
               someInstant, someInstant, id, QStringLiteral("meetings/%1/c.wav").arg(id));
  });
  writeFile(inRoot(QStringLiteral("meetings/%1/c.wav").arg(id)));
  EXPECT_EQ(m_service.purgeTranscribedChunks(id, instant(7200)), 0);
  EXPECT_TRUE(QFileInfo::exists(inRoot(QStringLiteral("meetings/%1/c.wav").arg(id))));
}

// What holds the chunk files back: an untranscribed chunk keeps them all; a meeting still
// recording or finishing, or without a current note, refuses deletion with its blocker.
TEST_F(AudioCleanup, UnfinishedMeetingsKeepTheirAudio) {
  struct Case {
    const char* name;
    const char* status;
    bool withNote;
    const char* otherChunkStatus;
    std::optional<CleanupBlocker> deletionBlocker;
  };
  const Case cases[] = {
      {"failed chunk among done", "completed", true, "failed", CleanupBlocker::transcriptionIncomplete},
      {"recording", "recording", true, "done", CleanupBlocker::recording},
      {"finishing", "finishing", true, "done", CleanupBlocker::recording},
      {"no current note", "completed", false, "done", CleanupBlocker::noNotes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StartedMeeting started = startMeeting(*m_database, instant());
    const QString chunk = QStringLiteral("meetings/%1/mic-0.wav").arg(started.id());
    doneChunk(started, 0, chunk);
    const AudioChunkRecord second = doneChunk(
        started, 1, QStringLiteral("meetings/%1/mic-1.wav").arg(started.id()));
    writeFile(inRoot(chunk));
    writeFile(inRoot(started.recording(Track::mic).relativePath));
    m_database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET status = ? WHERE id = ?"),
                 QString::fromLatin1(c.status), started.id());
      tx.execute(QStringLiteral("UPDATE audioChunk SET status = ? WHERE id = ?"),
                 QString::fromLatin1(c.otherChunkStatus), second.id);
      if (c.withNote)
        insertNoteVersion(tx, started.id() + QStringLiteral("-N"), started.id(), QStringLiteral("纪要"), true);
    });
    const bool purgeAllowed = c.status == std::string_view("completed") &&
                              c.otherChunkStatus == std::string_view("done");
    EXPECT_EQ(m_service.purgeTranscribedChunks(started.id(), instant(7200)), purgeAllowed ? 2 : 0);
    EXPECT_EQ(QFileInfo::exists(inRoot(chunk)), !purgeAllowed);
    try {
      (void)m_service.deleteAudio(started.id(), instant(7200));
      ADD_FAILURE() << "deleted";
    } catch (const CleanupError& error) {
      EXPECT_EQ(error.blocker(), c.deletionBlocker);
    }
    EXPECT_TRUE(QFileInfo::exists(inRoot(started.recording(Track::mic).relativePath)));
  }
  try {
    (void)m_service.deleteAudio(QStringLiteral("00000000-0000-4000-8000-000000000000"), instant());
    ADD_FAILURE() << "deleted";
  } catch (const CleanupError& error) {
    EXPECT_TRUE(error.isNotFound());
  }
}

// Retention counts strictly more than 30 days from the end (the start without an end).
TEST_F(AudioCleanup, RetentionDeletesAfterThirtyDaysAndOneSecondNotAtThirtyDays) {
  const StartedMeeting ended = completedMeeting(instant(3600));
  const StartedMeeting unended = completedMeeting();
  m_database->write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE meeting SET endedAt = NULL WHERE id = ?"), unended.id());
  });
  const QString endedTrack = inRoot(ended.recording(Track::mic).relativePath);
  const QString unendedTrack = inRoot(unended.recording(Track::mic).relativePath);
  const std::int64_t thirtyDays = 2'592'000;

  EXPECT_EQ(m_service.countExpired(RetentionPolicy::days30, instant(thirtyDays)), 0);
  EXPECT_EQ(m_service.applyRetention(RetentionPolicy::days30, instant(thirtyDays)), QStringList{});
  EXPECT_EQ(m_service.countExpired(RetentionPolicy::days30, instant(thirtyDays + 1)), 1);
  EXPECT_EQ(m_service.applyRetention(RetentionPolicy::days30, instant(thirtyDays + 1)),
            QStringList{unended.id()});
  EXPECT_FALSE(QFileInfo::exists(unendedTrack));
  EXPECT_TRUE(QFileInfo::exists(endedTrack));

  EXPECT_EQ(m_service.applyRetention(RetentionPolicy::days30, instant(thirtyDays + 3600)),
            QStringList{});
  EXPECT_TRUE(QFileInfo::exists(endedTrack));
  EXPECT_EQ(m_service.countExpired(RetentionPolicy::days90, instant(thirtyDays + 3601)), 0);
  EXPECT_EQ(m_service.countExpired(RetentionPolicy::forever, instant(1e9)), 0);
  EXPECT_EQ(m_service.applyRetention(RetentionPolicy::forever, instant(1e9)), QStringList{});
  EXPECT_EQ(m_service.applyRetention(RetentionPolicy::days30, instant(thirtyDays + 3601)),
            QStringList{ended.id()});
  EXPECT_FALSE(QFileInfo::exists(endedTrack));
  EXPECT_EQ(m_service.countExpired(RetentionPolicy::days30, instant(thirtyDays + 3602)), 0);
}

// An item of the segment storage that cannot go keeps the recording live and the meeting
// out of retention's report, though its track file went.
TEST_F(AudioCleanup, ARecordingWithASegmentLeftStaysLive) {
  const StartedMeeting started = completedMeeting();
  const QString own = QStringLiteral("meetings/") + started.id();
  QDir().mkpath(inRoot(own + QStringLiteral("/.full-track-segments/mic/stuck")));
  writeFile(inRoot(own + QStringLiteral("/.full-track-segments/mic/000001.caf")));

  EXPECT_EQ(m_service.applyRetention(RetentionPolicy::days30, instant(40 * 86400)), QStringList{});
  EXPECT_FALSE(QFileInfo::exists(inRoot(started.recording(Track::mic).relativePath)));
  EXPECT_FALSE(QFileInfo::exists(inRoot(own + QStringLiteral("/.full-track-segments/mic/000001.caf"))));
  EXPECT_EQ(m_database->fetchMeetingAudio(started.id())->liveRecordings.size(), 1);
  EXPECT_EQ(m_service.deleteAudio(started.id(), instant(40 * 86400)),
            (CleanupResult{.deleted = 0, .failed = {started.recording(Track::mic).relativePath}}));
}

// The storage figure is what du counts for the regular audio files below "meetings", in
// any case of extension and hidden ones included; links, other files and folders not.
TEST_F(AudioCleanup, TotalAudioBytesEqualsDuOverTheAudioFiles) {
  EXPECT_EQ(m_service.totalAudioBytes(), 0);
  writeFile(inRoot(QStringLiteral("meetings/A/mic.caf")), 4096 * 3 + 7);
  writeFile(inRoot(QStringLiteral("meetings/A/mic-0.WAV")), 96044);
  writeFile(inRoot(QStringLiteral("meetings/A/.full-track-segments/mic/000001.Caf")), 1234);
  writeFile(inRoot(QStringLiteral("meetings/B/export.m4a")), 55);
  writeFile(inRoot(QStringLiteral("meetings/B/notes.txt")), 9999);
  writeFile(inRoot(QStringLiteral("meetings/B/wav")), 8888);
  writeFile(outer(QStringLiteral("big.wav")), 777777);
  link(outer(QStringLiteral("big.wav")), inRoot(QStringLiteral("meetings/B/link.wav")));
  link(outer(QStringLiteral("")), inRoot(QStringLiteral("meetings/B/up")));
  QDir().mkpath(inRoot(QStringLiteral("meetings/B/folder.wav")));

  QProcess du;
  du.setWorkingDirectory(inRoot(QStringLiteral("meetings")));
  du.start(QStringLiteral("sh"),
           {QStringLiteral("-c"),
            QStringLiteral("find . -type f \\( -iname '*.caf' -o -iname '*.wav' -o -iname '*.m4a' "
                           "-o -iname '*.mp3' -o -iname '*.aac' \\) -print0 | "
                           "du -b -c --files0-from=- | tail -n 1 | cut -f 1")});
  ASSERT_TRUE(du.waitForFinished());
  const qint64 expected = du.readAllStandardOutput().trimmed().toLongLong();
  EXPECT_EQ(expected, 4096 * 3 + 7 + 96044 + 1234 + 55);
  EXPECT_EQ(m_service.totalAudioBytes(), expected);
}

// A folder the walk cannot open is skipped and the walk goes on with the rest. Here every
// segment folder fails to open because the process may hold no more open files than the
// "meetings" folder and one meeting's folder; each meeting's track still counts.
TEST_F(AudioCleanup, TotalAudioBytesSkipsAFolderItCannotOpen) {
  for (const char* meeting : {"A", "B", "C"}) {
    writeFile(inRoot(QStringLiteral("meetings/%1/mic.caf").arg(QLatin1StringView(meeting))), 100);
    writeFile(inRoot(QStringLiteral("meetings/%1/.full-track-segments/mic/000001.caf")
                         .arg(QLatin1StringView(meeting))),
              7);
  }
  const auto countWithTwoFoldersOpenAtMost = [this] {
    // The two lowest free descriptors stay usable, none above them.
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(first);
    ::close(second);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(second) + 1;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::_Exit(m_service.totalAudioBytes() == 300 ? 0 : 1);
  };
  // In a child of its own, so that the limit binds no other thread of this one. The style is
  // the whole program's: it goes back for the tests after this one.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(countWithTwoFoldersOpenAtMost(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
} // namespace tov
