#include "AppModelBenchSupport.h"
#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidDrawings.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Notes/MarkdownBlockViews.h"
#include "ColloquayMac/Notes/MarkdownView.h"
#include "ColloquayMac/Notes/MeetingMarkdownView.h"
#include "ColloquayMac/Notes/NoteEditor.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovEngine/MarkdownBlock.h"
#include "TovEngine/MarkdownBlocks.h"
#include "tests/ColloquayMac/Views/OrdinaryNote.h"
#include "tests/ColloquayMac/Views/WheelNotch.h"

#include <QClipboard>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QMultiHash>
#include <QUuid>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>

#include <malloc.h>
#include <unistd.h>

namespace {

// A note of `characters` characters that is one paragraph: words, or one run without a space
// (a model stuck repeating a character).
QString note(qsizetype characters, bool words) {
  return tov::bench::repeated(words ? QStringLiteral("plain words ") : QStringLiteral("="),
                              characters);
}

// The notes panel's way of showing a note: the view, of the panel's size, scrolls its column
// itself, 8 px from its scroll bar.
struct NotesColumn {
  NotesColumn() {
    view->content()->setTrailingInset(8);
    area.resize(720, 600);
  }
  tov::MarkdownView area;
  tov::MarkdownView* view = &area;
};

// The window's longest pause, in seconds, until `done` holds.
double longestPauseUntil(const std::function<bool()>& done) {
  return tov::bench::longestPauseMs({}, done) * 1e-3;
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
    benchmark::DoNotOptimize(column.area.grab());
    measure.firstPaintSeconds = double(clock.nsecsElapsed()) * 1e-9;
    measure.longestTurnSeconds =
        longestPauseUntil([&column] { return column.view->content()->isComplete(); });
    benchmark::DoNotOptimize(column.area.grab());
  }
  measure.wholeSeconds = double(clock.nsecsElapsed()) * 1e-9;
  measure.peakMiB = double(tov::bench::residentBytes("VmHWM") - before) / (1024.0 * 1024.0);
  return measure;
}

// A note and its name in the counters.
struct Named {
  const char* name;
  QString text;
};

// Lays out `first` and `second` in each iteration, as above: for each, the time to the first
// screen ("…FirstMs"), during which the window handles no events, and to all of the note built
// ("…WholeMs"), the window handling its events between turns, the longest of which took
// "…LongestTurnMs", and the memory it took ("…PeakMiB"). The iteration's time is the second's.
// Returns the totals of the first and of the second.
std::pair<Measure, Measure> layOutBoth(benchmark::State& state, const Named& first, const Named& second) {
  Measure firstTotal;
  Measure secondTotal;
  for (auto _ : state) {
    const Measure firstOnce = layOut(first.text);
    const Measure secondOnce = layOut(second.text);
    state.SetIterationTime(secondOnce.wholeSeconds);
    for (auto [total, once] : {std::pair{&firstTotal, firstOnce}, std::pair{&secondTotal, secondOnce}}) {
      total->firstPaintSeconds += once.firstPaintSeconds;
      total->wholeSeconds += once.wholeSeconds;
      total->longestTurnSeconds = std::max(total->longestTurnSeconds, once.longestTurnSeconds);
      total->peakMiB = std::max(total->peakMiB, once.peakMiB);
    }
  }
  const auto iterations = double(state.iterations());
  for (auto [name, total] : {std::pair{first.name, &firstTotal}, std::pair{second.name, &secondTotal}}) {
    const std::string prefix(name);
    state.counters[prefix + "FirstMs"] = total->firstPaintSeconds / iterations * 1000;
    state.counters[prefix + "WholeMs"] = total->wholeSeconds / iterations * 1000;
    state.counters[prefix + "LongestTurnMs"] = total->longestTurnSeconds * 1000;
    state.counters[prefix + "PeakMiB"] = total->peakMiB;
  }
  return {firstTotal, secondTotal};
}

