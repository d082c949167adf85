#include "BenchSupport.h"

#include "TovCore/Notes/BriefingPlanner.h"
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Notes/GroundingAssessment.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/Text.h"

#include <benchmark/benchmark.h>

// Planning (source build, expansion, part plans with their hashes, topic index) and the
// grounding check of every part over a 150,000-character meeting, reported as a multiple
// of one grapheme pass over the same text (the GraphemeBench baseline). Both are measured in
// the thread's CPU time, so that other work on a busy machine does not skew the ratio.
namespace {

constexpr qsizetype transcriptChars = 150'000;

// A written part that keeps roughly the first third of its source.
QString writtenPart(const tov::BriefingPartPlan& plan) {
  QString body;
  for (const auto& segment : plan.segments)
    body += segment.text.left(segment.text.size() / 3) + u'\n';
  return body;
}

void planAndGround(benchmark::State& state, qsizetype entryChars) {
  const QString text = tov::bench::meetingText(transcriptChars);
  const auto entries = tov::bench::transcriptEntries(text, entryChars);
  tov::bench::measureAgainstGraphemePass(state, text, [&] {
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
  });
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
