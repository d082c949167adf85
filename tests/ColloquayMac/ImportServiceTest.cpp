// The import service over a real SQLite file and files made with ffmpeg: candidates, the
// meetings a run stores, chunk lengths, what a failure leaves, and the sweep at start.

#include "ColloquayMac/Model/ImportCandidate.h"
#include "ColloquayMac/Model/ImportService.h"
#include "TovAudio/AudioFileError.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Values/MeetingAudio.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "tests/ColloquayMac/ImportTestSupport.h"
#include "tests/TovAudio/DamagedMedia.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tov {
namespace {

using namespace tov::test;

ProviderCapabilities speechService(double maxChunkSeconds, std::int64_t maxUploadBytes) {
  ProviderCapabilities capabilities;
  capabilities.maxChunkDuration = std::chrono::duration<double>(maxChunkSeconds);
  capabilities.maxUploadBytes = maxUploadBytes;
  capabilities.preferredFormat = AudioFormatSpec::speech16kMono;
  return capabilities;
}

// Codec and kind of each stream, one line each.
QString mediaStreams(const QString& path) {
  return toolOutput(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=codec_name,codec_type"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), path})
      .trimmed();
}

QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// From half a minute on, lets go of whatever waits on the given FIFOs (a writer comes and
// goes, and the held writer `quietWriter` is closed, so a waiting open or read ends): a wait
// that the import must never make fails the test instead of hanging it.
class FifoReleaser {
public:
  FifoReleaser(QStringList fifos, int quietWriter)
      : m_thread([this, fifos = std::move(fifos), quietWriter] {
          std::unique_lock lock(m_mutex);
          bool waited = m_done.wait_for(lock, std::chrono::seconds(30), [this] { return m_ended; });
          ::close(quietWriter);
          while (!waited) {
            for (const QString& fifo : fifos) {
              const int writer =
                  ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (writer >= 0)
                ::close(writer);
            }
            waited =
                m_done.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_ended; });
          }
        }) {}
  ~FifoReleaser() {
    {
      const std::lock_guard lock(m_mutex);
      m_ended = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  FifoReleaser(const FifoReleaser&) = delete;
  FifoReleaser& operator=(const FifoReleaser&) = delete;

private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_ended = false;
  std::thread m_thread;
};

class ImportServiceTest : public ::testing::Test {
protected:
  ImportServiceTest()
      : m_root(QDir(m_home.dataHome()).filePath(QStringLiteral("Colloquay"))),
        m_files(QDir(m_home.path()).filePath(QStringLiteral("files"))),
        m_database(AppDatabase::open(QDir(m_root).filePath(QStringLiteral("colloquay.sqlite")),
                                     QStringLiteral("DEVICE-1"))) {
    QDir().mkpath(m_files);
  }

  // A service whose speech-to-text configurations all have `capabilities`, unless a test
  // changes m_capabilities.
  ImportService& service() {
    if (!m_service) {
      m_service = makeActor<ImportService>(
          QStringLiteral("import-test"),
          ImportService::Dependencies{
              .database = m_database,
              .rootDirectory = m_root,
              .capabilities = [this](const QString& configID) { return m_capabilities(configID); },
              .onImported =
                  [this] {
                    ++m_importedCalls;
                    m_meetingsStoredAtImported << m_database->fetchMeetings().size();
                  },
              .now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC); }});
    }
    return *m_service;
  }
  QList<ImportCandidate> candidates(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
      urls << QUrl::fromLocalFile(path);
    return runToEnd(service().makeCandidates(urls));
  }
  ImportService::Outcome import(const QList<ImportCandidate>& offered,
                                const ImportSettings& settings = defaultSettings()) {
    auto progress = [this](int done, int total) { m_progress << std::pair{done, total}; };
    return runToEnd(service().importCandidates(offered, settings, progress));
  }
  static ImportSettings defaultSettings() {
    return {.projectID = ProjectRecord::uncategorizedID(),
            .providerConfigID = QStringLiteral("ASR-1"),
            .useLibrary = true,
            .outlineEnabled = false};
  }
  QString file(const QString& name, const QStringList& inputs) {
    return makeMediaFile(m_files, name, inputs);
  }
  [[nodiscard]] QStringList leftoverFolders() const {
    return entriesOf(QDir(m_root).filePath(QStringLiteral("imports"))) +
           entriesOf(QDir(m_root).filePath(QStringLiteral("meetings")));
  }

