// Applying a 3-hour meeting's snapshot of 3,000 segments to the transcript list's model:
// the first delivery, the same snapshot again (the store re-delivers after unrelated
// commits) and one new segment at the end.

#include "ColloquayMac/Recording/TranscriptModel.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <benchmark/benchmark.h>

namespace tov {
namespace {

constexpr int segmentCount = 3000;

MeetingSnapshot meeting(int count) {
  MeetingSnapshot snapshot;
  snapshot.meeting.id = QStringLiteral("M");
  for (int i = 0; i < count; ++i) {
    SegmentRecord segment;
    segment.id = QStringLiteral("SEGMENT-%1").arg(i, 6, 10, QLatin1Char('0'));
    segment.meetingID = snapshot.meeting.id;
    segment.track = i % 2 == 0 ? Track::mic : Track::system;
    segment.speakerLabel = i % 2 == 0 ? QStringLiteral("我") : QStringLiteral("对方");
    segment.startMs = (i / 2) * 30'000LL;
    segment.endMs = segment.startMs + 30'000;
    segment.text = QStringLiteral("第 %1 段：我们把交付计划再过一遍，确认每个模块的负责人和时间。").arg(i);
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

} // namespace
} // namespace tov
