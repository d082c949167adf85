#include "TovAudio/AudioFileError.h"
#include "TovAudio/PcmBuffer.h"
#include "TovCore/Support/StoredText.h"
#include "TovEngine/Recording/BufferRouter.h"
#include "TovEngine/Recording/RecorderHub.h"
#include "TovEngine/Recording/StorageFull.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "support/AsyncTestSupport.h"
#include "RecordingTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace tov::test {
namespace {

using namespace std::chrono_literals;

// A recording's hub over a real database file and data folder, counting its wake-ups.
class HubFixture : public testing::Test {
protected:
  void SetUp() override {
    m_database = m_folder.open();
    MeetingDraft draft;
    draft.title = QStringLiteral("会议");
    draft.providerConfigID = QStringLiteral("CONFIG");
    m_meetingID = m_database->createMeeting(draft, QDateTime::currentDateTimeUtc()).id;
    m_root = m_folder.path() + QStringLiteral("/root");
  }

  std::shared_ptr<RecorderHub> makeHub(std::vector<std::chrono::milliseconds> retries = {},
                                       std::function<QDateTime()> now = [] {
                                         return QDateTime::currentDateTimeUtc();
                                       }) {
    RecorderHub::Dependencies dependencies;
    dependencies.database = m_database;
    dependencies.rootDirectory = m_root;
    dependencies.meetingID = m_meetingID;
    dependencies.chunkFormat = AudioFormatSpec::speech16kMono;
    dependencies.chunkDurationSeconds = 1;
    dependencies.now = std::move(now);
    dependencies.onChunkRegistered = [this] { ++m_wakes; };
    dependencies.onError = [this](const QString& text) {
      std::lock_guard lock(m_mutex);
      m_liveErrors.append(text);
    };
    dependencies.onStorageFull = [this] { ++m_storageFullCalls; };
    dependencies.chunkRowRetryDelays = std::move(retries);
    return RecorderHub::make(std::move(dependencies));
  }

  // Appends `seconds` in 100 ms buffers on the calling thread.
  static void feed(RecorderHub& hub, Track track, double seconds) {
    for (double fed = 0; fed < seconds - 1e-9; fed += 0.1)
      hub.append(track, tone(std::min(0.1, seconds - fed)));
  }

  [[nodiscard]] QList<AudioChunkRecord> chunkRows() const {
    return m_database->fetchMeetingSnapshot(m_meetingID)->chunks;
  }
  [[nodiscard]] qint64 recordingRows() const {
    return m_database->read([&](Transaction& tx) {
      return tx.queryTexts(QStringLiteral("SELECT id FROM recording WHERE meetingID = ?"),
                           m_meetingID)
          .size();
    });
  }
  void execute(const QString& sql) const {
    m_database->write([&](Transaction& tx) { tx.execute(sql); });
  }

  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database;
  QString m_meetingID;
  QString m_root;
  std::atomic<int> m_wakes{0};
  std::atomic<int> m_storageFullCalls{0};
  std::mutex m_mutex;
  QStringList m_liveErrors;
};

using RecorderHubTest = HubFixture;

// Each finished chunk becomes a pending row and one wake-up; the last partial chunk is kept
// from 0.2 s on; with the merge deferred the last chunks get rows but wake nobody.
TEST_F(RecorderHubTest, RegistersEachChunkAndWakesTheQueueOncePerChunk) {
  struct Case {
    const char* name;
    double seconds;
    bool deferMerge;
    std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
    int wakes;
  };
  const Case cases[] = {
      {"final 0.5 s chunk kept", 2.5, false, {{0, 1000}, {1000, 2000}, {2000, 2500}}, 3},
      {"final 0.1 s chunk dropped", 2.1, false, {{0, 1000}, {1000, 2000}}, 2},
      {"final 0.2 s chunk kept", 2.2, false, {{0, 1000}, {1000, 2000}, {2000, 2200}}, 3},
      {"deferred merge: last chunk silent", 2.5, true, {{0, 1000}, {1000, 2000}, {2000, 2500}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    m_wakes = 0;
    const auto hub = makeHub();
    hub->append(Track::mic, PcmBuffer(tone(0).format(), 0));
    EXPECT_EQ(recordingRows(), 0) << "a buffer of zero frames opens nothing";
    feed(*hub, Track::mic, c.seconds);
    EXPECT_EQ(hub->finish(c.deferMerge), QStringList{});
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const AudioChunkRecord& row : chunkRows()) {
      spans.emplace_back(row.startMs, row.endMs);
      EXPECT_EQ(row.status, ChunkStatus::pending);
      EXPECT_TRUE(QFileInfo::exists(QDir(m_root).filePath(row.relativePath)));
    }
    EXPECT_EQ(spans, c.chunks);
    EXPECT_EQ(m_wakes, c.wakes);
    EXPECT_EQ(recordingRows(), 1);
    EXPECT_EQ(hub->recordedMs(), std::llround(c.seconds * 1000));
  }
}

// A track whose recording row is refused stops with one text; the other track keeps
// recording, and a second finish returns the same list without finishing anything again.
TEST_F(RecorderHubTest, AFailedTrackStopsAloneAndTheSecondFinishRepeatsTheErrors) {
  execute(QStringLiteral("CREATE TRIGGER refuseSystem BEFORE INSERT ON recording "
                         "WHEN NEW.track = 'system' BEGIN SELECT RAISE(ABORT, 'no system'); END"));
  const auto hub = makeHub();
  for (int i = 0; i < 15; ++i) {
    hub->append(Track::mic, tone(0.1));
    hub->append(Track::system, tone(0.1));
  }
  const QStringList errors = hub->finish(false);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("电脑声音录音写入失败："))) << errors[0].toStdString();
  {
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_liveErrors, errors);
  }
  const auto rows = chunkRows();
  ASSERT_EQ(rows.size(), 2);
  for (const auto& row : rows)
    EXPECT_EQ(row.track, Track::mic);
  EXPECT_EQ(m_storageFullCalls, 0);
  EXPECT_EQ(hub->finish(false), errors);
  EXPECT_EQ(chunkRows().size(), 2);
}

