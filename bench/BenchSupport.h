#pragma once

#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Support/Text.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace tov::bench {

// A mixed Chinese and English meeting text of about `characters` characters, with emoji
// and line breaks, the same on every run.
inline QString meetingText(qsizetype characters) {
  static const QString sentences[] = {
      QStringLiteral("我们下周一前完成预算评审，张三负责跟进。"),
      QStringLiteral("The rollout plan needs sign-off from legal before Friday. "),
      QStringLiteral("这个方案的风险在于数据迁移 👍，需要再确认一次。\n"),
      QStringLiteral("Action item: Li Si drafts the Q3 roadmap 🇨🇳 draft. "),
  };
  QString text;
  text.reserve(characters + 64);
  for (size_t i = 0; text.size() < characters; ++i)
    text += sentences[i % std::size(sentences)];
  text.truncate(characters);
  return text;
}

// The meeting text cut into 30-second transcript entries of `entryChars` characters,
// alternating between the two speakers of a two-track recording.
inline QList<BriefingSource::TranscriptEntry> transcriptEntries(const QString& text,
                                                               qsizetype entryChars) {
  QList<BriefingSource::TranscriptEntry> entries;
  std::int64_t startMs = 0;
  for (qsizetype at = 0; at < text.size(); at += entryChars) {
    entries.append({startMs, startMs + 30'000,
                    entries.size() % 2 == 0 ? QStringLiteral("我") : QStringLiteral("对方"),
                    text.mid(at, entryChars)});
    startMs += 30'000;
  }
  return entries;
}

// CPU time of the calling thread in seconds, so that other work on a busy machine does not
// count.
inline double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The folder a benchmark program keeps the files it makes, for as long as it runs.
inline QTemporaryDir& scratchFolder() {
  static QTemporaryDir dir;
  return dir;
}

// A 48 kHz 32-bit float track of `seconds` and `channels` in scratchFolder(), made once by
// ffmpeg from the source filter `source` ("sine=frequency=440", "aevalsrc=0.8*sin(2*PI*t)"),
// in the container the name's suffix picks (CAF or WAV).
inline QString floatTrack(const QString& name, const QString& source, int seconds, int channels) {
  const QString path = scratchFolder().filePath(name);
  if (!QFile::exists(path))
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-f", "lavfi", "-i",
                       source + QStringLiteral(":sample_rate=48000:duration=%1").arg(seconds), "-ac",
                       QString::number(channels), "-c:a", "pcm_f32le", path});
  return path;
}

// CPU time, user and system, of the child processes that have ended and been waited for:
// for comparing with a tool run side by side.
inline double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Median CPU time of one grapheme pass over `text`: the GraphemeBench baseline that text
// benchmarks report their ratio to.
inline double graphemePassSeconds(const QString& text) {
  std::vector<double> samples;
  for (int i = 0; i < 15; ++i) {
    const double start = cpuSeconds();
    benchmark::DoNotOptimize(tov::text::graphemeCount(text));
    samples.push_back(cpuSeconds() - start);
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// Names of the counters measureBesideBaseline() reports.
struct BaselineCounters {
  const char* baselineMs;
  const char* workMs;
  const char* ratio;  // work over baseline
};

// Runs `baseline` and then `work` in every iteration, each timed in CPU time, so that a load
// that comes and goes on a shared machine weighs on both alike; the iteration's time is the
// work's. Reports both means and their ratio.
template <class Baseline, class Work>
void measureBesideBaseline(benchmark::State& state, const BaselineCounters& counters,
                           Baseline baseline, Work work) {
  double baselineTotal = 0;
  double workTotal = 0;
  for (auto _ : state) {
    const double baselineStart = cpuSeconds();
    baseline();
    const double workStart = cpuSeconds();
    work();
    const double end = cpuSeconds();
    state.SetIterationTime(end - workStart);
    baselineTotal += workStart - baselineStart;
    workTotal += end - workStart;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters[counters.baselineMs] = baselineTotal / iterations * 1000;
  state.counters[counters.workMs] = workTotal / iterations * 1000;
  state.counters[counters.ratio] = workTotal / baselineTotal;
}

// Runs `work` once per iteration, timed in CPU time, and reports its mean as the counter
// "graphemePassRatio": a multiple of one grapheme pass over `text`.
template <class Work>
void measureAgainstGraphemePass(benchmark::State& state, const QString& text, Work work) {
  const double baseline = graphemePassSeconds(text);
  double total = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    work();
    const double seconds = cpuSeconds() - start;
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["graphemePassRatio"] =
      total / static_cast<double>(state.iterations()) / baseline;
  state.counters["graphemePassMs"] = baseline * 1000;
}

// The application object change streams need, made once for the whole program.
inline void ensureCoreApplication() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  // Never destroyed: destroyed among the exit handlers, after Qt's own statics, it crashes
  // once any QThread has run.
  if (!QCoreApplication::instance())
    new QCoreApplication(argc, argv);
}

// A size line of /proc/self/status ("VmRSS", the resident set; "VmHWM", its high-water mark
// since it was last reset), in bytes.
inline qint64 residentBytes(QByteArrayView field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field) && line.size() > field.size() && line[field.size()] == ':')
      return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
  return -1;
}

// Lets the high-water mark start again from what is resident now.
inline void resetResidentPeak() {
  QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
  if (clearRefs.open(QIODevice::WriteOnly))
    clearRefs.write("5");
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times a change stream's fresh value after each commit: `commit(n)` writes, then the time
// until the stream's next value is in hand is the iteration's time. `bare()` is run after
// it in the same iteration; the counter `ratioName` divides the re-reads by it.
template <class Stream, class Commit, class Bare>
void measureReread(benchmark::State& state, Stream& stream, Commit commit, Bare bare,
                   const char* ratioName) {
  using Clock = std::chrono::steady_clock;
  (void)QCoro::waitFor(stream.next());
  double rereadSeconds = 0;
  double bareSeconds = 0;
  int n = 0;
  for (auto _ : state) {
    commit(++n);
    const auto committed = Clock::now();
    benchmark::DoNotOptimize(QCoro::waitFor(stream.next()));
    const double reread = secondsSince(committed);
    state.SetIterationTime(reread);
    rereadSeconds += reread;

    const auto bareStart = Clock::now();
    benchmark::DoNotOptimize(bare());
    bareSeconds += secondsSince(bareStart);
  }
  state.counters[ratioName] = rereadSeconds / bareSeconds;
}

} // namespace tov::bench