  TemporaryHome m_home;
  QString m_root;
  QString m_files;
  std::shared_ptr<AppDatabase> m_database;
  std::function<ProviderCapabilities(const QString&)> m_capabilities = [](const QString&) {
    return speechService(600, 25 * 1024 * 1024);
  };
  ActorPtr<ImportService> m_service;
  int m_importedCalls = 0;
  QList<qsizetype> m_meetingsStoredAtImported;  // how many meetings were stored at each call
  QList<std::pair<int, int>> m_progress;
};

// Each distinct file becomes one candidate: importable files with their probe, the others
// with the problem that keeps them out; titles come from the names.
TEST_F(ImportServiceTest, CandidatesDescribeEachDistinctFileOnce) {
  const QString wav = file(QStringLiteral("周会 录音.wav"), toneInput(3));
  const QString flac = file(QStringLiteral("lecture.flac"), toneInput(2));
  const QString brief = file(QStringLiteral("brief.wav"), toneInput(0.5));
  const QString silentVideo = file(QStringLiteral("silent.mp4"), videoInput(2, false));
  const QString text = QDir(m_files).filePath(QStringLiteral("notes.txt"));
  QFile(text).open(QIODevice::WriteOnly);
  const QString wavAgain = QDir(m_files).filePath(QStringLiteral("./周会 录音.wav"));

  const QList<ImportCandidate> found =
      candidates({wav, flac, wavAgain, brief, silentVideo, text});
  ASSERT_EQ(found.size(), 5) << "the second form of the same path is left out";

  struct Case {
    const char* name;
    QString fileName;
    QString title;
    std::optional<ImportFileKind> kind;
    std::optional<ImportProblem> problem;
    bool probed;
  };
  const Case cases[] = {
      {"importable wav", QStringLiteral("周会 录音.wav"), QStringLiteral("周会 录音"),
       ImportFileKind::audio, std::nullopt, true},
      {"flac is not offered", QStringLiteral("lecture.flac"), QStringLiteral("lecture"),
       std::nullopt, ImportProblem::unsupported, false},
      {"half a second", QStringLiteral("brief.wav"), QStringLiteral("brief"),
       ImportFileKind::audio, ImportProblem::tooShort, false},
      {"video without sound", QStringLiteral("silent.mp4"), QStringLiteral("silent"),
       ImportFileKind::video, ImportProblem::noAudio, false},
      {"text file", QStringLiteral("notes.txt"), QStringLiteral("notes"), std::nullopt,
       ImportProblem::unsupported, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ImportCandidate& candidate = found[static_cast<qsizetype>(i)];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(candidate.fileName, c.fileName);
    EXPECT_EQ(candidate.title, c.title);
    EXPECT_EQ(candidate.kind, c.kind);
    EXPECT_EQ(candidate.problem, c.problem);
    EXPECT_EQ(candidate.probe.has_value(), c.probed);
  }
  EXPECT_EQ(found[0].id, QUrl::fromLocalFile(wav)) << "the first form of the path is kept";
  EXPECT_NEAR(found[0].probe->durationSeconds, 3.0, 0.05);
  // Without a date in the media, the file's own date (birth, else modification) is the start.
  const QFileInfo flacInfo(flac);
  const QDateTime flacDate =
      flacInfo.birthTime().isValid() ? flacInfo.birthTime() : flacInfo.lastModified();
  EXPECT_EQ(found[1].recordedAt.toMSecsSinceEpoch(), flacDate.toMSecsSinceEpoch());
}

// Only regular files are imported: a FIFO (with no writer, or with one that never writes), a
// device and a folder are each skipped as not a file, one the system does not let this
// process read as that, and none of them holds up the file after them.
TEST_F(ImportServiceTest, WhatIsNotAReadableRegularFileIsSkippedWithItsOwnProblem) {
  const QDir files(m_files);
  const QString unwritten = files.filePath(QStringLiteral("nobody-writes.aac"));
  const QString quiet = files.filePath(QStringLiteral("never-writes.aac"));
  for (const QString& fifo : {unwritten, quiet})
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Open for reading and writing, the FIFO has a writer that sends nothing.
  const int quietWriter = ::open(QFile::encodeName(quiet).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(quietWriter, 0);
  const FifoReleaser releaser({unwritten, quiet}, quietWriter);
  const QString folder = files.filePath(QStringLiteral("folder.mp3"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString device = files.filePath(QStringLiteral("zero.wav"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
  const QString locked = files.filePath(QStringLiteral("locked.m4a"));
  ASSERT_TRUE(QFile::link(unreadableFile(), locked));
  const QString talk = file(QStringLiteral("talk.wav"), toneInput(2));

  const QList<ImportCandidate> found = candidates({unwritten, quiet, folder, device, locked, talk});
  ASSERT_EQ(found.size(), 6);
  const std::optional<ImportProblem> expected[] = {
      ImportProblem::notAFile, ImportProblem::notAFile, ImportProblem::notAFile,
      ImportProblem::notAFile, ImportProblem::noReadPermission, std::nullopt};
  QList<ImportFailure> failures;
  for (qsizetype i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i].fileName.toStdString());
    EXPECT_EQ(found[i].problem, expected[i]);
    if (expected[i])
      failures << ImportFailure{found[i].fileName, *expected[i]};
  }
  const ImportService::Outcome outcome = import(found);
  EXPECT_EQ(outcome.meetingIDs.size(), 1);
  EXPECT_EQ(outcome.failures, failures);
}

// A raw stream cut off in a frame, or with one frame that does not decode, or an MP3 that
// goes on with junk that looks like its frames, becomes a meeting of what it holds, as long
// as its candidate showed; the candidate of one whose end is damaged says so.
TEST_F(ImportServiceTest, DamagedStreamsBecomeMeetingsAsLongAsTheirCandidatesShow) {
  QStringList adts = toneInput(4, 44100);
  adts << QStringLiteral("-c:a") << QStringLiteral("aac");
  const QByteArray tone = DamagedMedia::readFile(file(QStringLiteral("tone.aac"), adts));
  QStringList mp3 = toneInput(4, 44100);
  mp3 << QStringLiteral("-c:a") << QStringLiteral("libmp3lame");
  const QByteArray toneMp3 = DamagedMedia::readFile(file(QStringLiteral("tone.mp3"), mp3));
  const QString cut = QDir(m_files).filePath(QStringLiteral("cut.aac"));
  const QString bad = QDir(m_files).filePath(QStringLiteral("bad-frame.aac"));
  const QString cutMp3 = QDir(m_files).filePath(QStringLiteral("cut.mp3"));
  const QString junk = QDir(m_files).filePath(QStringLiteral("then-junk.mp3"));
  ASSERT_TRUE(DamagedMedia::writeFile(cut, DamagedMedia::cutInAFrame(tone)));
  ASSERT_TRUE(DamagedMedia::writeFile(bad, DamagedMedia::withABadFrame(tone)));
  const std::vector<qsizetype> frames = DamagedMedia::mp3Frames(toneMp3);
  ASSERT_GT(frames.size(), 100u);
  ASSERT_TRUE(DamagedMedia::writeFile(cutMp3, toneMp3.left(frames[frames.size() / 2] + 100)));
  ASSERT_TRUE(DamagedMedia::writeFile(junk, DamagedMedia::withMp3LikeJunk(toneMp3, 2'000)));
  struct Case {
    QString path;
    double seconds;
    bool endIsDamaged;
  };
  const Case cases[] = {{cut, 2, true}, {bad, 4, false}, {cutMp3, 2, true}, {junk, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QList<ImportCandidate> found = candidates({c.path});
    ASSERT_EQ(found.size(), 1);
    ASSERT_FALSE(found[0].problem);
    ASSERT_TRUE(found[0].probe);
    EXPECT_NEAR(found[0].probe->durationSeconds, c.seconds, 0.1);
    EXPECT_EQ(found[0].probe->endIsDamaged, c.endIsDamaged);
    // As the import sheet lists it.
    EXPECT_EQ(detailText(found[0]).contains(QStringLiteral("结尾已损坏")), c.endIsDamaged);
    const ImportService::Outcome outcome = import(found);
    ASSERT_EQ(outcome.meetingIDs.size(), 1);
    const std::optional<MeetingAudio> audio = m_database->fetchMeetingAudio(outcome.meetingIDs[0]);
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->liveRecordings.size(), 1);
    EXPECT_NEAR(static_cast<double>(*audio->liveRecordings[0].durationMs),
                found[0].probe->durationSeconds * 1000, 1);
  }
}

TEST_F(ImportServiceTest, DateStoredInTheMediaWinsOverTheFileDate) {
  QStringList inputs = toneInput(2);
  inputs << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-metadata")
         << QStringLiteral("creation_time=2024-05-06T07:08:09Z");
  const QString dated = file(QStringLiteral("dated.m4a"), inputs);
  const QList<ImportCandidate> found = candidates({dated});
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].recordedAt, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
}

// An MP3 (named in capitals), a WAV, an MP4 with AAC sound and a MOV whose sound is not AAC
// each become a finishing meeting of the import source, with its copy as the recording and
// pending chunk rows, everything below the meeting's folder and nothing left in staging.
TEST_F(ImportServiceTest, FilesBecomeFinishingMeetingsWithPendingChunks) {
  QStringList mp3 = toneInput(3);
  mp3 << QStringLiteral("-c:a") << QStringLiteral("libmp3lame");
  QStringList mp4 = videoInput(3);
  mp4 << QStringLiteral("-c:a") << QStringLiteral("aac");
  QStringList mov = videoInput(3);
  mov << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
  struct Case {
    const char* name;
    QString path;
    QString copyName;
  };
  const Case cases[] = {
      {"MP3 in capitals", file(QStringLiteral("TALK.MP3"), mp3), QStringLiteral("import.mp3")},
      {"WAV", file(QStringLiteral("talk.wav"), toneInput(3)), QStringLiteral("import.wav")},
      {"MP4 with AAC sound", file(QStringLiteral("clip.mp4"), mp4), QStringLiteral("import.m4a")},
      {"MOV with PCM sound", file(QStringLiteral("clip.mov"), mov), QStringLiteral("import.m4a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<ImportCandidate> found = candidates({c.path});
    ASSERT_EQ(found.size(), 1);
    ASSERT_FALSE(found[0].problem);
    const ImportService::Outcome outcome = import(found);
    ASSERT_EQ(outcome.meetingIDs.size(), 1);
    EXPECT_TRUE(outcome.failures.isEmpty());

    const QString meetingID = outcome.meetingIDs[0];
    const QString meetingPath = QStringLiteral("meetings/") + meetingID;
    const std::optional<MeetingSnapshot> snapshot = m_database->fetchMeetingSnapshot(meetingID);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->meeting.status, MeetingStatus::finishing);
    EXPECT_EQ(snapshot->meeting.source, MeetingSource::import);
    EXPECT_EQ(snapshot->meeting.title, found[0].title);
    EXPECT_EQ(snapshot->meeting.startedAt, found[0].recordedAt);
    EXPECT_EQ(snapshot->meeting.providerConfigID, QStringLiteral("ASR-1"));
    const std::optional<MeetingAudio> audio = m_database->fetchMeetingAudio(meetingID);
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->liveRecordings.size(), 1);
    EXPECT_EQ(audio->liveRecordings[0].relativePath, meetingPath + QLatin1Char('/') + c.copyName);
    EXPECT_NEAR(static_cast<double>(*audio->liveRecordings[0].durationMs), 3000, 100);
    const QString copy = QDir(m_root).filePath(audio->liveRecordings[0].relativePath);
    EXPECT_NEAR(probedSeconds(copy), 3.0, 0.1) << "the copy is a full track that plays";
    if (c.copyName.endsWith(QStringLiteral(".m4a"))) {
      EXPECT_EQ(mediaStreams(copy), QStringLiteral("aac,audio")) << "only the video's sound, as AAC";
    }
    ASSERT_FALSE(snapshot->chunks.isEmpty());
    for (const AudioChunkRecord& chunk : snapshot->chunks) {
      EXPECT_EQ(chunk.status, ChunkStatus::pending);
      EXPECT_TRUE(chunk.relativePath.startsWith(meetingPath + QLatin1Char('/')));
      EXPECT_TRUE(QFileInfo::exists(QDir(m_root).filePath(chunk.relativePath)));
    }
    EXPECT_EQ(entriesOf(QDir(m_root).filePath(QStringLiteral("imports"))), QStringList());
    EXPECT_FALSE(entriesOf(QDir(m_root).filePath(meetingPath)).contains(
        QStringLiteral(".colloquay-import-unstored")));
  }
  EXPECT_EQ(m_importedCalls, static_cast<int>(std::size(cases)));
}

// Chunks are as long as the service takes: 29.6875 s for 1,000,000 bytes per upload at
// 16 kHz mono 16-bit, 1 s for 10,000 bytes, 10 s under a 10 s limit, else 30 s.
TEST_F(ImportServiceTest, ChunkLengthsFollowTheService) {
  const QString wav = file(QStringLiteral("long.wav"), toneInput(65));
  struct Case {
    const char* name;
    ProviderCapabilities capabilities;
    double chunkSeconds;
  };
  const Case cases[] = {
      {"upload limit of 1,000,000 bytes", speechService(60, 1'000'000), 29.6875},
      {"upload limit of 10,000 bytes", speechService(60, 10'000), 1},
      {"10 s limit", speechService(10, 25 * 1024 * 1024), 10},
      {"long chunks and large uploads", speechService(600, 25 * 1024 * 1024), 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_capabilities = [&c](const QString&) { return c.capabilities; };
    const ImportService::Outcome outcome = import(candidates({wav}));
    ASSERT_EQ(outcome.meetingIDs.size(), 1);
    const QList<AudioChunkRecord> chunks =
        m_database->fetchMeetingSnapshot(outcome.meetingIDs[0])->chunks;
    const auto full = static_cast<qsizetype>(std::floor(65 / c.chunkSeconds));
    ASSERT_GE(chunks.size(), full);
    for (qsizetype i = 0; i < full; ++i) {
      EXPECT_NEAR(static_cast<double>(chunks[i].startMs), i * c.chunkSeconds * 1000, 1);
      EXPECT_EQ(soxInfo(QStringLiteral("-s"), QDir(m_root).filePath(chunks[i].relativePath)),
                QString::number(std::llround(c.chunkSeconds * 16000)));
    }
    EXPECT_NEAR(static_cast<double>(chunks.last().endMs), 65000, 1);
  }
}

// A file with a problem is reported first, a file that fails during the run next; the
// meeting of the file between them stays, and progress counts only importable files.
TEST_F(ImportServiceTest, RunReportsProgressAndFailuresInOrder) {
  const QString text = QDir(m_files).filePath(QStringLiteral("agenda.txt"));
  QFile(text).open(QIODevice::WriteOnly);
  const QString first = file(QStringLiteral("first.wav"), toneInput(2));
  const QString gone = file(QStringLiteral("gone.wav"), toneInput(2));
  const QList<ImportCandidate> found = candidates({text, first, gone});
  ASSERT_EQ(found.size(), 3);
  ASSERT_TRUE(QFile::remove(gone));

  const ImportService::Outcome outcome = import(found);
  EXPECT_EQ(m_progress, (QList<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(m_importedCalls, 1);
  ASSERT_EQ(outcome.meetingIDs.size(), 1);
  EXPECT_TRUE(m_database->fetchMeeting(outcome.meetingIDs[0]));
  EXPECT_EQ(outcome.failures,
            (QList<ImportFailure>{{QStringLiteral("agenda.txt"), ImportProblem::unsupported},
                                  {QStringLiteral("gone.wav"), ImportProblem::writeFailed}}));
  EXPECT_EQ(leftoverFolders(), QStringList{outcome.meetingIDs[0]});
}

// Each meeting is handed to transcription as soon as it is stored, not after the whole run.
TEST_F(ImportServiceTest, EachStoredMeetingIsAnnouncedAtOnce) {
  const QString first = file(QStringLiteral("first.wav"), toneInput(2));
  const QString second = file(QStringLiteral("second.wav"), toneInput(2));
  const ImportService::Outcome outcome = import(candidates({first, second}));
  ASSERT_EQ(outcome.meetingIDs.size(), 2);
  EXPECT_EQ(m_meetingsStoredAtImported, (QList<qsizetype>{1, 2}));
}

TEST_F(ImportServiceTest, RunWithoutImportableFilesTouchesNothing) {
  const QString text = QDir(m_files).filePath(QStringLiteral("agenda.txt"));
  QFile(text).open(QIODevice::WriteOnly);
  const ImportService::Outcome outcome = import(candidates({text}));
  EXPECT_TRUE(outcome.meetingIDs.isEmpty());
  EXPECT_EQ(outcome.failures.size(), 1);
  EXPECT_TRUE(m_progress.isEmpty());
  EXPECT_EQ(m_importedCalls, 0);
  EXPECT_FALSE(QFileInfo::exists(QDir(m_root).filePath(QStringLiteral("imports"))));
}

// Whatever step fails, the file leaves no staging folder, no meeting folder and no row.
TEST_F(ImportServiceTest, FailedFileLeavesNothingBehind) {
  const QString wav = file(QStringLiteral("talk.wav"), toneInput(2));
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    ImportProblem problem;
  };
  const Case cases[] = {
      {"the service's configuration was deleted",
       [this] {
         m_capabilities = [](const QString&) -> ProviderCapabilities {
           throw std::runtime_error("configuration gone");
         };
       },
       ImportProblem::failed},
      {"the database refuses the meeting",
       [this] {
         m_capabilities = [](const QString&) { return speechService(600, 25 * 1024 * 1024); };
         m_database->write([](Transaction& tx) {
           tx.execute("CREATE TRIGGER refuseImports BEFORE INSERT ON meeting "
                      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
         });
       },
       ImportProblem::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<ImportCandidate> found = candidates({wav});
    c.breakIt();
    const ImportService::Outcome outcome = import(found);
    EXPECT_TRUE(outcome.meetingIDs.isEmpty());
    EXPECT_EQ(outcome.failures, (QList<ImportFailure>{{QStringLiteral("talk.wav"), c.problem}}));
    EXPECT_EQ(leftoverFolders(), QStringList());
    EXPECT_TRUE(m_database->fetchMeetings().isEmpty());
  }
}

// A staging folder that cannot be made (a file stands where the folder "imports" goes)
// fails the file with writeFailed and leaves nothing.
TEST_F(ImportServiceTest, UnwritableStagingGivesWriteFailed) {
  const QString wav = file(QStringLiteral("talk.wav"), toneInput(2));
  const QList<ImportCandidate> found = candidates({wav});
  QDir().mkpath(m_root);
  QFile blocker(QDir(m_root).filePath(QStringLiteral("imports")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const ImportService::Outcome outcome = import(found);
  EXPECT_EQ(outcome.failures,
            (QList<ImportFailure>{{QStringLiteral("talk.wav"), ImportProblem::writeFailed}}));
  EXPECT_TRUE(outcome.meetingIDs.isEmpty());
  EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
  EXPECT_EQ(entriesOf(QDir(m_root).filePath(QStringLiteral("meetings"))), QStringList());
  EXPECT_TRUE(m_database->fetchMeetings().isEmpty());
}

// At start the staging folder goes, and so does a meeting folder that a run moved into
// place but never stored; stored meetings and recordings keep theirs.
TEST_F(ImportServiceTest, SweepAtStartRemovesOnlyWhatInterruptedImportsLeft) {
  const QString wav = file(QStringLiteral("talk.wav"), toneInput(2));
  const QString storedID = import(candidates({wav})).meetingIDs.value(0);
  ASSERT_FALSE(storedID.isEmpty());
  const QDir root(m_root);
  const QString stored = root.filePath(QStringLiteral("meetings/") + storedID);
  // A stored import whose marker the process had no time to remove.
  QFile(QDir(stored).filePath(QStringLiteral(".colloquay-import-unstored")))
      .open(QIODevice::WriteOnly);
  const QString orphan = root.filePath(QStringLiteral("meetings/ORPHAN-IMPORT"));
  QDir().mkpath(orphan + QStringLiteral("/chunks"));
  QFile(orphan + QStringLiteral("/.colloquay-import-unstored")).open(QIODevice::WriteOnly);
  const QString recording = root.filePath(QStringLiteral("meetings/RECORDING-WITHOUT-ROW"));
  QDir().mkpath(recording);
  QDir().mkpath(root.filePath(QStringLiteral("imports/STAGING/chunks")));

  ImportService::sweepLeftovers(m_root, *m_database);
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("imports"))));
  EXPECT_FALSE(QFileInfo::exists(orphan));
  EXPECT_TRUE(QFileInfo::exists(recording));
  EXPECT_TRUE(QFileInfo::exists(QDir(stored).filePath(QStringLiteral("import.wav"))));
  EXPECT_FALSE(entriesOf(stored).contains(QStringLiteral(".colloquay-import-unstored")));

  // A start with nothing to sweep is not affected.
  ImportService::sweepLeftovers(m_root, *m_database);
  EXPECT_TRUE(QFileInfo::exists(stored));
}

TEST(ImportServiceWriteFailure, TellsWriteFailuresApart) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    bool isWriteFailure;
  };
  const Case cases[] = {
      {"disk full", [] { throw AudioFileError::fromErrno(ENOSPC, QStringLiteral("/x")); }, true},
      {"quota used up", [] { throw AudioFileError::fromErrno(EDQUOT, QStringLiteral("/x")); }, true},
      {"no permission", [] { throw AudioFileError::fromErrno(EACCES, QStringLiteral("/x")); }, true},
      {"read-only file system", [] { throw std::system_error(EROFS, std::generic_category()); }, true},
      {"input/output error", [] { throw AudioFileError::fromErrno(EIO, QStringLiteral("/x")); }, false},
      {"damaged file",
       [] { throw AudioFileError(AudioFileError::Kind::corrupt, QStringLiteral("/x")); }, false},
      {"something else", [] { throw std::runtime_error("other"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      FAIL() << "nothing thrown";
    } catch (const std::exception& error) {
      EXPECT_EQ(ImportService::isWriteFailure(error), c.isWriteFailure);
    }
  }
}

} // namespace
} // namespace tov