// Fault mended: a refused chunk row was dropped, so its WAV was never transcribed nor
// cleaned up. Now the row is tried again; one still refused after the retries is reported
// with its file, which stays on disk, and the queue is still woken.
TEST_F(RecorderHubTest, AChunkRowIsRetriedAndOneStillRefusedIsReportedWithItsFile) {
  const QString refuse = QStringLiteral(
      "CREATE TRIGGER refuseChunk BEFORE INSERT ON audioChunk "
      "WHEN NEW.\"index\" = 0 BEGIN SELECT RAISE(ABORT, 'refused'); END");
  {
    SCOPED_TRACE("refused for a moment");
    execute(refuse);
    // The refusal ends as the row writer's thread asks the time for its second attempt.
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> writerAsked = 0;
    const auto hub = makeHub({300ms, 300ms}, [&] {
      if (std::this_thread::get_id() != testThread && ++writerAsked == 2)
        execute(QStringLiteral("DROP TRIGGER refuseChunk"));
      return QDateTime::currentDateTimeUtc();
    });
    feed(*hub, Track::mic, 1.0);
    EXPECT_EQ(hub->finish(false), QStringList{});
    EXPECT_EQ(writerAsked, 2);
    EXPECT_EQ(chunkRows().size(), 1);
    EXPECT_TRUE(hub->unregisteredChunks().empty());
  }
  {
    SCOPED_TRACE("refused for good");
    SetUp();
    m_wakes = 0;
    execute(refuse);
    const auto hub = makeHub({10ms, 10ms});
    feed(*hub, Track::mic, 1.5);
    const QStringList errors = hub->finish(false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("麦克风有一段录音未能登记"))) << errors[0].toStdString();
    const auto unregistered = hub->unregisteredChunks();
    ASSERT_EQ(unregistered.size(), 1u);
    EXPECT_TRUE(errors[0].contains(unregistered[0].relativePath));
    EXPECT_TRUE(QFileInfo::exists(unregistered[0].path));
    EXPECT_EQ(chunkRows().size(), 1);  // the second chunk's row
    EXPECT_EQ(m_wakes, 2);
  }
}

// Fault mended: chunk rows were inserted on the capture thread, so a writer held by another
// connection stalled the capture. Appends that close chunks now return while the writer is
// still held, and every row arrives once it is let go.
TEST_F(RecorderHubTest, AHeldStoreWriterNeverHoldsUpTheAppends) {
  const auto hub = makeHub();
  hub->append(Track::mic, tone(0.1));  // the track's recording row, before the hold
  const auto other = m_folder.open();
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    other->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET title = title"));
      held.set_value();
      release.get_future().wait();
    });
  });
  held.get_future().wait();
  feed(*hub, Track::mic, 2.4);
  // The appends are back while the writer is still held: no row could be written yet.
  EXPECT_TRUE(chunkRows().isEmpty());
  release.set_value();
  holder.join();
  EXPECT_EQ(hub->finish(false), QStringList{});
  EXPECT_EQ(chunkRows().size(), 3);
  EXPECT_EQ(m_wakes, 3);
}

