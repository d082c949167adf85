#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include "ColloquayMac/Notes/MarkdownView.h"
#include "ColloquayMac/Notes/MeetingMarkdownView.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovEngine/MarkdownBlocks.h"
#include "tests/ColloquayMac/Views/OrdinaryNote.h"

#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>

#include <malloc.h>

namespace {

// A note of `characters` characters that is one paragraph: words, or one run without a space
// (a model stuck repeating a character).
QString note(qsizetype characters, bool words) {
  return tov::bench::repeated(words ? QStringLiteral("plain words ") : QStringLiteral("="),
                              characters);
}

// The notes panel's way of showing a note: a scroll area of the panel's width around the view.
struct NotesColumn {
  NotesColumn() {
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(holder);
    layout->addWidget(view);
    layout->addStretch();
    area.setWidget(holder);
    area.resize(720, 600);
  }
  QScrollArea area;
  QWidget* holder = new QWidget;
  tov::MarkdownView* view = new tov::MarkdownView(false, holder);
};

// Runs the window's events until `done` holds; the longest turn of them, in seconds.
template <typename Done>
double longestTurnUntil(Done done) {
  double longest = 0;
  while (!done()) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents();
    longest = std::max(longest, double(turn.nsecsElapsed()) * 1e-9);
  }
  return longest;
}

struct Measure {
  double firstPaintSeconds = 0;
  double wholeSeconds = 0;
  double longestTurnSeconds = 0;  // after the first screen
  double peakMiB = 0;  // above what was resident before
};

// The note shown in the notes panel's way: from the text given to the view to the first screen
// drawn, and on, the window's events running, to the screen drawn once all of the note is built.
Measure layOut(const QString& text) {
  // What an earlier layout freed goes back to the system, so that this one's peak is its own.
  malloc_trim(0);
  tov::bench::resetResidentPeak();
  const qint64 before = tov::bench::residentBytes("VmRSS");
  Measure measure;
  QElapsedTimer clock;
  clock.start();
  {
    NotesColumn column;
    column.view->setText(text);
    column.area.show();
    column.holder->layout()->activate();
    benchmark::DoNotOptimize(column.area.grab());
    measure.firstPaintSeconds = double(clock.nsecsElapsed()) * 1e-9;
    measure.longestTurnSeconds =
        longestTurnUntil([&column] { return column.view->content()->isComplete(); });
    column.holder->layout()->activate();
    benchmark::DoNotOptimize(column.area.grab());
  }
  measure.wholeSeconds = double(clock.nsecsElapsed()) * 1e-9;
  measure.peakMiB = double(tov::bench::residentBytes("VmHWM") - before) / (1024.0 * 1024.0);
  return measure;
}

// Lays out `words` and `run` in each iteration, as above: for each, the time to the first
// screen ("…FirstMs"), during which the window handles no events, and to all of the note built
// ("…WholeMs"), the window handling its events between parts, the longest of which took
// "…LongestTurnMs", and the memory it took ("…PeakMiB"). The iteration's time is the run's.
// Returns the totals of the words and of the run.
std::pair<Measure, Measure> layOutWordsAndRun(benchmark::State& state, const QString& words,
                                              const QString& run) {
  Measure wordsTotal;
  Measure runTotal;
  for (auto _ : state) {
    const Measure wordsOnce = layOut(words);
    const Measure runOnce = layOut(run);
    state.SetIterationTime(runOnce.wholeSeconds);
    for (auto [total, once] : {std::pair{&wordsTotal, wordsOnce}, std::pair{&runTotal, runOnce}}) {
      total->firstPaintSeconds += once.firstPaintSeconds;
      total->wholeSeconds += once.wholeSeconds;
      total->longestTurnSeconds = std::max(total->longestTurnSeconds, once.longestTurnSeconds);
      total->peakMiB = std::max(total->peakMiB, once.peakMiB);
    }
  }
  const auto iterations = double(state.iterations());
  for (auto [name, total] : {std::pair{"words", &wordsTotal}, std::pair{"run", &runTotal}}) {
    const std::string prefix(name);
    state.counters[prefix + "FirstMs"] = total->firstPaintSeconds / iterations * 1000;
    state.counters[prefix + "WholeMs"] = total->wholeSeconds / iterations * 1000;
    state.counters[prefix + "LongestTurnMs"] = total->longestTurnSeconds * 1000;
    state.counters[prefix + "PeakMiB"] = total->peakMiB;
  }
  return {wordsTotal, runTotal};
}

