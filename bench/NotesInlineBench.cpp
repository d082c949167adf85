#include "BenchSupport.h"

#include "ColloquayMac/Notes/MeetingMarkdownView.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <iterator>

namespace {

// A paragraph of 40,000 characters made of `unit` repeated.
QString paragraph(const char* unit) {
  QString text;
  while (text.size() < 40'000)
    text += QString::fromLatin1(unit);
  text.truncate(40'000);
  return text;
}

// Repeated units that open markup which never closes: each opener used to search the rest
// of the paragraph for its closer.
constexpr const char* adversarialUnits[] = {"*a ", "[a](", "_a ", "**a ", "~~a "};

// The notes view renders each paragraph's inline markup on the UI thread. Goal: every
// adversarial paragraph within 3 times a paragraph of plain words of the same length
// ("plainRatio"), both timed in the same iteration so that a passing load weighs on both.
void BM_InlineParagraph(benchmark::State& state) {
  const QString plain = paragraph("plain words ");
  const QString adversarial = paragraph(adversarialUnits[state.range(0)]);
  state.SetLabel(adversarialUnits[state.range(0)]);
  tov::bench::measureBesideBaseline(
      state, {.baselineMs = "plainMs", .workMs = "markupMs", .ratio = "plainRatio"},
      [&] { benchmark::DoNotOptimize(tov::MeetingMarkdownView::inlineText(plain)); },
      [&] { benchmark::DoNotOptimize(tov::MeetingMarkdownView::inlineText(adversarial)); });
}
BENCHMARK(BM_InlineParagraph)
    ->DenseRange(0, std::size(adversarialUnits) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
