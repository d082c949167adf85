#include "BenchSupport.h"
#include "StoredMeetingBenchSupport.h"

#include "TovCore/Knowledge/SyncPlanner.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovEngine/ReplacementService.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/PersonRecord.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

// The preview sheet of a person's rename over 200 one-hour meetings: each meeting has two
// tracks of 30-second segments (240 segments of 60 characters, about 14,400 characters of
// speech), a 3,000-character current note and an outline of eight topics. Goal: under a
// second for the whole list.

namespace {

using namespace tov;

constexpr int meetingCount = 200;
constexpr int segmentsPerMeeting = 240;
constexpr qsizetype segmentCharacters = 60;

class Meetings {
public:
  Meetings() {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    m_ids = bench::storeMeetings(*m_database, meetingCount,
                                 {.segments = segmentsPerMeeting,
                                  .segmentCharacters = segmentCharacters,
                                  .twoTracks = true,
                                  .segmentMs = 30'000,
                                  .noteCharacters = 3'000,
                                  .outlineNodes = 8,
                                  .nodeSpacingMs = 450'000},
                                 3600);
  }

  [[nodiscard]] const std::shared_ptr<AppDatabase>& database() const { return m_database; }
  [[nodiscard]] const QStringList& ids() const { return m_ids; }

private:
  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
  QStringList m_ids;
};

Meetings& meetings() {
  static Meetings instance;
  return instance;
}

} // namespace

// Renaming 张三 (whom the text mentions often) to 张珊, with one former name, one alias
// and another person protected, as the people page asks for it.
static void BM_RenamePreviewsOf200OneHourMeetings(benchmark::State& state) {
  Meetings& fixture = meetings();
  const ReplacementService service(fixture.database());
  PersonRecord renamed{};
  renamed.id = "P1";
  renamed.projectID = "project-uncategorized";
  renamed.name = "张珊";
  renamed.aliases = {"Li Si"};
  PersonRecord other = renamed;
  other.id = "P2";
  other.name = "张三丰";
  other.aliases = {};
  const SyncRequest request = ReplacementService::personRenameRequest(
      renamed, {"张三"}, {renamed, other}, fixture.ids());
  const QList<ReplacementRule> rules{request.options.front().rule, request.options.back().rule};
  qsizetype listed = 0;
  for (auto _ : state) {
    const QList<MeetingSyncPreview> previews = service.previews(request, rules);
    listed = previews.size();
    benchmark::DoNotOptimize(previews);
  }
  state.counters["meetingsListed"] = static_cast<double>(listed);
}
BENCHMARK(BM_RenamePreviewsOf200OneHourMeetings)->Unit(benchmark::kMillisecond)->UseRealTime();
