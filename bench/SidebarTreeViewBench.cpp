// The sidebar's tree with its list on screen (offscreen platform): one delivery of 5,000
// meetings (one new on top, one changed, one deleted) applied, and the list laid out and
// painted again, as the user would see it after a store commit.

#include "ColloquayMac/Model/SidebarTreeModel.h"
#include "SidebarBenchSupport.h"
#include "ColloquayMac/Sidebar/SidebarRowDelegate.h"

#include <QApplication>
#include <QTreeView>

#include <benchmark/benchmark.h>

namespace {

using namespace tov;

QApplication& application() {
  static int argc = 1;
  static char name[] = "SidebarTreeViewBench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

void BM_SidebarTreeViewMeetingUpdate(benchmark::State& state) {
  application();
  const bench::SidebarDeliveries deliveries =
      bench::sidebarDeliveries(static_cast<int>(state.range(0)));
  const QList<MeetingRecord>& before = deliveries.before;
  const QList<MeetingRecord>& after = deliveries.after;

  SidebarTreeModel model;
  model.setLibrariesShown(true);
  model.setProjects(deliveries.projects);
  model.setMeetings(before);
  QTreeView tree;
  tree.setModel(&model);
  tree.setItemDelegate(new SidebarRowDelegate(&tree));
  tree.setHeaderHidden(true);
  tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree.resize(280, 800);
  tree.expandAll();
  tree.show();
  tree.selectionModel()->select(model.indexOf(SidebarItem::meeting(before[100].id)),
                                QItemSelectionModel::Select);
  QApplication::processEvents();
  bool forward = true;
  for (auto _ : state) {
    model.setMeetings(forward ? after : before);
    forward = !forward;
    tree.repaint();
  }
}
BENCHMARK(BM_SidebarTreeViewMeetingUpdate)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
