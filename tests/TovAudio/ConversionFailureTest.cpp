#include "TovAudio/TrackRecorder.h"

#include "AudioTestSupport.h"
#include "TovAudio/TrackRecorderError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tov {
namespace {

using test::floatFormat;
using test::soxInfo;

// Fault mended: a buffer whose conversion failed used to be dropped from the chunks and the
// count, so the chunk timeline fell behind the full track. Now its time goes into the
// chunks as silence, the full track keeps the buffer, and the failure is still reported.
// The failure is real: the process runs out of address space while converting.
TEST(ConversionFailure, ABufferThatCannotBeConvertedBecomesSilenceOfItsLength) {
  QTemporaryDir root;
  const QString meeting = QStringLiteral("meetings/6A5B4C3D-2E1F-4A0B-9C8D-7E6F5A4B3C2D");
  const auto format = floatFormat(48000, 1);

  const pid_t child = ::fork();
  if (child == 0) {
    TrackRecorderOptions o;
    o.root = root.path();
    o.meetingFolder = meeting;
    o.inputFormat = format;
    TrackRecorder recorder(o, {}, {});
    // Two minutes in one buffer: 23 MB in, 7.7 MB of chunk frames out.
    const PcmBuffer twoMinutes = test::sineBuffer(format, 48000 * 120);
    // Large blocks come from fresh mappings, which the limit below refuses.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t inUse = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    const rlimit tight{inUse + 4 * 1024 * 1024, limit.rlim_max};
    ::setrlimit(RLIMIT_AS, &tight);
    int code = 3;  // appended without an error
    try {
      recorder.append(twoMinutes);
    } catch (const TrackRecorderError& error) {
      // Either our output buffer or the resampler's own memory could not be had.
      code = error.kind() == TrackRecorderError::Kind::conversionFailed ? 0 : 4;
      std::fprintf(stderr, "conversion failed: %s\n", error.what());
    } catch (...) {
      code = 5;
    }
    ::setrlimit(RLIMIT_AS, &limit);
    if (recorder.recordedMs() != 120'000)
      code = 6;
    if (recorder.finish() != TrackSummary{120'000, 4})
      code = 7;
    ::_exit(code);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const QString folder = root.path() + QLatin1Char('/') + meeting;
  for (int i = 0; i < 4; ++i) {
    const QString chunk = folder + QString::asprintf("/chunks/mic-%04d.wav", i);
    SCOPED_TRACE(chunk.toStdString());
    EXPECT_EQ(soxInfo("-D", chunk), "30.000000");
    EXPECT_EQ(test::soxMaximumAmplitude(chunk, 0, 30), 0.0);
  }
  EXPECT_EQ(soxInfo("-D", folder + "/mic.caf"), "120.000000");
  EXPECT_GT(test::soxMaximumAmplitude(folder + "/mic.caf", 100, 10), 0.4);
}

} // namespace
} // namespace tov
