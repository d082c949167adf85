#include "BenchSupport.h"

#include "TovCore/Support/Text.h"

#include <benchmark/benchmark.h>

// The baseline other text benchmarks are read against: one grapheme pass over a long
// meeting transcript.
static void BM_GraphemeCount150k(benchmark::State& state) {
  const QString text = tov::bench::meetingText(150'000);
  for (auto _ : state)
    benchmark::DoNotOptimize(tov::text::graphemeCount(text));
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_GraphemeCount150k);
