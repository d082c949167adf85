#include "BenchSupport.h"

#include "TovCore/Knowledge/SedimentResponseParser.h"

#include <benchmark/benchmark.h>

// A reply of the usual shape: some prose, then the object with long texts (read against
// BM_GraphemeCount150k for the cost of one grapheme pass).
static void BM_ParseReply(benchmark::State& state) {
  const QString filler = tov::bench::meetingText(state.range(0)).replace(u'"', u'\'');
  const QString reply = QStringLiteral("以下是结果：\n```json\n{\"todos\":[{\"task\":\"") + filler +
                        QStringLiteral("\"}],\"hotwords\":{\"terms\":[\"RAG\"]}}\n```");
  for (auto _ : state)
    benchmark::DoNotOptimize(tov::SedimentResponseParser::parse(reply));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseReply)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

// Replies that would make a brace-by-brace scan quadratic: unclosed braces, and braces
// inside an unterminated string. Both should stay linear.
static void BM_ParseUnclosedBraces(benchmark::State& state) {
  const QString reply = QString(state.range(0), u'{');
  for (auto _ : state)
    benchmark::DoNotOptimize(tov::SedimentResponseParser::parse(reply));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseUnclosedBraces)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

static void BM_ParseBracesInOpenString(benchmark::State& state) {
  const QString reply = QStringLiteral("{\"todos\":\"") + QString(state.range(0), u'}');
  for (auto _ : state)
    benchmark::DoNotOptimize(tov::SedimentResponseParser::parse(reply));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseBracesInOpenString)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();
