// Applying one delivery of the store's meeting list to the sidebar's tree: 5,000 meetings in
// five projects, of which one is new on top, one changed its status and one was deleted.
// The tree must take it by id (no reset) well inside a frame (16 ms).

#include "ColloquayMac/Model/SidebarTreeModel.h"
#include "SidebarBenchSupport.h"

#include <QAbstractItemModel>

#include <benchmark/benchmark.h>

namespace {

using namespace tov;

void BM_SidebarTreeModelMeetingUpdate(benchmark::State& state) {
  const bench::SidebarDeliveries deliveries =
      bench::sidebarDeliveries(static_cast<int>(state.range(0)));
  const QList<MeetingRecord>& before = deliveries.before;
  const QList<MeetingRecord>& after = deliveries.after;

  SidebarTreeModel model;
  model.setLibrariesShown(true);
  model.setProjects(deliveries.projects);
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