// A note of one paragraph, laid out as words and as one unbroken run in the same iteration.
// Goal: the run within 3 times the words in whole time ("timeRatio") and in peak memory
// ("peakRatio"). Run it alone and under a memory limit: before the run broke anywhere, 5M
// characters took about 20 GiB.
void BM_NoteLayout(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const auto [words, run] = layOutWordsAndRun(state, note(characters, true), note(characters, false));
  state.counters["timeRatio"] = run.wholeSeconds / words.wholeSeconds;
  state.counters["peakRatio"] = run.peakMiB / std::max(words.peakMiB, 1.0);
}
BENCHMARK(BM_NoteLayout)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A note of `characters` characters in paragraphs of `paragraph` characters each: words, or
// each paragraph one run without a space.
QString paragraphs(qsizetype characters, qsizetype paragraph, bool words) {
  const QString one = note(paragraph - 2, words) + QStringLiteral("\n\n");
  return tov::bench::repeated(one, characters);
}

// A note of many paragraphs of 480 characters, as words and as runs, laid out as above.
// Goal: whole in a time comparable to a note of one paragraph of as many characters
// (BM_NoteLayout), the window answering between turns as it does there.
void BM_ManyParagraphsLayout(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  layOutWordsAndRun(state, paragraphs(characters, 480, true), paragraphs(characters, 480, false));
}
BENCHMARK(BM_ManyParagraphsLayout)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

struct WidthChange {
  double longestPauseSeconds = 0;  // the resize itself, or a later turn of the event loop
  double wholeSeconds = 0;         // until every part is laid out at the new width
  double peakMiB = 0;              // above what was resident with the note shown
};

void keepWorst(WidthChange& worst, const WidthChange& once) {
  worst.longestPauseSeconds = std::max(worst.longestPauseSeconds, once.longestPauseSeconds);
  worst.wholeSeconds = std::max(worst.wholeSeconds, once.wholeSeconds);
  worst.peakMiB = std::max(worst.peakMiB, once.peakMiB);
}

// Whether every text of the note is laid out at the width it has.
bool laidOut(const QWidget& note) {
  const QList<tov::WrappingText*> texts = note.findChildren<tov::WrappingText*>();
  return std::all_of(texts.begin(), texts.end(),
                     [](const tov::WrappingText* text) { return text->isLaidOut(); });
}

// The note shown whole in the notes panel's way (a scroll area of the panel's width), then the
// window made narrower: how long the window held still at most, how long until the note was
// laid out again, and the memory that took.
WidthChange changeWidth(const QString& text) {
  NotesColumn column;
  column.view->setText(text);
  column.area.show();
  (void)longestTurnUntil(
      [&column] { return column.view->content()->isComplete() && laidOut(*column.holder); });
  benchmark::DoNotOptimize(column.area.grab());

  malloc_trim(0);
  tov::bench::resetResidentPeak();
  const qint64 before = tov::bench::residentBytes("VmRSS");
  WidthChange change;
  QElapsedTimer clock;
  clock.start();
  column.area.resize(560, 600);
  QCoreApplication::processEvents();
  const double resizeSeconds = double(clock.nsecsElapsed()) * 1e-9;
  change.longestPauseSeconds = std::max(resizeSeconds, longestTurnUntil([&column] {
    return column.view->content()->isComplete() && laidOut(*column.holder);
  }));
  change.wholeSeconds = double(clock.nsecsElapsed()) * 1e-9;
  change.peakMiB = double(tov::bench::residentBytes("VmHWM") - before) / (1024.0 * 1024.0);
  return change;
}

