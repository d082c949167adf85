#include "BenchSupport.h"

#include "TovExport/ExportPlanner.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;

constexpr int meetingCount = 200;
constexpr int segmentsPerMeeting = 2000;

// 200 meetings of 2,000 transcript segments each, with notes, a small outline, people,
// todos and cards, many of them sharing titles so that names are numbered.
const tov::ExportBundle& bigBundle() {
  static const tov::ExportBundle bundle = [] {
    const QString words = tov::bench::meetingText(4000);
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0), QTimeZone::utc());
    tov::ExportBundle result;
    result.projectName = QStringLiteral("产品");
    result.content = {true, true, true, true};
    for (int m = 0; m < meetingCount; ++m) {
      tov::ExportMeeting meeting;
      meeting.id = QStringLiteral("M%1").arg(m, 4, 10, QLatin1Char('0'));
      meeting.title = QStringLiteral("周会 %1").arg(m % 7);
      // Three meetings a day, an hour apart: m = 5 gives day 1 and 7,200 s, so 2 January at 11:00
      // UTC.
      meeting.startedAt = start.addDays(m / 3).addSecs(3600 * (m % 3));
      meeting.endedAt = meeting.startedAt.addSecs(5400);
      meeting.createdAt = meeting.startedAt;
      meeting.noteBody = QStringLiteral("# ") + meeting.title + QStringLiteral("\n\n## 结论\n") +
                         words.left(2000);
      meeting.noteLabel = QStringLiteral("自动");
      for (int n = 0; n < 10; ++n)
        meeting.outline.append({QStringLiteral("议题 %1").arg(n), std::chrono::milliseconds(n * 60'000),
                                {QStringLiteral("要点一"), QStringLiteral("要点二")}});
      meeting.segments.reserve(segmentsPerMeeting);
      // Starts are 2.7 s apart, so the last of 2,000 falls at 5,397,300 ms, just inside the 5,400
      // s meeting. Text offsets wrap below 3,900, leaving room for 60 characters of the 4,000: s =
      // 106 gives 3,922, which wraps to 22.
      for (int s = 0; s < segmentsPerMeeting; ++s)
        meeting.segments.append({std::chrono::milliseconds(s * 2700),
                                 s % 3 == 0 ? std::nullopt : std::optional(QStringLiteral("张三")),
                                 words.mid((s * 37) % 3900, 60)});
      meeting.personIDs = {QStringLiteral("P%1").arg(m % 40)};
      meeting.hasAudio = true;
      result.meetings.append(meeting);
    }
    for (int p = 0; p < 40; ++p)
      result.people.append({QStringLiteral("P%1").arg(p), QStringLiteral("张三"), {}, {}, {}, {},
                            start.addSecs(p), {QStringLiteral("M%1").arg(p, 4, 10, QLatin1Char('0'))}});
    for (int t = 0; t < 200; ++t)
      result.todos.append({QStringLiteral("T%1").arg(t), QStringLiteral("跟进预算"), {}, {}, false,
                           {}, {}, QStringLiteral("M%1").arg(t, 4, 10, QLatin1Char('0')), {}, {},
                           start.addSecs(t)});
    for (int c = 0; c < 200; ++c)
      result.cards.append({QStringLiteral("C%1").arg(c), QStringLiteral("概念"), QStringLiteral("飞轮"),
                           words.left(200), {}, {}, {QStringLiteral("产品 思维")},
                           QStringLiteral("M%1").arg(c, 4, 10, QLatin1Char('0')), {}, {},
                           start.addSecs(c)});
    return result;
  }();
  return bundle;
}

} // namespace

// Planning and rendering a whole project of 200 meetings × 2,000 segments (goal: < 1 s).
static void BM_PlanBigProject(benchmark::State& state) {
  const tov::ExportBundle& bundle = bigBundle();
  // A fixed offset keeps the result independent of the machine's own time zone.
  const QTimeZone zone(8 * 3600);
  for (auto _ : state)
    benchmark::DoNotOptimize(tov::ExportPlanner::plan(bundle, zone));
  // Throughput is counted in segments, 400,000 per iteration.
  state.SetItemsProcessed(state.iterations() * meetingCount * segmentsPerMeeting);
}
BENCHMARK(BM_PlanBigProject)->Unit(benchmark::kMillisecond);
