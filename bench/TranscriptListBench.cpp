// Showing a transcript that a speech service made huge: very many segments, or one segment
// of millions of characters, with or without spaces.

#include "ViewBenchSupport.h"

#include "ColloquayMac/Recording/TranscriptList.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace tov {
namespace {

MeetingSnapshot transcript(int count, const QString& text) {
  MeetingSnapshot snapshot;
  snapshot.meeting.id = QStringLiteral("M");
  for (int i = 0; i < count; ++i) {
    SegmentRecord segment;
    segment.id = QStringLiteral("SEGMENT-%1").arg(i, 7, 10, QLatin1Char('0'));
    segment.meetingID = snapshot.meeting.id;
    segment.track = Track::mic;
    segment.speakerLabel = QStringLiteral("我");
    segment.startMs = i * 1'000LL;
    segment.endMs = segment.startMs + 1'000;
    segment.text = text;
    segment.rawText = text;
    snapshot.segments.append(segment);
  }
  return snapshot;
}

QString repeated(const QString& unit, qsizetype characters) {
  QString text;
  while (text.size() < characters)
    text += unit;
  text.truncate(characters);
  return text;
}

// arg 0: 200,000 short segments; 1: one segment of 2M characters without a space; 2: one of
// 2M characters of words. Counters: the time to the first screen, to paint it once more, and
// the width the list asks of the window.
void BM_HugeTranscript(benchmark::State& state) {
  bench::ensureApplication();
  const MeetingSnapshot snapshot =
      state.range(0) == 0 ? transcript(200'000, QStringLiteral("我们把交付计划再过一遍。"))
      : state.range(0) == 1 ? transcript(1, QString(2'000'000, u'='))
                            : transcript(1, repeated(QStringLiteral("plain words "), 2'000'000));
  double firstMs = 0;
  double repaintMs = 0;
  int minimumWidth = 0;
  for (auto _ : state) {
    TranscriptList list(QStringLiteral("没有转写"));
    list.resize(720, 600);
    QElapsedTimer clock;
    clock.start();
    list.setSnapshot(snapshot);
    list.show();
    benchmark::DoNotOptimize(list.grab());
    firstMs = double(clock.nsecsElapsed()) * 1e-6;
    clock.restart();
    benchmark::DoNotOptimize(list.grab());
    repaintMs = double(clock.nsecsElapsed()) * 1e-6;
    state.SetIterationTime(firstMs * 1e-3);
    minimumWidth = list.minimumSizeHint().width();
  }
  state.counters["firstMs"] = firstMs;
  state.counters["repaintMs"] = repaintMs;
  state.counters["minimumWidth"] = minimumWidth;
}
BENCHMARK(BM_HugeTranscript)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tov