// A disk that fills up fails both the full track and the chunks: both texts are collected,
// the track is named, and the hub reports the full disk once.
TEST_F(RecorderHubTest, AFullDiskIsReportedOnceWithEveryText) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a small file system needs root";
  m_root = m_folder.path() + QStringLiteral("/disk");
  ASSERT_TRUE(QDir().mkpath(m_root));
  ASSERT_EQ(::mount("tmpfs", QFile::encodeName(m_root).constData(), "tmpfs", 0,
                    "size=256k,mode=0700"),
            0);
  const auto unmount =
      qScopeGuard([&] { ::umount2(QFile::encodeName(m_root).constData(), MNT_DETACH); });
  const auto hub = makeHub();
  feed(*hub, Track::mic, 6.0);  // about 380 kB of chunks and full track
  const QStringList errors = hub->finish(false);
  EXPECT_EQ(m_storageFullCalls, 1);
  EXPECT_TRUE(hub->encounteredStorageFull());
  ASSERT_GE(errors.size(), 2);
  EXPECT_TRUE(errors.filter(QStringLiteral("麦克风的完整录音保存失败：磁盘空间不足")).size() == 1) << errors.join('\n').toStdString();
  EXPECT_TRUE(errors.filter(QStringLiteral("麦克风录音写入失败：磁盘空间不足")).size() == 1) << errors.join('\n').toStdString();
  EXPECT_FALSE(chunkRows().isEmpty()) << "the chunks written before the disk filled keep their rows";
}

// Storage is full for a full disk or quota of any layer, also nested two deep; other
// failures are not.
TEST(StorageFull, RecognisesAFullDiskOfEveryLayer) {
  const auto nestedTwice = [](std::exception_ptr inner) {
    try {
      try {
        std::rethrow_exception(inner);
      } catch (...) {
        std::throw_with_nested(std::runtime_error("middle"));
      }
    } catch (...) {
      try {
        std::throw_with_nested(std::runtime_error("outer"));
      } catch (...) {
        return std::current_exception();
      }
    }
    return std::exception_ptr();
  };
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool full;
  };
  const Case cases[] = {
      {"audio file, disk full",
       std::make_exception_ptr(AudioFileError::fromErrno(ENOSPC, QStringLiteral("a.wav"))), true},
      {"audio file, quota", std::make_exception_ptr(AudioFileError::fromErrno(EDQUOT, "a.wav")),
       true},
      {"audio file, other", std::make_exception_ptr(AudioFileError::fromErrno(EACCES, "a.wav")),
       false},
      {"system error ENOSPC",
       std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category())), true},
      {"system error EDQUOT",
       std::make_exception_ptr(std::system_error(EDQUOT, std::system_category())), true},
      {"system error EIO", std::make_exception_ptr(std::system_error(EIO, std::generic_category())),
       false},
      {"file system error",
       std::make_exception_ptr(std::filesystem::filesystem_error(
           "copy", std::make_error_code(std::errc::no_space_on_device))),
       true},
      {"database full", std::make_exception_ptr(DatabaseError(13, QStringLiteral("full"))), true},
      {"database busy", std::make_exception_ptr(DatabaseError(5, QStringLiteral("busy"))), false},
      {"nested two deep",
       nestedTwice(std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category()))),
       true},
      {"nested, not full", nestedTwice(std::make_exception_ptr(std::runtime_error("x"))), false},
      {"no error", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isStorageFullError(c.error), c.full);
  }
}

// The router drops buffers without a hub and while the system pauses it; between a
// recording's begin and its hub it keeps them and hands them over first, in order; attaching
// unpauses; its length is none without a hub and the hub's final length after it finished.
TEST_F(RecorderHubTest, TheRouterForwardsWhileAttachedAndKeepsWhatComesBeforeTheHub) {
  BufferRouter router;
  EXPECT_EQ(router.recordedMs(), std::nullopt);
  router.route(Track::mic, tone(0.5));
  router.hold();
  router.route(Track::mic, tone(0.25));
  router.route(Track::system, tone(0.5));
  router.setSystemPaused(true);
  const auto hub = makeHub();
  router.attach(hub);
  EXPECT_FALSE(router.isSystemPaused());
  EXPECT_EQ(router.recordedMs(), 500) << "what came between the begin and the hub";
  router.route(Track::mic, tone(0.5));
  EXPECT_EQ(router.recordedMs(), 750);
  router.setSystemPaused(true);
  router.route(Track::mic, tone(0.5));
  router.setSystemPaused(false);
  router.route(Track::mic, tone(0.25));
  EXPECT_EQ(router.recordedMs(), 1000);
  (void)hub->finish(false);
  EXPECT_EQ(router.recordedMs(), 1000);
  EXPECT_EQ(router.detach(), hub);
  EXPECT_EQ(router.recordedMs(), std::nullopt);

  // A start that fails after the begin drops what was kept.
  router.hold();
  router.route(Track::mic, tone(0.5));
  EXPECT_EQ(router.detach(), nullptr);
  const auto next = makeHub();
  router.attach(next);
  EXPECT_EQ(router.recordedMs(), 0);
}

} // namespace
} // namespace tov::test
