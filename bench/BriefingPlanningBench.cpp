#include "BenchSupport.h"

#include "TovCore/BriefingPlanner.h"
#include "TovCore/BriefingSource.h"
#include "TovCore/GroundingAssessment.h"
#include "TovCore/OutputLanguage.h"
#include "TovCore/Text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <time.h>

// Planning (source build, expansion, part plans with their hashes, topic index) and the
// grounding check of every part over a 150,000-character meeting, reported as a multiple
// of one grapheme pass over the same text (the GraphemeBench baseline). Both are measured in
// the thread's CPU time, so that other work on a busy machine does not skew the ratio.
namespace {

constexpr qsizetype transcriptChars = 150'000;

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double secondsSince(double start) {
  return cpuSeconds() - start;
}

// Median time of one grapheme pass over `text`.
double graphemePassSeconds(const QString& text) {
  std::vector<double> samples;
  for (int i = 0; i < 15; ++i) {
    const double start = cpuSeconds();
    benchmark::DoNotOptimize(tov::text::graphemeCount(text));
    samples.push_back(secondsSince(start));
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// The meeting text cut into 30-second transcript entries of `entryChars` characters,
// alternating between the two speakers of a two-track recording.
QList<tov::BriefingSource::TranscriptEntry> entriesOf(const QString& text, qsizetype entryChars) {
  QList<tov::BriefingSource::TranscriptEntry> entries;
  std::int64_t startMs = 0;
  for (qsizetype at = 0; at < text.size(); at += entryChars) {
    entries.append({startMs, startMs + 30'000,
                    entries.size() % 2 == 0 ? QStringLiteral("我") : QStringLiteral("对方"),
                    text.mid(at, entryChars)});
    startMs += 30'000;
  }
  return entries;
}

// A written part that keeps roughly the first third of its source.
QString writtenPart(const tov::BriefingPartPlan& plan) {
  QString body;
  for (const auto& segment : plan.segments)
    body += segment.text.left(segment.text.size() / 3) + u'\n';
  return body;
}

void planAndGround(benchmark::State& state, qsizetype entryChars) {
  const QString text = tov::bench::meetingText(transcriptChars);
  const auto entries = entriesOf(text, entryChars);
  const double baseline = graphemePassSeconds(text);

  double total = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    const auto segments = tov::BriefingSource::build(entries, {{600'000, 630'000}},
                                                     {{900'000, 12.5, QStringLiteral("来电")}});
    const QString hash = tov::BriefingSource::sourceHash(segments);
    const auto plans = tov::BriefingPlanner::plan(segments, 14'000);
    const QString topics =
        tov::BriefingPlanner::programmaticTopicMap(plans, tov::ResolvedOutputLanguage::zhHans);
    std::int64_t matched = 0;
    for (const auto& plan : plans)
      matched += tov::GroundingAssessment::assess(plan.segments, writtenPart(plan)).matchedAnchors;
    benchmark::DoNotOptimize(hash);
    benchmark::DoNotOptimize(topics);
    benchmark::DoNotOptimize(matched);
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["graphemePassRatio"] =
      total / static_cast<double>(state.iterations()) / baseline;
  state.counters["graphemePassMs"] = baseline * 1000;
}

} // namespace

// A meeting of many short transcript entries.
static void BM_PlanAndGround150kEntries(benchmark::State& state) {
  planAndGround(state, 300);
}
BENCHMARK(BM_PlanAndGround150kEntries)->UseManualTime()->Unit(benchmark::kMillisecond);

// One entry holding the whole text, which planning must split at boundaries first.
static void BM_PlanAndGround150kOneEntry(benchmark::State& state) {
  planAndGround(state, transcriptChars);
}
BENCHMARK(BM_PlanAndGround150kOneEntry)->UseManualTime()->Unit(benchmark::kMillisecond);
