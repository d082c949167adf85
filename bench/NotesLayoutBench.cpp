#include "ViewBenchSupport.h"

#include "ColloquayMac/Notes/MarkdownView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

// A note of `characters` characters that is one paragraph: words, or one run without a space
// (a model stuck repeating a character).
QString note(qsizetype characters, bool words) {
  QString text;
  text.reserve(characters + 16);
  const QString unit = words ? QStringLiteral("plain words ") : QStringLiteral("=");
  while (text.size() < characters)
    text += unit;
  text.truncate(characters);
  return text;
}

// A size line of /proc/self/status ("VmRSS", the resident set; "VmHWM", its high-water mark
// since it was last reset), in bytes.
qint64 residentBytes(QByteArrayView field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field) && line.size() > field.size() && line[field.size()] == ':')
      return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
  return -1;
}

// Lets the high-water mark start again from what is resident now.
void resetResidentPeak() {
  QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
  if (clearRefs.open(QIODevice::WriteOnly))
    clearRefs.write("5");
}

struct Measure {
  double seconds = 0;
  double peakMiB = 0;  // above what was resident before
};

// The notes panel's way of showing a note: a scroll area of the panel's width around the
// view. From the text given to the view to the first screen drawn.
Measure layOut(const QString& text) {
  resetResidentPeak();
  const qint64 before = residentBytes("VmRSS");
  QElapsedTimer clock;
  clock.start();
  {
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    auto* view = new tov::MarkdownView(false, holder);
    layout->addWidget(view);
    layout->addStretch();
    area.setWidget(holder);
    area.resize(720, 600);
    view->setText(text);
    area.show();
    holder->layout()->activate();
    benchmark::DoNotOptimize(area.grab());
  }
  const double seconds = double(clock.nsecsElapsed()) * 1e-9;
  return {seconds, double(residentBytes("VmHWM") - before) / (1024.0 * 1024.0)};
}

// A note of one paragraph, laid out as words and as one unbroken run in the same iteration.
// Goal: the run within 3 times the words in time ("timeRatio") and in peak memory
// ("peakRatio"). Run it alone and under a memory limit: before the run broke anywhere, 5M
// characters took about 20 GiB.
void BM_NoteLayout(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const QString words = note(characters, true);
  const QString run = note(characters, false);
  Measure wordsTotal;
  Measure runTotal;
  for (auto _ : state) {
    const Measure wordsOnce = layOut(words);
    const Measure runOnce = layOut(run);
    state.SetIterationTime(runOnce.seconds);
    wordsTotal.seconds += wordsOnce.seconds;
    runTotal.seconds += runOnce.seconds;
    wordsTotal.peakMiB = std::max(wordsTotal.peakMiB, wordsOnce.peakMiB);
    runTotal.peakMiB = std::max(runTotal.peakMiB, runOnce.peakMiB);
  }
  const auto iterations = double(state.iterations());
  state.counters["wordsMs"] = wordsTotal.seconds / iterations * 1000;
  state.counters["runMs"] = runTotal.seconds / iterations * 1000;
  state.counters["timeRatio"] = runTotal.seconds / wordsTotal.seconds;
  state.counters["wordsPeakMiB"] = wordsTotal.peakMiB;
  state.counters["runPeakMiB"] = runTotal.peakMiB;
  state.counters["peakRatio"] = runTotal.peakMiB / std::max(wordsTotal.peakMiB, 1.0);
}
BENCHMARK(BM_NoteLayout)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
