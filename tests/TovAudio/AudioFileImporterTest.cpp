#include "TovAudio/AudioFileImporter.h"

#include "AudioTestSupport.h"
#include "DamagedMedia.h"
#include "support/AsyncTestSupport.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/TrackRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

#include <unistd.h>

namespace tov {
namespace {

using test::toolOutput;

// The lines FFmpeg writes to the process's standard error (the log) while it lives: they
// go to a file meanwhile, and FFmpeg's begin with the name of what writes them.
class FfmpegLines {
public:
  FfmpegLines() {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    m_file = std::tmpfile();
    if (m_saved >= 0 && m_file)
      ::dup2(::fileno(m_file), STDERR_FILENO);
  }
  ~FfmpegLines() { restore(); }
  FfmpegLines(const FfmpegLines&) = delete;
  FfmpegLines& operator=(const FfmpegLines&) = delete;

  // Ends the capture; -1 when there was none.
  qsizetype count() {
    restore();
    if (!m_file)
      return -1;
    std::rewind(m_file);
    qsizetype lines = 0;
    char line[512];
    bool atStart = true;
    while (std::fgets(line, sizeof line, m_file)) {
      if (atStart && line[0] == '[' && std::strstr(line, " @ "))
        ++lines;
      atStart = std::strchr(line, '\n') != nullptr;
    }
    std::fclose(m_file);
    m_file = nullptr;
    return lines;
  }

private:
  void restore() {
    if (m_saved < 0)
      return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    m_saved = -1;
  }