// The lengths of note the layout benchmarks lay out, once each, timed by the benchmark.
void noteLengths(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(100'000)
      ->Arg(1'000'000)
      ->Arg(5'000'000)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// A note of one paragraph, laid out as words and as one unbroken run in the same iteration.
// Goal: the run within 3 times the words in whole time ("timeRatio") and in peak memory
// ("peakRatio"). Run it alone and under a memory limit: before the run broke anywhere, 5M
// characters took about 20 GiB.
void BM_NoteLayout(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const auto [words, run] =
      layOutBoth(state, {"words", note(characters, true)}, {"run", note(characters, false)});
  state.counters["timeRatio"] = run.wholeSeconds / words.wholeSeconds;
  state.counters["peakRatio"] = run.peakMiB / std::max(words.peakMiB, 1.0);
}
BENCHMARK(BM_NoteLayout)->Apply(noteLengths);

// The lengths of note of ordinary Markdown: up to 20 MB, a column of about 20 M px at the
// panel's width.
void markdownLengths(benchmark::internal::Benchmark* benchmark) {
  noteLengths(benchmark);
  benchmark->Arg(20'000'000);
}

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
  layOutBoth(state, {"words", paragraphs(characters, 480, true)}, {"run", paragraphs(characters, 480, false)});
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
  (void)longestPauseUntil(
      [&column] { return column.view->content()->isComplete() && laidOut(column.area); });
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
  change.longestPauseSeconds = std::max(resizeSeconds, longestPauseUntil([&column] {
    return column.view->content()->isComplete() && laidOut(column.area);
  }));
  change.wholeSeconds = double(clock.nsecsElapsed()) * 1e-9;
  change.peakMiB = double(tov::bench::residentBytes("VmHWM") - before) / (1024.0 * 1024.0);
  return change;
}

// Shows `first` and `second` whole and makes each narrower in each iteration, as above: the
// window's longest pause ("…LongestPauseMs", the resize itself or one turn of the event loop
// after it), the time until the note is laid out again at the new width ("…WholeMs") and the
// memory it took ("…PeakMiB"), the worst of the iterations. The iteration's time is the first's.
void changeBothWidths(benchmark::State& state, const Named& first, const Named& second) {
  WidthChange firstWorst;
  WidthChange secondWorst;
  for (auto _ : state) {
    const WidthChange firstOnce = changeWidth(first.text);
    const WidthChange secondOnce = changeWidth(second.text);
    state.SetIterationTime(firstOnce.wholeSeconds);
    keepWorst(firstWorst, firstOnce);
    keepWorst(secondWorst, secondOnce);
  }
  for (auto [name, worst] : {std::pair{first.name, &firstWorst}, std::pair{second.name, &secondWorst}}) {
    const std::string prefix(name);
    state.counters[prefix + "LongestPauseMs"] = worst->longestPauseSeconds * 1000;
    state.counters[prefix + "WholeMs"] = worst->wholeSeconds * 1000;
    state.counters[prefix + "PeakMiB"] = worst->peakMiB;
  }
}

// A note of one paragraph, shown whole, made narrower, for words and for one unbroken run.
// Goal: the longest pause under 100 ms on a quiet machine, for 5,000,000 characters too.
void BM_NoteWidthChange(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  changeBothWidths(state, {"words", note(characters, true)}, {"run", note(characters, false)});
}
BENCHMARK(BM_NoteWidthChange)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A note of ordinary Markdown as the notes service writes it (every block kind, a diagram every
// fourth topic), laid out in the notes panel's way as above, beside the same number of
// characters of words in one paragraph; "timeRatio" is the Markdown's time until whole over
// the words', "markdownLongestPauseMs" the longest the window held still while the Markdown
// was built, its first screen or a turn after it.
// Goal: "timeRatio" at most 3 and no pause over 100 ms, for every length, on a quiet machine
// (a view per block in a box layout took 25 s for 1 MB and never finished 5 MB).
void BM_MarkdownNoteLayout(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const auto [words, markdown] = layOutBoth(state, {"words", note(characters, true)},
                                            {"markdown", tov::test::ordinaryNote(characters)});
  state.counters["timeRatio"] = markdown.wholeSeconds / words.wholeSeconds;
  state.counters["markdownLongestPauseMs"] =
      std::max(markdown.firstPaintSeconds / double(state.iterations()), markdown.longestTurnSeconds) * 1000;
  state.counters["blocks"] = double(tov::MarkdownBlocks::parse(tov::test::ordinaryNote(characters)).size());
}
BENCHMARK(BM_MarkdownNoteLayout)->Apply(markdownLengths);

// The same note of ordinary Markdown, and words of as many characters, shown whole and made
// narrower, as BM_NoteWidthChange does.
// Goal: no pause over 100 ms, for every length, on a quiet machine (1,844 ms for 1 MB before
// the column measured its blocks in turns).
void BM_MarkdownNoteWidthChange(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  changeBothWidths(state, {"markdown", tov::test::ordinaryNote(characters)}, {"words", note(characters, true)});
}
BENCHMARK(BM_MarkdownNoteWidthChange)->Apply(markdownLengths);

// ---- reading a long note: wheel, thumb, a jump, a width drag ----

double residentMiB() { return double(tov::bench::residentBytes("VmRSS")) / (1024.0 * 1024.0); }

// Runs `step(0)`, `step(1)` … `step(count - 1)` 16 ms apart, as a reader's hand does, then the
// window's events until `settled` holds: the window's longest pause meanwhile, in ms (a step's
// own work counts: the window does it).
double longestPauseOverSteps(int count, const std::function<void(int)>& step,
                             const std::function<bool()>& settled) {
  int taken = 0;
  QTimer hand;
  hand.setTimerType(Qt::PreciseTimer);
  hand.setInterval(16);
  QObject::connect(&hand, &QTimer::timeout, [&] {
    if (taken < count)
      step(taken++);
  });
  return tov::bench::longestPauseMs([&hand] { hand.start(); },
                                    [&] { return taken == count && settled(); });
}

// Whether every card in sight shows what it stands for: its drawing, or its source.
bool cardsInSightShown(const tov::MeetingMarkdownView& view) {
  for (QWidget* block : view.blockViews()) {
    const auto* card = qobject_cast<const tov::MermaidDiagramView*>(block);
    if (card && !card->visibleRegion().isEmpty() && !card->isShowingSource() && !card->hasRenderFailed() &&
        !card->isDrawn())
      return false;
  }
  return true;
}

// How the memory of a process is counted: all it holds resident, or its share of it, each page
// it shares with other processes (the web engine's library, above all, which each of its
// processes maps) divided among them.
enum class Count { resident, share };

// The memory of the whole application in MiB: the window's process and the processes it
// started (the web engine's, which draw the diagrams).
double wholeApplicationMiB(Count count = Count::resident) {
  const auto resident = [count](qint64 pid) -> qint64 {
    if (count == Count::share) {
      QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
      if (!rollup.open(QIODevice::ReadOnly))
        return 0;
      for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
          return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
      return 0;
    }
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
      return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
  };
  // Who started whom, from every process's stat.
  QMultiHash<qint64, qint64> children;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid)
      continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
      continue;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces: the fields after it count from its end.
    const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (after.size() > 1)
      children.insert(after[1].toLongLong(), pid);
  }
  qint64 total = 0;
  QList<qint64> pending{qint64(getpid())};
  while (!pending.isEmpty()) {
    const qint64 pid = pending.takeLast();
    total += resident(pid);
    pending.append(children.values(pid));
  }
  return double(total) / (1024.0 * 1024.0);
}

