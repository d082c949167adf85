#include "BenchSupport.h"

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

QDateTime at(int seconds) {
  return QDateTime(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC).addSecs(seconds);
}

class Meetings {
public:
  Meetings() {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    const QString source = bench::meetingText(segmentCharacters * 5'000);
    for (int m = 0; m < meetingCount; ++m) {
      const QString id = QStringLiteral("M%1").arg(m, 3, 10, QLatin1Char('0'));
      m_ids.append(id);
      m_database->write([&](Transaction& tx) {
        const QString time = storedDateText(at(m * 3600));
        tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
                   "captureMode, status, providerConfigID) VALUES (?, ?, ?, 'BENCH', '周会', ?, "
                   "'micAndSystem', 'completed', 'CFG')",
                   id, time, time, time);
        tx.execute("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
                   "relativePath, sampleRate, channelCount) VALUES (?, ?, ?, 'BENCH', ?, 'mic', "
                   "'mic.caf', 48000.0, 1)",
                   id + "-R", time, time, id);
        tx.execute("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, "
                   "recordingID, track, \"index\", startMs, endMs, relativePath, status) VALUES "
                   "(?, ?, ?, 'BENCH', ?, ?, 'mic', 0, 0, 30000, 'c.wav', 'done')",
                   id + "-C", time, time, id, id + "-R");
        Statement segment = tx.prepare(
            "INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, track, "
            "startMs, endMs, text, rawText) VALUES (?, ?, ?, 'BENCH', ?, ?, ?, ?, ?, ?, ?)");
        for (int s = 0; s < segmentsPerMeeting; ++s) {
          qsizetype from =
              ((m * 7 + s) * segmentCharacters + m) % (source.size() - segmentCharacters);
          if (source[from].isLowSurrogate())
            ++from;
          const QString text = source.mid(from, segmentCharacters);
          const qint64 startMs = qint64(s / 2) * 30000;
          segment.bindAll(QStringLiteral("%1-S%2").arg(id).arg(s), time, time, id, id + "-C",
                          s % 2 == 0 ? QStringLiteral("mic") : QStringLiteral("system"), startMs,
                          startMs + 30000, text, text);
          segment.run();
          segment.reset();
        }
      });
      m_database->saveNoteVersion({.meetingID = id,
                                   .source = NoteSource::automatic,
                                   .jobID = std::nullopt,
                                   .basedOnVersionID = std::nullopt,
                                   .form = NoteForm::synthesis,
                                   .detailLevel = DetailLevel::balanced,
                                   .modelName = "model",
                                   .body = source.mid(m * 37, 3'000),
                                   .promptTemplateName = std::nullopt},
                                  at(m));
      OutlineState outline = OutlineState::empty();
      for (int n = 0; n < 8; ++n)
        outline.nodes.append({QStringLiteral("N%1").arg(n),
                              source.mid(m + n * 50, 20),
                              n * 450000,
                              {source.mid(n * 90, 40), source.mid(n * 130, 40)}});
      m_database->saveOutline(id, outline, OutlineStatus::complete, "", std::nullopt, "model",
                              at(m));
    }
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
