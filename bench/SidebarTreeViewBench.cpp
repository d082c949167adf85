// The sidebar's tree with its list on screen (offscreen platform): one delivery of 5,000
// meetings (one new on top, one changed, one deleted) applied, and the list laid out and
// painted again, as the user would see it after a store commit.

#include "ColloquayMac/Model/SidebarTreeModel.h"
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

MeetingRecord meetingAt(int i, const QDateTime& base) {
  MeetingRecord m{};
  m.id = QStringLiteral("MEETING-%1").arg(i, 6, 10, QLatin1Char('0'));
  m.createdAt = base.addSecs(i * 3600);
  m.updatedAt = m.createdAt;
  m.title = QStringLiteral("周会 %1").arg(i);
  m.startedAt = m.createdAt;
  m.endedAt = m.startedAt.addSecs(1800);
  m.status = MeetingStatus::completed;
  m.projectID = QStringLiteral("PROJECT-%1").arg(i % 5);
  m.source = MeetingSource::recording;
  return m;
}

void BM_SidebarTreeViewMeetingUpdate(benchmark::State& state) {
  application();
  const int count = static_cast<int>(state.range(0));
  const QDateTime base(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
  QList<ProjectRecord> projects;
  for (int p = 0; p < 5; ++p) {
    ProjectRecord project{};
    project.id = QStringLiteral("PROJECT-%1").arg(p);
    project.name = QStringLiteral("项目 %1").arg(p);
    projects << project;
  }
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