  int m_saved = -1;
  std::FILE* m_file = nullptr;
};

// Bytes the process has read through the system so far.
qint64 bytesRead() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:"))
      return line.mid(6).trimmed().toLongLong();
  return -1;
}

// Media files made by ffmpeg and sox once for the whole suite.
class AudioFileImporterTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir;
    const auto ffmpeg = [](QStringList arguments) {
      arguments.prepend("-y");
      arguments.prepend("error");
      arguments.prepend("-v");
      (void)toolOutput("ffmpeg", arguments);
    };
    const auto sine = [](int rate, double seconds, int hz = 440) {
      return QStringList{"-f", "lavfi", "-i",
                         QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                             .arg(hz)
                             .arg(rate)
                             .arg(seconds)};
    };
    ffmpeg(QStringList{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10"} + sine(44100, 3) +
           QStringList{"-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                       "-metadata", "creation_time=2024-05-06T07:08:09Z", path("video.mp4")});
    ffmpeg(sine(44100, 3) + QStringList{"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-map",
                                        "0:a", "-map", "1:v", "-frames:v", "1", "-c:a",
                                        "libmp3lame", "-c:v", "mjpeg", "-disposition:v:0",
                                        "attached_pic", path("cover.mp3")});
    ffmpeg(sine(96000, 2.5) + QStringList{"-ac", "2", "-c:a", "flac", path("stereo.flac")});
    ffmpeg(sine(48000, 3) + QStringList{"-c:a", "libopus", path("opus.webm")});
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "2", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", path("silent.mp4")});
    (void)toolOutput("sox", {"-n", "-r", "16000", "-c", "1", path("short.wav"), "synth", "0.8",
                             "sine", "440"});
    // Twelve channels, more than any layout gives positions to, as a multitrack recorder
    // writes them.
    (void)toolOutput("sox", {"-n", "-r", "16000", "-c", "12", path("twelve-channels.wav"),
                             "synth", "2", "sine", "440", "gain", "-18"});
    // Two audio tracks: the first mono at 22.05 kHz, the second stereo at 48 kHz.
    ffmpeg(sine(22050, 2) + sine(48000, 2, 880) +
           QStringList{"-map", "0:a", "-map", "1:a", "-ac:a:1", "2", "-c:a", "flac",
                       path("two-tracks.mkv")});
    // A stream whose format changes half-way: ADTS frames at 22.05 kHz mono, then 48 kHz
    // stereo.
    ffmpeg(sine(22050, 2) + QStringList{"-ac", "1", path("first.aac")});
    ffmpeg(sine(48000, 2, 880) + QStringList{"-ac", "2", path("second.aac")});
    QFile changing(path("changing.aac"));
    changing.open(QIODevice::WriteOnly);
    for (const char* part : {"first.aac", "second.aac"}) {
      QFile in(path(part));
      in.open(QIODevice::ReadOnly);
      changing.write(in.readAll());
    }
    // Matroska written to a pipe carries no duration at all.
    {
      QProcess process;
      process.setStandardOutputFile(path("no-duration.mkv"));
      process.start("ffmpeg", sine(16000, 3) + QStringList{"-v", "error", "-c:a", "flac", "-f",
                                                           "matroska", "pipe:1"});
      process.waitForFinished(60'000);
    }
    // Raw streams that state no length, 17 s of loud noise and then 3 s of silence: the
    // guess from the bit rate of their first packets falls short by seconds.
    const QStringList fading{"-f", "lavfi", "-i", "anoisesrc=d=17:c=pink:r=16000:a=0.5",
                             "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono:d=3",
                             "-filter_complex", "[0][1]concat=n=2:v=0:a=1"};
    ffmpeg(fading + QStringList{"-c:a", "aac", path("fading.aac")});
    ffmpeg(fading + QStringList{"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0",
                                path("fading.mp3")});
    // A minute of speech-like sound, long enough to be cancelled mid-way.
    ffmpeg(sine(44100, 60) + QStringList{"-c:a", "libmp3lame", path("long.mp3")});
    // Raw streams spoiled as a crash, a full card or a bad copy leaves them. The holes of
    // 64 MiB read as zeros, more than the decoder reads past the last frame it finds.
    ffmpeg(sine(44100, 4) + QStringList{"-c:a", "aac", path("tone.aac")});
    ffmpeg(sine(44100, 4) + QStringList{"-c:a", "libmp3lame", path("tone.mp3")});
    using namespace test::DamagedMedia;
    const QByteArray adts = readFile(path("tone.aac"));
    const QByteArray mp3 = readFile(path("tone.mp3"));
    constexpr qint64 hole = 64 << 20;
    ASSERT_TRUE(writeFile(path("then-nothing.aac"), adts, hole));
    ASSERT_TRUE(writeFile(path("then-empty-frames.aac"), withEmptyFrames(adts, 100'000)));
    ASSERT_TRUE(writeFile(path("cut.aac"), cutInAFrame(adts)));
    ASSERT_TRUE(writeFile(path("bad-frame.aac"), withABadFrame(adts)));
    ASSERT_TRUE(writeFile(path("bad-frames.aac"), withEveryNthFrameBad(adts, 4)));
    ASSERT_TRUE(writeFile(path("then-nothing.mp3"), mp3, hole));
    // Hostile ones, of some MiB: what follows the audio, or all there is, looks like frames.
    ASSERT_TRUE(writeFile(path("empty-frames-only.aac"), onlyEmptyFrames(adts, (10 << 20) / 7)));
    ASSERT_TRUE(writeFile(path("then-junk.mp3"), withMp3LikeJunk(mp3, 25'000)));
    ASSERT_TRUE(writeFile(path("adts-and-mp3.aac"), adtsAndMp3InTurn(adts, mp3)));
    ASSERT_TRUE(
        writeFile(path("cut.mp3"), mp3.left(mp3Frames(mp3)[mp3Frames(mp3).size() / 2] + 100)));
    ASSERT_TRUE(QDir().mkpath(path("folder.mp3")));
    // A file the process really cannot open, whoever runs the tests.
    ASSERT_TRUE(QFile::link(test::unreadableFile(), path("locked.m4a")));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static QString path(const QString& name) { return s_dir->path() + "/" + name; }

  static std::variant<AudioFileProbe, AudioFileImportFailure> probeOf(const QString& name) {
    try {
      return test::runToEnd(AudioFileImporter::probe(path(name)));
    } catch (const AudioFileImportError& error) {
      return error.errorCase();
    }
  }

  std::unique_ptr<TrackRecorder> recorderFor(const AudioFormat& format) {
    TrackRecorderOptions o;
    o.root = m_root.path();
    o.meetingFolder = "meetings/import";
    o.inputFormat = format;
    o.writesFullTrack = false;
    return std::make_unique<TrackRecorder>(o, TrackRecorder::FullTrackErrorHandler{},
                                           [this](const ChunkFile& c) { m_chunks.push_back(c); });
  }

  static QTemporaryDir* s_dir;
  QTemporaryDir m_root;
  std::vector<ChunkFile> m_chunks;
};

QTemporaryDir* AudioFileImporterTest::s_dir = nullptr;

TEST_F(AudioFileImporterTest, ProbesDurationFormatVideoAndDate) {
  struct Case {
    const char* file;
    std::optional<AudioFileImportFailure> failure;
    double seconds;
    double rate;
    int channels;
    bool hasVideo;
    bool dated;
  };
  const Case cases[] = {
      {"video.mp4", {}, 3.0, 44100, 1, true, true},
      {"cover.mp3", {}, 3.0, 44100, 1, false, false},
      {"stereo.flac", {}, 2.5, 96000, 2, false, false},
      {"opus.webm", {}, 3.0, 48000, 1, false, false},
      // Matroska gives no track duration: the file's is taken.
      {"two-tracks.mkv", {}, 2.0, 22050, 1, false, false},
      {"no-duration.mkv", AudioFileImportFailure::unreadable},
      {"short.wav", AudioFileImportFailure::tooShort},
      {"silent.mp4", AudioFileImportFailure::noAudioTrack},
      {"missing.wav", AudioFileImportFailure::unreadable},
      {"locked.m4a", AudioFileImportFailure::noReadPermission},
      {"folder.mp3", AudioFileImportFailure::notAFile},
  };
  ASSERT_GT(QFileInfo(path("no-duration.mkv")).size(), 1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = probeOf(c.file);
    if (c.failure) {
      ASSERT_TRUE(std::holds_alternative<AudioFileImportFailure>(result));
      EXPECT_EQ(std::get<AudioFileImportFailure>(result), *c.failure);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<AudioFileProbe>(result));
    const auto& probe = std::get<AudioFileProbe>(result);
    EXPECT_NEAR(probe.durationSeconds, c.seconds, 0.1);
    EXPECT_EQ(probe.sampleRate, c.rate);
    EXPECT_EQ(probe.channelCount, c.channels);
    EXPECT_EQ(probe.hasVideo, c.hasVideo);
    if (c.dated)
      EXPECT_EQ(probe.recordedAt, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    else
      EXPECT_FALSE(probe.recordedAt);
  }
}

TEST_F(AudioFileImporterTest, DecodesTheFirstAudioTrackIntoChunkFiles) {
  struct Case {
    const char* file;
    AudioFormat format;  // the recorder's input, as the app makes it from the probe
    std::int64_t durationMs;
  };
  const auto planar = [](double rate, int channels) {
    return test::floatFormat(rate, channels, Interleaving::deinterleaved);
  };
  const Case cases[] = {
      {"video.mp4", planar(44100, 1), 3000},   {"cover.mp3", planar(44100, 1), 3000},
      {"stereo.flac", planar(96000, 2), 2500}, {"opus.webm", planar(48000, 1), 3000},
      {"short.wav", planar(16000, 1), 800},    {"two-tracks.mkv", planar(22050, 1), 2000},
      {"twelve-channels.wav", planar(16000, 12), 2000},
      // Each half keeps its encoder's priming and padding: raw ADTS has no way to mark them.
      {"changing.aac", planar(22050, 1), 4100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    m_chunks.clear();
    QDir(m_root.path() + "/meetings").removeRecursively();
    auto recorder = recorderFor(c.format);
    const auto summary =
        test::runToEnd(AudioFileImporter::importFile(path(c.file), *recorder));
    // Encoders pad the start and end by up to a few frames of 1 024 or 1 152 samples.
    EXPECT_NEAR(static_cast<double>(summary.durationMs), static_cast<double>(c.durationMs), 80);
    ASSERT_EQ(summary.chunkCount, 1);
    ASSERT_EQ(m_chunks.size(), 1u);
    EXPECT_EQ(test::soxInfo("-r", m_chunks[0].path), "16000");
    EXPECT_EQ(test::soxInfo("-c", m_chunks[0].path), "1");
    EXPECT_NEAR(test::soxInfo("-D", m_chunks[0].path).toDouble() * 1000,
                static_cast<double>(summary.durationMs), 2);
    // Sound all the way through (ffmpeg's sine is at -18 dB), also after a change of format.
    EXPECT_GT(test::soxMaximumAmplitude(m_chunks[0].path,
                                        static_cast<double>(c.durationMs) / 1000 - 0.4, 0.2),
              0.05);
  }
}

// A raw stream states no length, and the guess from its bit rate can be seconds off: its
// probe gives the length that the import then records.
TEST_F(AudioFileImporterTest, ARawStreamIsProbedAtTheLengthItImportsAt) {
  for (const char* file : {"fading.aac", "fading.mp3"}) {
    SCOPED_TRACE(file);
    const auto probed = probeOf(file);
    ASSERT_TRUE(std::holds_alternative<AudioFileProbe>(probed));
    const AudioFileProbe& probe = std::get<AudioFileProbe>(probed);
    m_chunks.clear();
    QDir(m_root.path() + "/meetings").removeRecursively();
    auto recorder = recorderFor(AudioFileImporter::decodingFormat(probe));
    const auto summary = test::runToEnd(AudioFileImporter::importFile(path(file), *recorder));
    EXPECT_NEAR(probe.durationSeconds * 1000, static_cast<double>(summary.durationMs), 1);
  }
}

// A damaged raw stream gives the audio it holds, up to its damage, and its probe says so and
// shows the length the import then records. A frame inside that does not decode costs its
// own length of silence, not the rest of the file.
TEST_F(AudioFileImporterTest, ADamagedRawStreamImportsWhatItHoldsAtTheLengthItProbesAt) {
  const auto toneSeconds = [](const char* file) {
    const auto probed = probeOf(file);
    return std::holds_alternative<AudioFileProbe>(probed)
               ? std::get<AudioFileProbe>(probed).durationSeconds
               : -1;
  };
  const double adts = toneSeconds("tone.aac");
  const double mp3 = toneSeconds("tone.mp3");
  ASSERT_NEAR(adts, 4.0, 0.1);
  ASSERT_NEAR(mp3, 4.0, 0.1);
  struct Case {
    const char* file;
    double seconds;
    bool endIsDamaged;
  };
  const Case cases[] = {
      {"then-nothing.aac", adts, true},
      {"then-empty-frames.aac", adts, true},
      {"cut.aac", adts / 2, true},
      {"bad-frame.aac", adts, false},
      // One frame in four does not decode, all through: damage inside, not junk after it.
      {"bad-frames.aac", adts, false},
      {"then-nothing.mp3", mp3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto probed = probeOf(c.file);
    ASSERT_TRUE(std::holds_alternative<AudioFileProbe>(probed));
    const AudioFileProbe& probe = std::get<AudioFileProbe>(probed);
    EXPECT_NEAR(probe.durationSeconds, c.seconds, 0.1);
    EXPECT_EQ(probe.endIsDamaged, c.endIsDamaged);

    m_chunks.clear();
    QDir(m_root.path() + "/meetings").removeRecursively();
    auto recorder = recorderFor(AudioFileImporter::decodingFormat(probe));
    const auto summary = test::runToEnd(AudioFileImporter::importFile(path(c.file), *recorder));
    EXPECT_NEAR(probe.durationSeconds * 1000, static_cast<double>(summary.durationMs), 1);
    ASSERT_EQ(m_chunks.size(), 1u);
    // Sound to the end of what was kept (ffmpeg's sine is at -18 dB).
    EXPECT_GT(test::soxMaximumAmplitude(m_chunks[0].path, probe.durationSeconds - 0.4, 0.2), 0.05);
  }
}

// Hostile raw streams: frames that hold nothing, junk after the audio that looks like its
// frames, frames of two kinds in turn, an MP3 cut off in a frame. Each reads a bounded part
// of the file and writes a bounded number of FFmpeg's lines, and is probed at the length an
// import then records, its end marked damaged, or refused.
TEST_F(AudioFileImporterTest, AHostileRawStreamEndsAtWhatDecodesAndReadsLittle) {
  const auto probed = probeOf("tone.mp3");
  ASSERT_TRUE(std::holds_alternative<AudioFileProbe>(probed));
  const double mp3 = std::get<AudioFileProbe>(probed).durationSeconds;
  ASSERT_NEAR(mp3, 4.0, 0.1);
  struct Case {
    const char* file;
    std::optional<AudioFileImportFailure> failure;
    double seconds = 0;
  };
  const Case cases[] = {
      {"empty-frames-only.aac", AudioFileImportFailure::unreadable},
      {"then-junk.mp3", {}, mp3},
      // The ADTS reader stops at the first MP3 frame, as FFmpeg's does.
      {"adts-and-mp3.aac", AudioFileImportFailure::tooShort},
      {"cut.mp3", {}, mp3 / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const qint64 before = bytesRead();
    FfmpegLines lines;
    const auto result = probeOf(c.file);
    std::optional<TrackSummary> summary;
    if (std::holds_alternative<AudioFileProbe>(result)) {
      m_chunks.clear();
      QDir(m_root.path() + "/meetings").removeRecursively();
      auto recorder =
          recorderFor(AudioFileImporter::decodingFormat(std::get<AudioFileProbe>(result)));
      summary = test::runToEnd(AudioFileImporter::importFile(path(c.file), *recorder));
    }
    const qsizetype written = lines.count();
    EXPECT_GE(written, 0);
    EXPECT_LT(written, 100);
    // The large ones hold 10 MiB.
    EXPECT_LT(bytesRead() - before, 2 << 20);
    if (c.failure) {
      ASSERT_TRUE(std::holds_alternative<AudioFileImportFailure>(result));
      EXPECT_EQ(std::get<AudioFileImportFailure>(result), *c.failure);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<AudioFileProbe>(result));
    const AudioFileProbe& probe = std::get<AudioFileProbe>(result);
    EXPECT_NEAR(probe.durationSeconds, c.seconds, 0.1);
    EXPECT_TRUE(probe.endIsDamaged);
    ASSERT_TRUE(summary);
    EXPECT_NEAR(probe.durationSeconds * 1000, static_cast<double>(summary->durationMs), 1);
  }
}

TEST_F(AudioFileImporterTest, AFileWithoutSoundImportsNothing) {
  auto recorder = recorderFor(test::floatFormat(44100, 1, Interleaving::deinterleaved));
  try {
    (void)test::runToEnd(AudioFileImporter::importFile(path("silent.mp4"), *recorder));
    ADD_FAILURE() << "imported";
  } catch (const AudioFileImportError& error) {
    EXPECT_EQ(error.errorCase(), AudioFileImportFailure::noAudioTrack);
  }
}

// Cancelled while it yields, the import reads no further buffer and fails as decodeFailed.
TEST_F(AudioFileImporterTest, CancellingStopsBeforeTheNextBuffer) {
  auto recorder = recorderFor(test::floatFormat(44100, 1, Interleaving::deinterleaved));
  CancelToken token;
  std::int64_t atCancel = -1;
  QTimer::singleShot(0, [&] {
    atCancel = recorder->recordedMs();
    token.cancel();
  });
  try {
    (void)test::runToEnd(AudioFileImporter::importFile(path("long.mp3"), *recorder, token));
    ADD_FAILURE() << "imported in full";
  } catch (const AudioFileImportError& error) {
    EXPECT_EQ(error.errorCase(), AudioFileImportFailure::decodeFailed);
  }
  EXPECT_GT(atCancel, 0);
  EXPECT_LT(atCancel, 60'000);
  EXPECT_EQ(recorder->recordedMs(), atCancel);
}

// A cancelled probe reads no further, whatever the file, and fails as decodeFailed.
TEST_F(AudioFileImporterTest, ACancelledProbeEnds) {
  CancelToken token;
  token.cancel();
  for (const char* file : {"then-nothing.mp3", "video.mp4"}) {
    SCOPED_TRACE(file);
    try {
      (void)test::runToEnd(AudioFileImporter::probe(path(file), token));
      ADD_FAILURE() << "probed";
    } catch (const AudioFileImportError& error) {
      EXPECT_EQ(error.errorCase(), AudioFileImportFailure::decodeFailed);
    }
  }
}

// Imports open files only: a playlist or concat list naming other files is refused before
// it can read them.
TEST_F(AudioFileImporterTest, RefusesPlaylistsAndConcatListsThatNameOtherFiles) {
  const QString concat = path("list.ffconcat");
  {
    QFile file(concat);
    file.open(QIODevice::WriteOnly);
    file.write("ffconcat version 1.0\nfile '" + QFile::encodeName(path("cover.mp3")) + "'\n");
  }
  const QString playlist = path("list.m3u8");
  {
    QFile file(playlist);
    file.open(QIODevice::WriteOnly);
    file.write("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n" +
               QFile::encodeName(path("cover.mp3")) + "\n#EXT-X-ENDLIST\n");
  }
  for (const QString& file : {concat, playlist}) {
    SCOPED_TRACE(file.toStdString());
    // ffprobe itself follows them: the refusal is ours.
    EXPECT_FALSE(toolOutput("ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                        "-of", "csv=p=0", "-safe", "0", file})
                     .isEmpty());
    const auto result = probeOf(QFileInfo(file).fileName());
    ASSERT_TRUE(std::holds_alternative<AudioFileImportFailure>(result));
    EXPECT_EQ(std::get<AudioFileImportFailure>(result), AudioFileImportFailure::unreadable);
  }
}

} // namespace
} // namespace tov