// A note of one paragraph, shown whole, made narrower: the window's longest pause
// ("…LongestPauseMs", the resize itself or one turn of the event loop after it), the time
// until the note is laid out again at the new width ("…WholeMs") and the memory it took
// ("…PeakMiB"), for words and for one unbroken run.
// Goal: the longest pause under 100 ms on a quiet machine, for 5,000,000 characters too.
void BM_NoteWidthChange(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const QString words = note(characters, true);
  const QString run = note(characters, false);
  WidthChange wordsWorst;
  WidthChange runWorst;
  for (auto _ : state) {
    const WidthChange wordsOnce = changeWidth(words);
    const WidthChange runOnce = changeWidth(run);
    state.SetIterationTime(wordsOnce.wholeSeconds);
    keepWorst(wordsWorst, wordsOnce);
    keepWorst(runWorst, runOnce);
  }
  state.counters["wordsLongestPauseMs"] = wordsWorst.longestPauseSeconds * 1000;
  state.counters["runLongestPauseMs"] = runWorst.longestPauseSeconds * 1000;
  state.counters["wordsWholeMs"] = wordsWorst.wholeSeconds * 1000;
  state.counters["runWholeMs"] = runWorst.wholeSeconds * 1000;
  state.counters["wordsPeakMiB"] = wordsWorst.peakMiB;
  state.counters["runPeakMiB"] = runWorst.peakMiB;
}
BENCHMARK(BM_NoteWidthChange)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// An ordinary Markdown note laid out in the notes panel's way, then the same number of
// characters of words in one paragraph: the time to the Markdown's first screen
// ("markdownFirstMs"), until each is whole ("markdownWholeMs", "wordsWholeMs", the first
// screen included), the window's longest pause while the Markdown
// is built ("markdownLongestPauseMs": the first screen, or a turn of the event loop after it)
// and the memory it took ("markdownPeakMiB"); then the Markdown note, whole, made narrower: the
// longest pause ("widthLongestPauseMs", the resize or a turn after it), the time until every
// block is measured at the new width ("widthWholeMs") and the memory that took
// ("widthPeakMiB"). Goal: "timeRatio" (Markdown over words) at most 3, and no pause over
// 100 ms, on a quiet machine.
void BM_MarkdownNoteLayout(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const QString markdown = tov::test::ordinaryNote(characters);
  const QString words = note(characters, true);
  Measure markdownWorst;
  Measure wordsWorst;
  WidthChange widthWorst;
  for (auto _ : state) {
    const Measure markdownOnce = layOut(markdown);
    const Measure wordsOnce = layOut(words);
    state.SetIterationTime(markdownOnce.wholeSeconds);
    markdownWorst.wholeSeconds = std::max(markdownWorst.wholeSeconds, markdownOnce.wholeSeconds);
    markdownWorst.firstPaintSeconds = std::max(markdownWorst.firstPaintSeconds, markdownOnce.firstPaintSeconds);
    markdownWorst.longestTurnSeconds =
        std::max({markdownWorst.longestTurnSeconds, markdownOnce.longestTurnSeconds,
                  markdownOnce.firstPaintSeconds});
    markdownWorst.peakMiB = std::max(markdownWorst.peakMiB, markdownOnce.peakMiB);
    wordsWorst.wholeSeconds = std::max(wordsWorst.wholeSeconds, wordsOnce.wholeSeconds);
    keepWorst(widthWorst, changeWidth(markdown));
  }
  state.counters["blocks"] = double(tov::MarkdownBlocks::parse(markdown).size());
  state.counters["markdownFirstMs"] = markdownWorst.firstPaintSeconds * 1000;
  state.counters["markdownWholeMs"] = markdownWorst.wholeSeconds * 1000;
  state.counters["markdownLongestPauseMs"] = markdownWorst.longestTurnSeconds * 1000;
  state.counters["markdownPeakMiB"] = markdownWorst.peakMiB;
  state.counters["wordsWholeMs"] = wordsWorst.wholeSeconds * 1000;
  state.counters["timeRatio"] = markdownWorst.wholeSeconds / wordsWorst.wholeSeconds;
  state.counters["widthLongestPauseMs"] = widthWorst.longestPauseSeconds * 1000;
  state.counters["widthWholeMs"] = widthWorst.wholeSeconds * 1000;
  state.counters["widthPeakMiB"] = widthWorst.peakMiB;
}
BENCHMARK(BM_MarkdownNoteLayout)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