// What starting the web engine and its first drawing page ahead costs, as the window starts
// them once it shows.
struct Ahead {
  double pauseMs = 0;      // the window's longest pause meanwhile, on a window just shown
  double wholeMiB = 0;     // what they hold, the whole application counted
  double wholeShareMiB = 0;  // the same, shared pages divided (Count::share)
};

const Ahead& startDrawingsAhead() {
  static const Ahead ahead = [] {
    tov::MermaidDrawings& drawings = tov::MermaidDrawings::instance();
    const double before = wholeApplicationMiB();
    const double beforeShare = wholeApplicationMiB(Count::share);
    Ahead measured;
    measured.pauseMs = tov::bench::longestPauseMs([&drawings] { drawings.startAhead(); },
                                                  [&drawings] { return drawings.drawingPage() != nullptr; });
    measured.wholeMiB = wholeApplicationMiB() - before;
    measured.wholeShareMiB = wholeApplicationMiB(Count::share) - beforeShare;
    return measured;
  }();
  return ahead;
}

// The diagrams drawn and failed while it lives.
struct DrawingCount {
  DrawingCount() {
    tov::MermaidDrawings& drawings = tov::MermaidDrawings::instance();
    QObject::connect(&drawings, &tov::MermaidDrawings::drawn, &context, [this] { ++drawn; });
    QObject::connect(&drawings, &tov::MermaidDrawings::failed, &context, [this] { ++failed; });
  }
  QObject context;
  int drawn = 0;
  int failed = 0;
};

// The window reading a note shown whole in the notes panel's way, each its longest pause in
// ms, and the memory of the window's process.
struct Reading {
  double wheelMs = 0;   // 300 notches down from the top, 16 ms apart
  double thumbMs = 0;   // the thumb dragged from the top to the bottom in 100 steps, 16 ms apart
  double jumpMs = 0;    // to a heading at 90 % of the note, until what is in sight is drawn
  double dragMs = 0;    // 30 widths 16 ms apart with the reader at 80 %, until laid out again
  double residentMiB = 0;  // of the process, the note shown and read, above before it was set
  double peakMiB = 0;      // of the process, the highest while it was read, above before
  double wholeMiB = 0;     // of the whole application, the note shown and read, above before
  double wholeShareMiB = 0;  // the same, shared pages divided (Count::share)
  bool lastShown = true;  // the thumb at the bottom showed the note's last block
  int drawn = 0;           // diagrams drawn
  int failed = 0;          // diagrams that did not draw
};

void keepWorst(Reading& worst, const Reading& once) {
  worst.wheelMs = std::max(worst.wheelMs, once.wheelMs);
  worst.thumbMs = std::max(worst.thumbMs, once.thumbMs);
  worst.jumpMs = std::max(worst.jumpMs, once.jumpMs);
  worst.dragMs = std::max(worst.dragMs, once.dragMs);
  worst.residentMiB = std::max(worst.residentMiB, once.residentMiB);
  worst.peakMiB = std::max(worst.peakMiB, once.peakMiB);
  worst.wholeMiB = std::max(worst.wholeMiB, once.wholeMiB);
  worst.wholeShareMiB = std::max(worst.wholeShareMiB, once.wholeShareMiB);
  worst.lastShown = worst.lastShown && once.lastShown;
  worst.drawn += once.drawn;
  worst.failed += once.failed;
}

