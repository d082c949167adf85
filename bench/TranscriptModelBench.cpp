// Applying a 3-hour meeting's snapshot of 3,000 segments to the transcript list's model:
// the first delivery, the same snapshot again (the store re-delivers after unrelated
// commits) and one new segment at the end. Then showing a transcript that a speech service
// made huge in the list: very many segments, or one segment of millions of characters, and
// opening that segment's read-only text with a double click. And the window's longest pause
// while a long transcript opens, or changes in every row.

#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Recording/TranscriptRows.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include <malloc.h>

namespace tov {
namespace {

constexpr int segmentCount = 3000;

// `count` segments of two speakers taking turns, 30 seconds each, the text of segment i
// `text(i)`.
MeetingSnapshot meeting(int count, const std::function<QString(int)>& text = [](int i) {
  return QStringLiteral("第 %1 段：我们把交付计划再过一遍，确认每个模块的负责人和时间。").arg(i);
}) {
  MeetingSnapshot snapshot;
  snapshot.meeting.id = QStringLiteral("M");
  for (int i = 0; i < count; ++i) {
    SegmentRecord segment;
    segment.id = QStringLiteral("SEGMENT-%1").arg(i, 7, 10, QLatin1Char('0'));
    segment.meetingID = snapshot.meeting.id;
    segment.track = i % 2 == 0 ? Track::mic : Track::system;
    segment.speakerLabel = i % 2 == 0 ? QStringLiteral("我") : QStringLiteral("对方");
    segment.startMs = (i / 2) * 30'000LL;
    segment.endMs = segment.startMs + 30'000;
    segment.text = text(i);
    segment.rawText = segment.text;
    snapshot.segments.append(segment);
  }
  return snapshot;
}

void firstDelivery(benchmark::State& state) {
  const MeetingSnapshot snapshot = meeting(segmentCount);
  for (auto _ : state) {
    TranscriptModel model;
    model.apply(snapshot);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(firstDelivery)->Unit(benchmark::kMillisecond);

void sameSnapshotAgain(benchmark::State& state) {
  const MeetingSnapshot snapshot = meeting(segmentCount);
  TranscriptModel model;
  model.apply(snapshot);
  for (auto _ : state) {
    model.apply(snapshot);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(sameSnapshotAgain)->Unit(benchmark::kMillisecond);

void oneNewSegment(benchmark::State& state) {
  const MeetingSnapshot before = meeting(segmentCount - 1);
  const MeetingSnapshot after = meeting(segmentCount);
  TranscriptModel model;
  for (auto _ : state) {
    state.PauseTiming();
    model.apply(before);
    state.ResumeTiming();
    model.apply(after);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(oneNewSegment)->Unit(benchmark::kMillisecond);

// arg 0: 200,000 short segments; 1: one segment of 2M characters without a space; 2: one of
// 2M characters of words. Counters: the time to the first screen (of which applyMs goes to
// the model taking the snapshot), to paint it once more, the width the list asks of the
// window, then, while the window takes its events, until every row has its place (wholeMs)
// and until one more segment is delivered and in sight at the bottom (newestMs).
void BM_HugeTranscript(benchmark::State& state) {
  bench::ensureApplication();
  const MeetingSnapshot snapshot =
      state.range(0) == 0 ? meeting(200'000)
      : state.range(0) == 1 ? meeting(1, [](int) { return QString(2'000'000, u'='); })
                            : meeting(1, [](int) {
                                return bench::repeated(QStringLiteral("plain words "), 2'000'000);
                              });
  MeetingSnapshot longer = snapshot;
  SegmentRecord newest = longer.segments.last();
  newest.id = QStringLiteral("SEGMENT-NEWEST");
  newest.startMs += 30'000;
  newest.endMs += 30'000;
  newest.text = QStringLiteral("最新的一段。");
  newest.rawText = newest.text;
  longer.segments.append(newest);
  double firstMs = 0;
  double applyMs = 0;
  double repaintMs = 0;
  double wholeMs = 0;
  double newestMs = 0;
  int minimumWidth = 0;
  for (auto _ : state) {
    TranscriptList list(QStringLiteral("没有转写"));
    list.resize(720, 600);
    QElapsedTimer clock;
    clock.start();
    list.setSnapshot(snapshot);
    applyMs = double(clock.nsecsElapsed()) * 1e-6;
    list.show();
    benchmark::DoNotOptimize(list.grab());
    firstMs = double(clock.nsecsElapsed()) * 1e-6;
    clock.restart();
    benchmark::DoNotOptimize(list.grab());
    repaintMs = double(clock.nsecsElapsed()) * 1e-6;
    state.SetIterationTime(firstMs * 1e-3);
    minimumWidth = list.minimumSizeHint().width();

    clock.restart();
    const QModelIndex last = list.model().index(list.model().rowCount() - 1);
    while (!list.listView()->visualRect(last).isValid())
      QCoreApplication::processEvents();
    wholeMs = double(clock.nsecsElapsed()) * 1e-6;
    clock.restart();
    list.setSnapshot(longer);
    while (list.lastVisibleID() != newest.id)
      QCoreApplication::processEvents();
    newestMs = double(clock.nsecsElapsed()) * 1e-6;
  }
  state.counters["firstMs"] = firstMs;
  state.counters["applyMs"] = applyMs;
  state.counters["repaintMs"] = repaintMs;
  state.counters["minimumWidth"] = minimumWidth;
  state.counters["wholeMs"] = wholeMs;
  state.counters["newestMs"] = newestMs;
}
BENCHMARK(BM_HugeTranscript)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The read-only text a double click opens over a row of 2M characters, arg 0 one run without
// a space, 1 words. From the double click on, the window's events running, until the text is
// drawn and then copied whole: the window's longest pause (longestTurnMs, the double click's
// own turn included), the time to the text drawn (openMs), and the resident memory at the
// peak above what was resident with the row shown (peakMiB). The aim: under 100 ms a turn on a
// quiet machine.
void BM_TranscriptEditor(benchmark::State& state) {
  bench::ensureApplication();
  const MeetingSnapshot snapshot = meeting(1, [&](int) {
    return state.range(0) == 0 ? QString(2'000'000, u'=')
                               : bench::repeated(QStringLiteral("plain words "), 2'000'000);
  });
  double longestTurnMs = 0;
  double openMs = 0;
  double peakMiB = 0;
  qsizetype copied = 0;
  for (auto _ : state) {
    TranscriptList list(QStringLiteral("没有转写"));
    list.resize(720, 600);
    list.setSnapshot(snapshot);
    list.show();
    const QModelIndex row = list.model().index(0);
    while (!list.listView()->visualRect(row).isValid())
      QCoreApplication::processEvents();
    benchmark::DoNotOptimize(list.grab());
    malloc_trim(0);
    bench::resetResidentPeak();
    const qint64 before = bench::residentBytes("VmRSS");

    QElapsedTimer clock;
    clock.start();
    const auto turn = [&](const std::function<void()>& work) {
      QElapsedTimer one;
      one.start();
      work();
      longestTurnMs = std::max(longestTurnMs, double(one.nsecsElapsed()) * 1e-6);
    };
    // What a double click on the row does.
    turn([&] { list.listView()->edit(row); });
    QTextEdit* text = nullptr;
    while (!text || !text->isVisible()) {
      turn([] { QCoreApplication::processEvents(); });
      text = list.findChild<QTextEdit*>(QStringLiteral("segmentText"));
    }
    turn([&] { benchmark::DoNotOptimize(list.grab()); });
    openMs = double(clock.nsecsElapsed()) * 1e-6;
    turn([&] { text->copy(); });
    copied = QGuiApplication::clipboard()->text().size();
    state.SetIterationTime(openMs * 1e-3);
    peakMiB = double(bench::residentBytes("VmHWM") - before) / (1024.0 * 1024.0);
  }
  state.counters["longestTurnMs"] = longestTurnMs;
  state.counters["openMs"] = openMs;
  state.counters["peakMiB"] = peakMiB;
  state.counters["copiedChars"] = double(copied);
}
BENCHMARK(BM_TranscriptEditor)->DenseRange(0, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

bool laidOut(const TranscriptList& list) {
  return static_cast<const TranscriptRows&>(*list.listView()).isLaidOut();
}

// A list shown in a window, and then either `range(0)` segments delivered to it while it is
// empty (`range(1)` 0: opening a long transcript), or, once those are shown and laid out, a
// name replaced in every segment, as a rename across the meeting delivers it (1), or the
// speaker of every segment set (2), in segments of 30 s of speech each (about 180 characters,
// the text the same before and after). Each snapshot is read anew, as the store delivers it:
// its texts are its own, not shared with the rows shown. From the delivery until every row has
// its place and height: the window's longest pause (longestPauseMs), the time until the first
// row has its place (firstRowsMs) and the whole time (wholeMs). Goal: no pause over 100 ms on
// a quiet machine, up to 200,000 segments.
void BM_TranscriptPauses(benchmark::State& state) {
  bench::ensureApplication();
  const auto count = int(state.range(0));
  const bool opens = state.range(1) == 0;
  const auto read = [&state, count] {
    if (state.range(1) != 2)
      return meeting(count);
    return meeting(count, [](int i) {
      return QStringLiteral("第 %1 段：").arg(i) +
             QStringLiteral("我们把交付计划再过一遍，确认每个模块的负责人和时间，然后把测试排期和上线窗口也对一下。")
                 .repeated(4);
    });
  };
  const MeetingSnapshot shown = read();
  MeetingSnapshot changed = read();
  for (SegmentRecord& segment : changed.segments) {
    if (state.range(1) == 1)
      segment.text.replace(QStringLiteral("我们"), QStringLiteral("我们市场部、研发部和测试部的几位负责同事"));
    else
      segment.speakerLabel = segment.track == Track::mic ? QStringLiteral("张伟") : QStringLiteral("李娜");
  }
  const MeetingSnapshot& delivered = opens ? shown : changed;
  const TranscriptRow lastRow = TranscriptModel::rowsOf(delivered).last();
  struct {
    double longestPauseMs = 0;
    double firstRowsMs = 0;
    double wholeMs = 0;
  } last;
  for (auto _ : state) {
    TranscriptList list(QStringLiteral("没有转写"));
    list.resize(720, 600);
    list.show();
    if (!opens) {
      list.setSnapshot(shown);
      while (!laidOut(list))
        QCoreApplication::processEvents();
    }
    QElapsedTimer clock;
    last.firstRowsMs = 0;
    last.longestPauseMs = bench::longestPauseMs(
        [&] {
          clock.start();
          list.setSnapshot(delivered);
        },
        [&] {
          const TranscriptModel& rows = list.model();
          if (rows.rowCount() != count || !(rows.row(count - 1) == lastRow))
            return false;
          if (last.firstRowsMs == 0 && list.listView()->visualRect(rows.index(0)).isValid())
            last.firstRowsMs = double(clock.nsecsElapsed()) * 1e-6;
          return laidOut(list);
        });
    last.wholeMs = double(clock.nsecsElapsed()) * 1e-6;
    state.SetIterationTime(last.wholeMs * 1e-3);
  }
  state.counters["longestPauseMs"] = last.longestPauseMs;
  state.counters["firstRowsMs"] = last.firstRowsMs;
  state.counters["wholeMs"] = last.wholeMs;
}
BENCHMARK(BM_TranscriptPauses)
    ->ArgNames({"segments", "change"})
    ->Args({200'000, 0})
    ->Args({25'000, 1})
    ->Args({50'000, 1})
    ->Args({100'000, 1})
    ->Args({200'000, 1})
    ->Args({50'000, 2})
    ->Args({200'000, 2})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A list shown in a window with `range(0)` segments laid out, and then each segment's start
// corrected so that every row takes a new place, the meeting's times the other way round
// (`range(1)` 0), or only the first segment's start corrected to after the last (1), or that
// of 100 segments spread over the meeting, each to after the last (2). From the
// delivery until every row has its place and height: the window's longest pause
// (longestPauseMs) and the whole time (wholeMs). Goal: no pause over 100 ms on a quiet machine,
// up to 200,000 segments (reversing 20,000 rows once held the window for 31 s).
void BM_TranscriptInANewOrder(benchmark::State& state) {
  bench::ensureApplication();
  const auto count = int(state.range(0));
  const MeetingSnapshot shown = meeting(count);
  MeetingSnapshot corrected = meeting(count);
  for (qsizetype i = 0; i < corrected.segments.size(); ++i) {
    SegmentRecord& segment = corrected.segments[i];
    if (state.range(1) == 0)
      segment.startMs = (count - i) * 30'000LL;
    else if (state.range(1) == 1 ? i == 0 : i % (count / 100) == 0)
      segment.startMs = count * 30'000LL + i;
    segment.endMs = segment.startMs + 30'000;
  }
  const QString firstID = TranscriptModel::rowsOf(corrected).first().entry.id;
  double longestPauseMs = 0;
  double wholeMs = 0;
  for (auto _ : state) {
    TranscriptList list(QStringLiteral("没有转写"));
    list.resize(720, 600);
    list.show();
    list.setSnapshot(shown);
    while (!laidOut(list))
      QCoreApplication::processEvents();
    QElapsedTimer clock;
    longestPauseMs = bench::longestPauseMs(
        [&] {
          clock.start();
          list.setSnapshot(corrected);
        },
        [&] { return list.model().row(0).entry.id == firstID && laidOut(list); });
    wholeMs = double(clock.nsecsElapsed()) * 1e-6;
    state.SetIterationTime(wholeMs * 1e-3);
  }
  state.counters["longestPauseMs"] = longestPauseMs;
  state.counters["wholeMs"] = wholeMs;
}
BENCHMARK(BM_TranscriptInANewOrder)
    ->ArgNames({"segments", "change"})
    ->Args({5'000, 0})
    ->Args({20'000, 0})
    ->Args({20'000, 1})
    ->Args({200'000, 0})
    ->Args({200'000, 1})
    ->Args({200'000, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tov
