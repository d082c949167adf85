#include "BenchSupport.h"

#include "TovCore/LLM/LLMCallDriver.h"

#include <benchmark/benchmark.h>

// The seam search at its worst: a long accumulated reply and a piece that shares no
// overlap, so every length from 400 down to 16 is compared.
static void BM_StitchWithoutOverlap(benchmark::State& state) {
  const QString accumulated = tov::bench::meetingText(30'000);
  const QString piece = QStringLiteral("续写：") + tov::bench::meetingText(4'000);
  for (auto _ : state)
    benchmark::DoNotOptimize(tov::LLMCallDriver::stitch(accumulated, piece));
}
BENCHMARK(BM_StitchWithoutOverlap);

// The common case: the model repeats the last sentences before going on.
static void BM_StitchWithOverlap(benchmark::State& state) {
  const QString accumulated = tov::bench::meetingText(30'000);
  const QString piece = accumulated.right(120) + tov::bench::meetingText(4'000);
  for (auto _ : state)
    benchmark::DoNotOptimize(tov::LLMCallDriver::stitch(accumulated, piece));
}
BENCHMARK(BM_StitchWithOverlap);