Reading read(const QString& text) {
  malloc_trim(0);
  const double before = residentMiB();
  const double wholeBefore = wholeApplicationMiB();
  const double wholeShareBefore = wholeApplicationMiB(Count::share);
  const DrawingCount count;
  tov::bench::resetResidentPeak();
  // Where the headings are, for the jump.
  QList<qsizetype> headings;
  {
    const QList<tov::MarkdownBlock> blocks = tov::MarkdownBlocks::parse(text);
    for (qsizetype index = 0; index < blocks.size(); ++index)
      if (std::holds_alternative<tov::MarkdownHeading>(blocks[index]))
        headings.append(index);
  }
  Reading reading;
  {
    NotesColumn column;
    tov::MeetingMarkdownView& view = *column.view->content();
    QScrollBar& bar = *view.verticalScrollBar();
    column.view->setText(text);
    column.area.show();
    const auto settled = [&view] { return view.isComplete() && cardsInSightShown(view); };
    (void)longestPauseUntil(settled);

    // Where the reader's pointer is: over the middle of the view.
    reading.wheelMs = longestPauseOverSteps(
        300, [&view](int) { tov::test::wheelNotch(*view.viewport(), view.viewport()->rect().center()); }, settled);

    bar.setValue(0);
    (void)longestPauseUntil(settled);
    constexpr int thumbSteps = 100;
    bar.setSliderDown(true);
    reading.thumbMs = longestPauseOverSteps(
        thumbSteps,
        [&bar](int step) { bar.setSliderPosition(int(qint64(bar.maximum()) * (step + 1) / thumbSteps)); },
        settled);
    bar.setSliderDown(false);
    (void)longestPauseUntil(settled);
    const QWidget* last = view.blockView(view.blockCount() - 1);
    reading.lastShown = bar.value() == bar.maximum() && last && !last->visibleRegion().isEmpty();

    const auto at = [&headings](double share) {
      return *std::lower_bound(headings.begin(), headings.end() - 1, qsizetype(double(headings.back()) * share));
    };
    bar.setValue(view.blockTop(at(0.5)));
    (void)longestPauseUntil(settled);
    const qsizetype heading = at(0.9);
    reading.jumpMs = longestPauseOverSteps(1, [&](int) { bar.setValue(view.blockTop(heading)); }, settled);

    bar.setValue(view.blockTop(view.blockCount() * 8 / 10));
    (void)longestPauseUntil(settled);
    reading.dragMs = longestPauseOverSteps(
        30, [&column](int step) { column.area.resize(720 - 10 * (step + 1), 600); },
        [&] { return settled() && laidOut(column.area); });

    reading.residentMiB = residentMiB() - before;
    reading.peakMiB = double(tov::bench::residentBytes("VmHWM")) / (1024.0 * 1024.0) - before;
    reading.wholeMiB = wholeApplicationMiB() - wholeBefore;
    reading.wholeShareMiB = wholeApplicationMiB(Count::share) - wholeShareBefore;
  }
  reading.drawn = count.drawn;
  reading.failed = count.failed;
  return reading;
}

// A note of ordinary Markdown with its diagrams, as the notes service writes them (one block in
// about sixty), and the same note without them, shown whole in the notes panel's way and read:
// the longest pause ("…WheelMs", "…ThumbMs", "…JumpMs", "…DragMs": Reading), and the memory
// of the window's process above what it was before the note was set, when read ("…MiB") and at
// most ("…PeakMiB"); "diagramsExtraMiB" is what the diagrams added, "…LastShown" whether the
// thumb at the bottom showed the last block. The web engine and its first page start ahead,
// as the window starts them once it shows ("engineWholeMiB", "aheadPauseMs": Ahead); the
// whole application's memory is counted both ways ("…WholeMiB", "…WholeShareMiB": Count).
// Goal: every pause within 100 ms at every length, and the diagrams at most 100 MiB above the
// note without them (a card in sight held the window 100–200 ms, and every card stayed with
// its web view: 1.3 GB for 20 MB).
void BM_MarkdownNoteReading(benchmark::State& state) {
  tov::bench::ensureApplication();
  const Ahead& ahead = startDrawingsAhead();
  state.counters["aheadPauseMs"] = ahead.pauseMs;
  state.counters["engineWholeMiB"] = ahead.wholeMiB;
  state.counters["engineWholeShareMiB"] = ahead.wholeShareMiB;
  const qsizetype characters = state.range(0);
  const QString plain = tov::test::ordinaryNote(characters, tov::test::Diagrams::none);
  const QString drawn = tov::test::ordinaryNote(characters);
  Reading plainWorst;
  Reading drawnWorst;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    keepWorst(plainWorst, read(plain));
    keepWorst(drawnWorst, read(drawn));
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
  }
  for (auto [name, worst] : {std::pair{"plain", &plainWorst}, std::pair{"diagrams", &drawnWorst}}) {
    const std::string prefix(name);
    state.counters[prefix + "WheelMs"] = worst->wheelMs;
    state.counters[prefix + "ThumbMs"] = worst->thumbMs;
    state.counters[prefix + "JumpMs"] = worst->jumpMs;
    state.counters[prefix + "DragMs"] = worst->dragMs;
    state.counters[prefix + "MiB"] = worst->residentMiB;
    state.counters[prefix + "PeakMiB"] = worst->peakMiB;
    state.counters[prefix + "LastShown"] = worst->lastShown ? 1 : 0;
  }
  state.counters["diagramsExtraMiB"] = drawnWorst.residentMiB - plainWorst.residentMiB;
  state.counters["plainWholeMiB"] = plainWorst.wholeMiB;
  state.counters["diagramsWholeMiB"] = drawnWorst.wholeMiB;
  state.counters["diagramsWholeExtraMiB"] = drawnWorst.wholeMiB - plainWorst.wholeMiB;
  state.counters["plainWholeShareMiB"] = plainWorst.wholeShareMiB;
  state.counters["diagramsWholeShareMiB"] = drawnWorst.wholeShareMiB;
  state.counters["diagramsWholeExtraShareMiB"] = drawnWorst.wholeShareMiB - plainWorst.wholeShareMiB;
  state.counters["diagramsDrawn"] = drawnWorst.drawn;
  // Figures of diagrams that never drew (the pinned script missing, say) measure nothing.
  if (drawnWorst.drawn == 0 || drawnWorst.failed > 0)
    state.SkipWithError("a diagram card did not draw");
}
BENCHMARK(BM_MarkdownNoteReading)->Apply(markdownLengths);

