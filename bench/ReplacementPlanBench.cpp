/*
 * Times planning a text correction in memory against a plain search over the same texts, with no
 * store or disk involved. Both benchmarks take the data set from one shared function, which builds
 * it on the first call, before the timed loop starts. Each pass walks the whole set, and the bytes
 * per second of both rest on the same character count, so the two throughputs can be compared
 * directly.
 */
#include "BenchSupport.h"

#include "TovCore/Knowledge/SyncPlanner.h"
#include "TovCore/Knowledge/TextReplacer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int meetingCount = 200;
constexpr int segmentsPerMeeting = 500;
// Counted in UTF-16 units, as QString does: 200 × 500 × 120 gives 12 million units of segment text
// per pass, about 24 MB.
constexpr qsizetype segmentCharacters = 120;

// 200 meetings of 500 segments each, cut from one long mixed text at shifting offsets,
// with a short note and a five-node outline.
const std::vector<tov::SyncTexts>& meetings() {
  static const std::vector<tov::SyncTexts> all = [] {
    const QString source = tov::bench::meetingText(segmentCharacters * 4000);
    std::vector<tov::SyncTexts> result;
    result.reserve(meetingCount);
    for (int m = 0; m < meetingCount; ++m) {
      tov::SyncTexts texts;
      texts.meetingID = QStringLiteral("M%1").arg(m);
      texts.noteBody = source.mid(m * 37, 2000);
      for (int s = 0; s < segmentsPerMeeting; ++s) {
        // Meeting 1, segment 2 starts at (7 + 2) * 120 + 1 = 1081. The remainder stays below size
        // - 120, so a full segment still fits even when the start moves on by one below.
        qsizetype at = ((m * 7 + s) * segmentCharacters + m) % (source.size() - segmentCharacters);
        // A start on the second half of a surrogate pair would cut that character in two.
        if (source[at].isLowSurrogate())
          ++at;
        texts.segments.append({QStringLiteral("S%1").arg(s), source.mid(at, segmentCharacters)});
      }
      for (int n = 0; n < 5; ++n)
        texts.outline.append({QStringLiteral("N%1").arg(n), source.mid(n * 50, 20), n * 60000,
                              {source.mid(n * 90, 40), source.mid(n * 130, 40)}});
      result.push_back(std::move(texts));
    }
    return result;
  }();
  return all;
}

// Ten rules, half of whose variants occur in the text.
const QList<tov::ReplacementRule>& rules() {
  static const QList<tov::ReplacementRule> all = {
      {QStringLiteral("预算评审"), QStringLiteral("预算审查")},
      {QStringLiteral("张三"), QStringLiteral("张叁")},
      {QStringLiteral("rollout plan"), QStringLiteral("launch plan")},
      {QStringLiteral("Li Si"), QStringLiteral("Lisa")},
      {QStringLiteral("数据迁移"), QStringLiteral("数据搬迁")},
      {QStringLiteral("季度预算"), QStringLiteral("季度经费")},
      {QStringLiteral("deep seek"), QStringLiteral("DeepSeek")},
      {QStringLiteral("王五"), QStringLiteral("王伍")},
      {QStringLiteral("GPT 4"), QStringLiteral("GPT-4")},
      {QStringLiteral("机器学系"), QStringLiteral("机器学习")},
  };
  return all;
}

qsizetype characterCount() {
  qsizetype units = 0;
  for (const auto& texts : meetings()) {
    // The builder sets a note body for every meeting, so the dereference needs no check.
    units += texts.noteBody->size();
    for (const auto& segment : texts.segments)
      units += segment.text.size();
    for (const auto& node : texts.outline)
      units += node.title.size() + node.children.join(QString()).size();
  }
  return units;
}

} // namespace

// Plans a ten-rule correction over 200 meetings of 500 segments, the rules compiled once.
// Read against BM_PlainSubstringPass: one case-insensitive search for a single term over
// the same texts.
static void BM_PlanCorrectionAcross200Meetings(benchmark::State& state) {
  const auto& all = meetings();
  std::int64_t hits = 0;
  for (auto _ : state) {
    // Built inside the loop, so each iteration's time includes compiling the rules. The extra term
    // contains two of the rules' variants, 季度预算 and 预算评审, which overlap in it.
    const tov::TextReplacer::RuleSet ruleSet(rules(), {QStringLiteral("季度预算评审")});
    // Reset per iteration, so the counter reports the hits of one pass, not their sum.
    hits = 0;
    for (const auto& texts : all)
      hits += tov::SyncPlanner::plan(texts, ruleSet).totalHits();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = static_cast<double>(hits);
  // Two bytes per UTF-16 unit.
  state.SetBytesProcessed(state.iterations() * characterCount() * 2);
}
BENCHMARK(BM_PlanCorrectionAcross200Meetings)->Unit(benchmark::kMillisecond);

// Searches the same fields that characterCount adds up: note, segments, node titles and children.
static void BM_PlainSubstringPass(benchmark::State& state) {
  const auto& all = meetings();
  const QString term = QStringLiteral("rollout plan");
  for (auto _ : state) {
    std::int64_t found = 0;
    const auto count = [&](const QString& text) {
      found += text.count(term, Qt::CaseInsensitive);
    };
    for (const auto& texts : all) {
      count(*texts.noteBody);
      for (const auto& segment : texts.segments)
        count(segment.text);
      for (const auto& node : texts.outline) {
        count(node.title);
        for (const QString& point : node.children)
          count(point);
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * characterCount() * 2);
}
BENCHMARK(BM_PlainSubstringPass)->Unit(benchmark::kMillisecond);
