/*
 * Gives the audio tests their input signals and files, and reads results back through sox, soxi
 * and ffprobe instead of the code under test. The tool helpers report trouble as a non-fatal test
 * failure and then return a fallback value, so a caller carries on with an empty string, 0 or -1.
 * One helper forks a child and kills it in the middle of its work, to leave behind what an
 * interrupted writer leaves.
 */
#include "AudioTestSupport.h"

#include "DamagedMedia.h"

#include "TovAudio/AACFile.h"
#include "TovAudio/AudioFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tov::test {

PcmBuffer sineBuffer(const AudioFormat& format, std::int64_t frames, std::int64_t firstFrame,
                     double hz, double amplitude) {
  PcmBuffer buffer(format, frames);
  buffer.setFrameLength(frames);
  const int channels = format.channelCount;
  for (std::int64_t f = 0; f < frames; ++f) {
    // The phase comes from the absolute frame number, not from a running sum, so blocks made
    // separately join up and no rounding error builds up.
    const auto value = static_cast<float>(
        amplitude * std::sin(2 * M_PI * hz * static_cast<double>(firstFrame + f) /
                             format.sampleRateHz));
    for (int c = 0; c < channels; ++c) {
      // Interleaved samples share plane 0: in stereo, channel 1 of frame 3 is at 3 * 2 + 1 = 7.
      // Otherwise each channel has its own plane, indexed by frame.
      if (format.isInterleaved())
        buffer.samples<float>(0)[static_cast<std::size_t>(f * channels + c)] = value;
      else
        buffer.samples<float>(c)[static_cast<std::size_t>(f)] = value;
    }
  }
  return buffer;
}

QString toolOutput(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // The wait is also false when the program could not be started. The exit status is checked
  // before the exit code, which means nothing after a crash.
  if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                  << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

double probedSeconds(const QString& path) {
  return toolOutput(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format=duration"), QStringLiteral("-of"),
                     QStringLiteral("default=noprint_wrappers=1:nokey=1"), path})
      .toDouble();
}

void writeToneFile(const QString& path, double seconds) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    ADD_FAILURE() << "cannot make the folder of " << path.toStdString();
    return;
  }
  (void)toolOutput(QStringLiteral("sox"),
                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                    QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                    QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                    path, QStringLiteral("synth"), QString::number(seconds),
                    QStringLiteral("sine"), QStringLiteral("440")});
}

QString soxInfo(const QString& option, const QString& path) {
  return toolOutput(QStringLiteral("soxi"), {option, path});
}

double soxMaximumAmplitude(const QString& path, double start, double length) {
  QProcess process;
  // The null output "-n" means no audio is written; trim narrows the input to the wanted stretch
  // before stat measures it.
  process.start(QStringLiteral("sox"), {path, QStringLiteral("-n"), QStringLiteral("trim"),
                                        QString::number(start), QString::number(length),
                                        QStringLiteral("stat")});
  if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
    ADD_FAILURE() << "sox stat failed on " << path.toStdString();
    return -1;
  }
  // sox prints its statistics on standard error.
  for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split('\n')) {
    if (line.startsWith(QStringLiteral("Maximum amplitude:")))
      return line.section(':', 1).trimmed().toDouble();
  }
  ADD_FAILURE() << "no amplitude in sox's statistics of " << path.toStdString();
  return -1;
}

// The child leaves through _exit, so it runs neither the exit handlers nor the static destructors
// it inherited from the test process.
bool killMidWrite(const std::function<void()>& work, const std::function<bool()>& ready) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return false;
  }
  bool killed = false;
  // 60,000 polls with a sleep of 1 ms each make the limit at least a minute.
  for (int i = 0; i < 60'000; ++i) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. Once its pid is returned the child has been reaped, so
    // the function must leave without signalling a pid that may belong to another process.
    if (::waitpid(child, &status, WNOHANG) == child)
      return false;
    if (ready()) {
      killed = ::kill(child, SIGKILL) == 0;
      break;
    }
    ::usleep(1000);
  }
  // Reached after the time limit or a failed kill. The child is still ended here, or the blocking
  // wait below might not return.
  if (!killed)
    ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A successful kill is not proof: a child that has exited but is not yet reaped accepts the
  // signal too. Only the wait status tells whether SIGKILL ended it.
  return killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void writeAacFile(const QString& path, const AudioFormat& format, std::int64_t frames) {
  auto file = makeAACFile(path, format, frames);
  // Written in blocks of at most 8192 frames, each starting its sine at its own offset: 20,000
  // frames go out as 8192, 8192 and 3616.
  for (std::int64_t at = 0; at < frames; at += 8192)
    file->write(sineBuffer(format, std::min<std::int64_t>(8192, frames - at), at));
  file->close();
}

int permissionBits(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    return -1;
  // Drops the file type but keeps the set-user-ID, set-group-ID and sticky bits: 0100600 becomes
  // 0600. The -1 above cannot be mistaken for a mode.
  return static_cast<int>(info.st_mode & 07777);
}

QString unreadableFile() {
  const QString path = DamagedMedia::unreadableKernelFile();
  QFile file(path);
  EXPECT_FALSE(file.open(QIODevice::ReadOnly))
      << path.toStdString() << " can be read: the test has no file it cannot open";
  return path;
}

} // namespace tov::test