// ---- diagrams: many of them, a slow one, a failing one, a width change ----

// A reader going down (or up) a note a screen at a time, each step 16 ms or more after the one
// before and once what is in sight is shown, until `until` holds or the note ends: the
// window's longest pause meanwhile, in ms.
double walk(tov::MeetingMarkdownView& view, int direction, const std::function<bool()>& until = {}) {
  QScrollBar& bar = *view.verticalScrollBar();
  bool ended = false;
  QTimer hand;
  hand.setTimerType(Qt::PreciseTimer);
  hand.setInterval(16);
  QObject::connect(&hand, &QTimer::timeout, [&] {
    if (ended || !view.isComplete() || !cardsInSightShown(view))
      return;
    if ((until && until()) || (direction > 0 ? bar.value() >= bar.maximum() : bar.value() <= 0)) {
      ended = true;
      return;
    }
    bar.setValue(std::clamp(bar.value() + direction * bar.pageStep(), 0, bar.maximum()));
  });
  return tov::bench::longestPauseMs([&hand] { hand.start(); }, [&ended] { return ended; });
}

// Whether every card in sight but `except` shows its drawing.
bool cardsInSightDrawn(const tov::MeetingMarkdownView& view, const QString& except, int* count = nullptr) {
  int drawn = 0;
  for (QWidget* block : view.blockViews()) {
    const auto* card = qobject_cast<const tov::MermaidDiagramView*>(block);
    if (!card || card->visibleRegion().isEmpty() || card->drawingKey() == except)
      continue;
    if (!card->isDrawn())
      return false;
    ++drawn;
  }
  if (count)
    *count = drawn;
  return true;
}

// A diagram block of `source`.
QString diagramBlock(const QString& source) { return QStringLiteral("```mermaid\n") + source + QStringLiteral("```\n\n"); }

// A number no earlier row used in its diagrams, so that none of them is drawn yet.
int freshTopic() {
  static int next = 10'000'000;
  return next += 100'000;
}

