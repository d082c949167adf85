#include "BenchSupport.h"

#include "TovCore/Notes/BriefingEngine.h"
#include "TovCore/Notes/BriefingSource.h"

#include <benchmark/benchmark.h>

// Preparing a notes job (rendering and hashing the whole source, resolving its language,
// planning the parts, the topic index and the mode guidance) over a 150,000-character
// meeting, reported as a multiple of one grapheme pass over the same text (the
// GraphemeBench baseline), both in the thread's CPU time.
namespace {

constexpr qsizetype transcriptChars = 150'000;

void prepare(benchmark::State& state, qsizetype entryChars, tov::OutputLanguage language,
             bool resume) {
  const QString text = tov::bench::meetingText(transcriptChars);
  const auto segments = tov::BriefingSource::build(tov::bench::transcriptEntries(text, entryChars),
                                                   {{600'000, 630'000}},
                                                   {{900'000, 12.5, QStringLiteral("来电")}});
  tov::BriefingOptions options;
  options.form = tov::NoteForm::synthesis;
  options.detail = tov::DetailLevel::balanced;
  options.outputLanguage = language;
  std::optional<tov::BriefingJobState> stored;
  if (resume) {
    stored = tov::BriefingEngine::prepare(segments, options, 1, std::nullopt, std::nullopt,
                                          QStringLiteral("JOB"))
                 ->state;
  }
  tov::bench::measureAgainstGraphemePass(state, text, [&] {
    benchmark::DoNotOptimize(tov::BriefingEngine::prepare(segments, options, 1, std::nullopt,
                                                          stored, QStringLiteral("JOB")));
  });
}

} // namespace

// A new job whose language is read off the transcript, from 300-character entries.
static void BM_Prepare150kAutomaticLanguage(benchmark::State& state) {
  prepare(state, 300, tov::OutputLanguage::automatic, false);
}
BENCHMARK(BM_Prepare150kAutomaticLanguage)->UseManualTime()->Unit(benchmark::kMillisecond);

// One entry holding the whole text, which planning must split first.
static void BM_Prepare150kOneEntry(benchmark::State& state) {
  prepare(state, transcriptChars, tov::OutputLanguage::zhHans, false);
}
BENCHMARK(BM_Prepare150kOneEntry)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resuming a stored job of the same meeting: the stored parts are matched to the plans.
static void BM_Prepare150kResume(benchmark::State& state) {
  prepare(state, 300, tov::OutputLanguage::automatic, true);
}
BENCHMARK(BM_Prepare150kResume)->UseManualTime()->Unit(benchmark::kMillisecond);
