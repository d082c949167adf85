#include "BenchSupport.h"

#include "TovCore/Meeting/SearchSnippet.h"
#include "TovCore/Support/Text.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr qsizetype bodyCharacters = 100'000;
constexpr int hits = 100;

const QString& body() {
  static const QString text = tov::bench::meetingText(bodyCharacters);
  return text;
}

// One body per hit, each with the searched word at another depth, from the start to the end.
const std::vector<QString>& bodiesWithHits() {
  static const std::vector<QString> bodies = [] {
    std::vector<QString> result;
    for (int i = 0; i < hits; ++i) {
      QString text = body();
      qsizetype at = bodyCharacters * i / hits;
      if (text[at].isLowSurrogate())
        ++at;
      result.push_back(text.insert(at, QStringLiteral("关键决定")));
    }
    return result;
  }();
  return bodies;
}

} // namespace

// Snippets of 100 search hits, read against BM_GraphemePass100k: cutting them must not
// cost a grapheme pass over each body.
static void BM_SearchSnippet100Hits(benchmark::State& state) {
  const auto& bodies = bodiesWithHits();
  for (auto _ : state) {
    for (const QString& text : bodies)
      benchmark::DoNotOptimize(tov::SearchSnippet::make(text, QStringLiteral("关键决定"), 20));
  }
  state.SetItemsProcessed(state.iterations() * hits);
}
BENCHMARK(BM_SearchSnippet100Hits)->Unit(benchmark::kMillisecond);

// The worst case: the query is in none of the 100 bodies, so each is searched to the end.
static void BM_SearchSnippet100Misses(benchmark::State& state) {
  const QString& text = body();
  for (auto _ : state) {
    for (int i = 0; i < hits; ++i)
      benchmark::DoNotOptimize(tov::SearchSnippet::make(text, QStringLiteral("不存在的词"), 20));
  }
  state.SetItemsProcessed(state.iterations() * hits);
}
BENCHMARK(BM_SearchSnippet100Misses)->Unit(benchmark::kMillisecond);

static void BM_GraphemePass100k(benchmark::State& state) {
  const QString& text = body();
  for (auto _ : state)
    benchmark::DoNotOptimize(tov::text::graphemeCount(text));
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_GraphemePass100k)->Unit(benchmark::kMillisecond);