// A note of ordinary Markdown whose first `diagrams` diagrams are all it has, numbered from `first`.
QString noteOfDiagrams(int diagrams) {
  const QString note = tov::test::ordinaryNote(qsizetype(diagrams) * 3'000);
  qsizetype at = 0;
  for (int seen = 0; seen < diagrams; ++seen) {
    at = note.indexOf(QStringLiteral("```mermaid\n"), at);
    if (at < 0)
      return note;
    at = note.indexOf(QStringLiteral("```\n"), at + 11) + 4;
  }
  return note.left(at);
}

// The drawing page up, as it is once a note with a diagram has been shown, so that a row
// measures what follows it: the engine and its page started ahead ("aheadPauseMs": Ahead),
// then the first card of the process, whose longest pause is "firstCardPauseMs" (it was the
// web engine's start, which held the window on that card).
void warmUpDrawings(benchmark::State& state) {
  state.counters["aheadPauseMs"] = startDrawingsAhead().pauseMs;
  static const double firstPauseMs = [] {
    NotesColumn column;
    column.view->setText(diagramBlock(tov::test::ordinaryDiagram(freshTopic())));
    column.area.show();
    const auto* view = column.view->content();
    return longestPauseUntil([view] {
             const auto* card = qobject_cast<const tov::MermaidDiagramView*>(view->blockView(0));
             return card && card->isDrawn();
           }) * 1000;
  }();
  state.counters["firstCardPauseMs"] = firstPauseMs;
}

// A note of 1,200 diagrams, all different, read to its end and back up, a screen at a time as
// soon as what is in sight is drawn: the window's longest pause ("longestPauseMs"), the
// memory of the whole application (the web engine's processes counted) after the first 200
// drawings ("wholeAt200MiB") and back at the top ("wholeAtEndMiB"), the growth between them
// ("growthMiB"), the drawings made ("drawings") and the pages that made them ("pages"). This
// row and the three below start with the drawing page up (warmUpDrawings).
// Goal: "growthMiB" within 100 MiB (the drawing page grew 0.21 MiB a drawing: 569 MiB after
// 2,368 drawings) and no pause over 100 ms. Fails when a card did not draw.
void BM_ManyDiagramsReading(benchmark::State& state) {
  tov::bench::ensureApplication();
  const QString text = noteOfDiagrams(int(state.range(0)));
  warmUpDrawings(state);
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    const DrawingCount count;
    const int pagesBefore = tov::MermaidDrawings::instance().pagesMade();
    NotesColumn column;
    tov::MeetingMarkdownView& view = *column.view->content();
    column.view->setText(text);
    column.area.show();
    double longest = longestPauseUntil([&view] { return view.isComplete() && cardsInSightShown(view); }) * 1000;
    longest = std::max(longest, walk(view, 1, [&count] { return count.drawn >= 200; }));
    const double at200 = wholeApplicationMiB();
    const double shareAt200 = wholeApplicationMiB(Count::share);
    longest = std::max(longest, walk(view, 1));
    longest = std::max(longest, walk(view, -1));
    const double atEnd = wholeApplicationMiB();
    state.counters["growthShareMiB"] = wholeApplicationMiB(Count::share) - shareAt200;
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    state.counters["longestPauseMs"] = longest;
    state.counters["wholeAt200MiB"] = at200;
    state.counters["wholeAtEndMiB"] = atEnd;
    state.counters["growthMiB"] = atEnd - at200;
    state.counters["drawings"] = count.drawn;
    state.counters["pages"] = tov::MermaidDrawings::instance().pagesMade() - pagesBefore;
    if (count.failed > 0 || count.drawn < state.range(0))
      state.SkipWithError("a diagram card did not draw");
  }
}
BENCHMARK(BM_ManyDiagramsReading)->Arg(1'200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);


// A mind map of `branches` branches under one root, unlike any before.
QString bigMindMap(int branches) {
  QString map = QStringLiteral("mindmap\n  root((议题 %1))\n").arg(freshTopic());
  for (int branch = 0; branch < branches; ++branch)
    map += QStringLiteral("    分支 %1\n").arg(branch);
  return map;
}

// A note of ordinary Markdown of `characters` characters that opens with a mind map of 3,000
// branches, which takes the renderer longer than its time limit, ahead of ordinary diagrams:
// the page up beforehand, the time until every other card in sight is drawn ("quickDrawnMs";
// "quickAfterSlowAskedMs" from the moment the slow card asked for its drawing: a long note
// takes a while to show its first screen at all), whether the slow one was
// still being drawn then ("slowStillDrawing"), how many were drawn ("quickDrawn"), the time
// until the slow one shows its source, as a diagram that took too long ("slowFailedMs",
// "tooSlow"), and the window's longest pause until then ("longestPauseMs").
// Goal: "quickAfterSlowAskedMs" under 2,000 while the slow one is drawn, and no pause over 100 ms (the
// quick ones waited 20 s behind it, and its source view held the window 137–443 ms).
void BM_SlowDiagramAhead(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const QString rest = tov::test::ordinaryNote(characters);
  warmUpDrawings(state);
  for (auto _ : state) {
    const QString slow = bigMindMap(3'000);
    const QString slowKey = tov::MermaidSVGCache::key(slow, tov::ColloquayTheme::isDark());
    const int topic = freshTopic();
    QString text = diagramBlock(slow);
    for (int quick = 0; quick < 4; ++quick)
      text += diagramBlock(tov::test::ordinaryDiagram(topic + quick * 4));
    text += rest;
    const DrawingCount count;
    NotesColumn column;
    tov::MeetingMarkdownView& view = *column.view->content();
    QElapsedTimer clock;
    double quickMs = -1;
    bool slowStill = false;
    int quickDrawn = 0;
    double slowMs = -1;
    double askedMs = -1;
    const double longest = tov::bench::longestPauseMs(
        [&] {
          clock.start();
          column.view->setText(text);
          column.area.show();
        },
        [&] {
          if (askedMs < 0 && tov::MermaidDrawings::instance().isWanted(slowKey))
            askedMs = double(clock.nsecsElapsed()) * 1e-6;
          if (quickMs < 0 && cardsInSightDrawn(view, slowKey, &quickDrawn) && quickDrawn > 0) {
            quickMs = double(clock.nsecsElapsed()) * 1e-6;
            slowStill = tov::MermaidDrawings::instance().isWanted(slowKey);
          }
          const auto* first = qobject_cast<const tov::MermaidDiagramView*>(view.blockView(0));
          if (slowMs < 0 && first && first->hasRenderFailed())
            slowMs = double(clock.nsecsElapsed()) * 1e-6;
          // Its source laid out and drawn, a few turns on.
          return quickMs >= 0 && slowMs >= 0 && double(clock.nsecsElapsed()) * 1e-6 > slowMs + 200;
        });
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    state.counters["quickDrawnMs"] = quickMs;
    state.counters["quickAfterSlowAskedMs"] = quickMs - askedMs;
    state.counters["slowStillDrawing"] = slowStill ? 1 : 0;
    state.counters["quickDrawn"] = quickDrawn;
    state.counters["slowFailedMs"] = slowMs;
    state.counters["tooSlow"] = tov::MermaidDrawings::instance().failure(slowKey) ==
                                        tov::MermaidDrawings::Failure::tooSlow ? 1 : 0;
    state.counters["longestPauseMs"] = longest;
    if (count.drawn < quickDrawn || count.failed != 1)
      state.SkipWithError("a diagram card did not draw");
  }
}
BENCHMARK(BM_SlowDiagramAhead)->Apply(markdownLengths);

// A note of ordinary Markdown of `characters` characters that opens with a diagram of 3,000
// lines that fails: the window's longest pause until its source is shown and the cards in
// sight are drawn ("longestPauseMs"), and the time that took ("shownMs").
// Goal: no pause over 100 ms (building its source view held the window 180 ms).
void BM_FailingLongDiagram(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const QString rest = tov::test::ordinaryNote(characters);
  warmUpDrawings(state);
  for (auto _ : state) {
    QString failing = QStringLiteral("graph TD\n");
    const int topic = freshTopic();
    for (int line = 0; line < 3'000; ++line)
      failing += QStringLiteral("  N%1_%2[第 %2 步] --> N%1_%3\n").arg(topic).arg(line).arg(line + 1);
    failing += QStringLiteral("  N%1_end -->\n").arg(topic);
    const QString text = diagramBlock(failing) + rest;
    const DrawingCount count;
    NotesColumn column;
    tov::MeetingMarkdownView& view = *column.view->content();
    QElapsedTimer clock;
    double shownMs = -1;
    const double longest = tov::bench::longestPauseMs(
        [&] {
          clock.start();
          column.view->setText(text);
          column.area.show();
        },
        [&] {
          const auto* first = qobject_cast<const tov::MermaidDiagramView*>(view.blockView(0));
          if (shownMs < 0 && first && first->hasRenderFailed() && view.isComplete() && cardsInSightShown(view))
            shownMs = double(clock.nsecsElapsed()) * 1e-6;
          return shownMs >= 0 && double(clock.nsecsElapsed()) * 1e-6 > shownMs + 200;
        });
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    state.counters["longestPauseMs"] = longest;
    state.counters["shownMs"] = shownMs;
    if (count.failed != 1)
      state.SkipWithError("a diagram card did not draw, or the failing one drew");
  }
}
BENCHMARK(BM_FailingLongDiagram)->Apply(markdownLengths);

// A note of ordinary Markdown of `characters` characters whose first 150,000 hold its
// diagrams, each drawn once (a walk down past the last), then made narrower and walked through
// card by card: how many cards changed height as they came into sight ("heightChanges") and
// by how much at most ("largestJumpPx"), and the window's longest pause from the width change
// to the last card ("longestPauseMs").
// Goal: no change at all (a card out of sight was measured as the first card measured at that
// width, and what lay below it jumped by up to 435 px) and no pause over 100 ms.
void BM_DiagramWidthWalk(benchmark::State& state) {
  tov::bench::ensureApplication();
  const qsizetype characters = state.range(0);
  const qsizetype withDiagrams = std::min<qsizetype>(characters, 150'000);
  const QString text = tov::test::ordinaryNote(withDiagrams) +
                       tov::test::ordinaryNote(characters - withDiagrams, tov::test::Diagrams::none);
  warmUpDrawings(state);
  for (auto _ : state) {
    const DrawingCount count;
    NotesColumn column;
    tov::MeetingMarkdownView& view = *column.view->content();
    QScrollBar& bar = *view.verticalScrollBar();
    column.view->setText(text);
    column.area.show();
    (void)longestPauseUntil([&view] { return view.isComplete() && cardsInSightShown(view); });
    QList<qsizetype> cards;
    const QList<tov::MarkdownBlock> blocks = tov::MarkdownBlocks::parse(text);
    for (qsizetype index = 0; index < blocks.size(); ++index)
      if (tov::markdown::isDiagram(blocks[index], false))
        cards.append(index);
    (void)walk(view, 1, [&] { return bar.value() > view.blockTop(cards.back()) + view.blockHeight(cards.back()); });
    bar.setValue(0);
    (void)longestPauseUntil([&view] { return view.isComplete() && cardsInSightShown(view); });

    QElapsedTimer clock;
    clock.start();
    int changes = 0;
    int largest = 0;
    qsizetype next = 0;
    QHash<qsizetype, int> before;
    bool narrowed = false;
    QTimer hand;
    hand.setInterval(16);
    QObject::connect(&hand, &QTimer::timeout, [&] {
      if (!view.isComplete() || !cardsInSightShown(view))
        return;
      if (!narrowed) {
        // The heights the column gives the cards out of sight, at the new width.
        for (const qsizetype index : std::as_const(cards))
          before.insert(index, view.blockHeight(index));
        narrowed = true;
        return;
      }
      if (next > 0) {
        const qsizetype shown = cards[next - 1];
        const int jump = std::abs(view.blockHeight(shown) - before.value(shown));
        changes += jump != 0;
        largest = std::max(largest, jump);
      }
      if (next < cards.size())
        bar.setValue(view.blockTop(cards[next]));
      ++next;
    });
    const double longest = tov::bench::longestPauseMs(
        [&] {
          column.area.resize(560, 600);
          hand.start();
        },
        [&] { return next > cards.size(); });
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    state.counters["heightChanges"] = changes;
    state.counters["largestJumpPx"] = largest;
    state.counters["cards"] = double(cards.size());
    state.counters["longestPauseMs"] = longest;
    if (count.failed > 0 || count.drawn == 0)
      state.SkipWithError("a diagram card did not draw");
  }
}
BENCHMARK(BM_DiagramWidthWalk)->Apply(markdownLengths);

// The window's longest pauses while the note editor works on a body, in ms.
struct EditorPauses {
  double openMs = 0;         // from the editor made until its text is in place and drawn
  double keyMs = 0;          // the worst of the keys typed in the middle of the text
  double selectAllMs = 0;    // Ctrl+A
  double copyMs = 0;         // then Ctrl+C
  double resizeMs = 0;       // the editor made narrower
  double closeMs = 0;        // the editor gone
  double openedMs = 0;       // the time until the text was in place
  double peakMiB = 0;        // above what was resident before the editor
  qsizetype copied = 0;      // characters on the clipboard after the copy
};

// Runs `steps` one per turn of the window's events, then lets the window draw: the longest
// pause meanwhile.
double longestPauseOver(const QList<std::function<void()>>& steps) {
  qsizetype next = 0;
  int quietTicks = 0;
  std::function<void()> step = [&] {
    steps[next++]();
    if (next < steps.size())
      QTimer::singleShot(0, step);
  };
  return tov::bench::longestPauseMs(step, [&] { return next == steps.size() && ++quietTicks > 3; });
}

// A key pressed and let go in `widget`, as the keyboard delivers it.
void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(&widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(&widget, &up);
}

EditorPauses editNote(tov::AppModel& model, const QString& body) {
  tov::NoteVersionRecord base{};
  base.id = QStringLiteral("VERSION");
  base.meetingID = QStringLiteral("MEETING");
  base.source = tov::NoteSource::automatic;
  base.form = tov::NoteForm::synthesis;
  base.detailLevel = tov::DetailLevel::balanced;
  base.modelName = QStringLiteral("bench");
  base.body = body;
  base.isCurrent = true;

  malloc_trim(0);
  tov::bench::resetResidentPeak();
  const qint64 before = tov::bench::residentBytes("VmRSS");
  EditorPauses pauses;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  window.resize(720, 600);
  window.show();
  QCoreApplication::processEvents();
  tov::NoteEditor* editor = nullptr;
  QElapsedTimer clock;
  const auto textInPlace = [&] {
    return editor && editor->textEdit()->document()->characterCount() == body.size() + 1 &&
           !editor->textEdit()->isReadOnly();
  };
  pauses.openMs = tov::bench::longestPauseMs(
      [&] {
        clock.start();
        editor = new tov::NoteEditor(model, base, &window);
        layout->addWidget(editor);
        editor->show();
      },
      [&] {
        if (!textInPlace())
          return false;
        if (pauses.openedMs == 0)
          pauses.openedMs = double(clock.nsecsElapsed()) * 1e-6;
        return double(clock.nsecsElapsed()) * 1e-6 > pauses.openedMs + 20;  // and drawn
      });
  QPlainTextEdit& text = *editor->textEdit();
  text.setFocus();
  QTextCursor middle(text.document());
  middle.setPosition(text.document()->characterCount() / 2);
  text.setTextCursor(middle);
  QCoreApplication::processEvents();

  QList<std::function<void()>> keys;
  for (const QChar c : QStringLiteral("note edited"))
    keys.append([&text, c] { press(text, c == u' ' ? Qt::Key_Space : Qt::Key_A + (c.unicode() - u'a'), {}, c); });
  keys.append([&text] { press(text, Qt::Key_Return, {}, QStringLiteral("\r")); });
  for (int i = 0; i < 4; ++i)
    keys.append([&text] { press(text, Qt::Key_Backspace); });
  pauses.keyMs = longestPauseOver(keys);

  pauses.selectAllMs = longestPauseOver({[&text] { press(text, Qt::Key_A, Qt::ControlModifier); }});
  pauses.copyMs = longestPauseOver({[&text] { press(text, Qt::Key_C, Qt::ControlModifier); }});
  pauses.copied = QGuiApplication::clipboard()->text().size();
  pauses.resizeMs = longestPauseOver({[&window] { window.resize(560, 600); }});
  pauses.closeMs = longestPauseOver({[&editor] { delete std::exchange(editor, nullptr); }});
  pauses.peakMiB = double(tov::bench::residentBytes("VmHWM") - before) / (1024.0 * 1024.0);
  return pauses;
}

// The note editor on a note of ordinary Markdown of `range(0)` characters, in a window: the
// window's longest pause while the editor opens ("openPauseMs"), while keys are typed in the
// middle of the text ("keyPauseMs"), at Ctrl+A ("selectAllPauseMs", which on X11 also offers
// the selection) and then Ctrl+C ("copyPauseMs"), while the
// editor is made narrower ("resizePauseMs") and while it goes ("closePauseMs"); the time until
// its text is in place ("openedMs"), the memory it took ("peakMiB") and what the copy put on
// the clipboard ("copiedChars"). The iteration's time is the opening's.
// Goal: no pause over 100 ms, for every length, on a quiet machine.
void BM_NoteEditor(benchmark::State& state) {
  tov::bench::ensureApplication();
  static tov::bench::ModelOverDatabase home;
  const QString body = tov::test::ordinaryNote(state.range(0));
  EditorPauses worst;
  for (auto _ : state) {
    const EditorPauses once = editNote(home.model(), body);
    state.SetIterationTime(once.openedMs * 1e-3);
    for (auto [total, value] : {std::pair{&worst.openMs, once.openMs}, std::pair{&worst.keyMs, once.keyMs},
                                std::pair{&worst.selectAllMs, once.selectAllMs}, std::pair{&worst.copyMs, once.copyMs},
                                std::pair{&worst.resizeMs, once.resizeMs}, std::pair{&worst.closeMs, once.closeMs},
                                std::pair{&worst.openedMs, once.openedMs}, std::pair{&worst.peakMiB, once.peakMiB}})
      *total = std::max(*total, value);
    worst.copied = once.copied;
  }
  state.counters["openPauseMs"] = worst.openMs;
  state.counters["keyPauseMs"] = worst.keyMs;
  state.counters["selectAllPauseMs"] = worst.selectAllMs;
  state.counters["copyPauseMs"] = worst.copyMs;
  state.counters["resizePauseMs"] = worst.resizeMs;
  state.counters["closePauseMs"] = worst.closeMs;
  state.counters["openedMs"] = worst.openedMs;
  state.counters["peakMiB"] = worst.peakMiB;
  state.counters["copiedChars"] = double(worst.copied);
}
BENCHMARK(BM_NoteEditor)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Arg(20'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
