// Applying one delivery of the store's meeting list to the sidebar's tree: 5,000 meetings in
// five projects, of which one is new on top, one changed its status and one was deleted.
// The tree must take it by id (no reset) well inside a frame (16 ms).

#include "ColloquayMac/Model/SidebarTreeModel.h"

#include <QAbstractItemModel>

#include <benchmark/benchmark.h>

namespace {

using namespace tov;

MeetingRecord meetingAt(int i, const QDateTime& base) {
  MeetingRecord m{};
  m.id = QStringLiteral("MEETING-%1").arg(i, 6, 10, QLatin1Char('0'));
  m.createdAt = base.addSecs(i * 3600);
  m.updatedAt = m.createdAt;
  m.deviceID = QStringLiteral("DEVICE");
  m.title = QStringLiteral("周会 %1").arg(i);
  m.startedAt = m.createdAt;
  m.endedAt = m.startedAt.addSecs(1800);
  m.captureMode = CaptureMode::micAndSystem;
  m.status = MeetingStatus::completed;
  m.providerConfigID = QStringLiteral("CONFIG");
  m.projectID = QStringLiteral("PROJECT-%1").arg(i % 5);
  m.source = MeetingSource::recording;
  m.titleSource = MeetingTitleSource::manual;
  return m;
}

void BM_SidebarTreeModelMeetingUpdate(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QDateTime base(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
  QList<ProjectRecord> projects;
  for (int p = 0; p < 5; ++p) {
    ProjectRecord project{};
    project.id = QStringLiteral("PROJECT-%1").arg(p);
    project.name = QStringLiteral("项目 %1").arg(p);
    projects << project;
  }
  // Newest first, as the store delivers them.
  QList<MeetingRecord> before;
  for (int i = count - 1; i >= 0; --i)
    before << meetingAt(i, base);
  QList<MeetingRecord> after = before;
  after.prepend(meetingAt(count, base));
  after[10].status = MeetingStatus::interrupted;
  after.removeAt(20);

  SidebarTreeModel model;
  model.setLibrariesShown(true);
  model.setProjects(projects);
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
  bool forward = true;
  for (auto _ : state) {
    model.setMeetings(forward ? after : before);
    forward = !forward;
  }
  state.counters["resets"] = resets;
  if (resets != 0)
    state.SkipWithError("the tree was reset");
}
BENCHMARK(BM_SidebarTreeModelMeetingUpdate)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
