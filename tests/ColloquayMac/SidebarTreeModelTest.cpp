// The sidebar's tree over the model's lists: updates applied by id (the rows a view holds
// keep their identity, nothing resets), what each row says, and drops on a project.

#include "ColloquayMac/Model/SidebarTreeModel.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace tov {
namespace {

using RowKind = SidebarTreeModel::RowKind;

ProjectRecord project(const QString& id, const QString& name, bool isSystem = false) {
  ProjectRecord p{};
  p.id = id;
  p.name = name;
  p.isSystem = isSystem;
  return p;
}

MeetingRecord meeting(const QString& id, const QString& projectID, const QString& title,
                      MeetingStatus status = MeetingStatus::completed) {
  MeetingRecord m{};
  m.id = id;
  m.projectID = projectID;
  m.title = title;
  m.startedAt = QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC);
  m.endedAt = m.startedAt.addSecs(600);
  m.status = status;
  m.source = MeetingSource::recording;
  return m;
}

// The tree as lines: "project", "  child", "    entry".
QStringList outline(const QAbstractItemModel& model, const QModelIndex& parent = {}, int depth = 0) {
  QStringList lines;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex at = model.index(row, 0, parent);
    lines << QString(depth * 2, u' ') + at.data().toString();
    lines << outline(model, at, depth + 1);
  }
  return lines;
}

class SidebarTreeModelTest : public ::testing::Test {
protected:
  SidebarTreeModelTest() : tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {
    QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, [this] { ++resets; });
    model.setProjects({project("A", "产品评审"), project(ProjectRecord::uncategorizedID(), "未分类", true)});
    model.setMeetings({meeting("m3", "A", "周会"), meeting("m2", ProjectRecord::uncategorizedID(), "预算"),
                       meeting("m1", "A", "访谈")});
  }

  SidebarTreeModel model;
  QAbstractItemModelTester tester;
  int resets = 0;
};

TEST_F(SidebarTreeModelTest, ListsProjectsWithTheirMeetingsInListOrder) {
  EXPECT_EQ(outline(model), (QStringList{"产品评审", "  周会", "  访谈", "未分类", "  预算"}));
  model.setLibrariesShown(true);
  EXPECT_EQ(outline(model),
            (QStringList{"产品评审", "  资料库", "    人员", "    待办", "    学习卡", "    热词与纠错",
                         "  周会", "  访谈", "未分类", "  资料库", "    人员", "    待办",
                         "    学习卡", "    热词与纠错", "  预算"}));
  // Only entries and meetings are selectable; only meetings drag; only projects take drops.
  const QModelIndex a = model.projectIndex("A");
  const QModelIndex group = model.index(0, 0, a);
  const QModelIndex todos = model.index(1, 0, group);
  const QModelIndex weekly = model.index(1, 0, a);
  EXPECT_EQ(model.flags(a), Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
  EXPECT_EQ(model.flags(group), Qt::ItemIsEnabled);
  EXPECT_EQ(model.flags(todos), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  EXPECT_EQ(model.flags(weekly), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
  EXPECT_EQ(model.item(todos), SidebarItem::library("A", LibraryKind::todos));
  EXPECT_EQ(model.item(weekly), SidebarItem::meeting("m3"));
  EXPECT_EQ(model.item(a), std::nullopt);
  EXPECT_EQ(model.indexOf(SidebarItem::meeting("m1")), model.index(2, 0, a));
  EXPECT_EQ(model.indexOf(SidebarItem::library("A", LibraryKind::todos)), todos);
  EXPECT_EQ(resets, 0);
}

// A new meeting on top, one changed, one moved to another project and one removed: the rows
// that stay keep their persistent indexes, only the changed row is announced, nothing resets.
TEST_F(SidebarTreeModelTest, AppliesMeetingUpdatesByIdWithoutReset) {
  model.setLibrariesShown(true);
  const QPersistentModelIndex interview = model.indexOf(SidebarItem::meeting("m1"));
  const QPersistentModelIndex entry = model.indexOf(SidebarItem::library("A", LibraryKind::cards));
  QStringList changed;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from) { changed << from.data().toString(); });

  MeetingRecord renamedWeekly = meeting("m3", "A", "周会（改）");
  model.setMeetings({meeting("m4", "A", "新会"), renamedWeekly,
                     meeting("m1", ProjectRecord::uncategorizedID(), "访谈")});

  EXPECT_EQ(outline(model).filter(QRegularExpression("^  [^ 资]|^[^ ]")),
            (QStringList{"产品评审", "  新会", "  周会（改）", "未分类", "  访谈"}));
  EXPECT_EQ(changed, QStringList{"周会（改）"});
  // The interview left its project: its old index is gone, the entries stay put.
  EXPECT_FALSE(interview.isValid());
  EXPECT_TRUE(entry.isValid());
  EXPECT_EQ(model.item(entry), SidebarItem::library("A", LibraryKind::cards));

  // A project renamed and a new one before it: the old project row is the same row.
  const QPersistentModelIndex a = model.projectIndex("A");
  model.setProjects({project("B", "新项目"), project("A", "产品评审二期"),
                     project(ProjectRecord::uncategorizedID(), "未分类", true)});
  EXPECT_TRUE(a.isValid());
  EXPECT_EQ(a.data().toString(), "产品评审二期");
  EXPECT_EQ(model.indexOf(SidebarItem::meeting("m4")).parent(), QModelIndex(a));
  EXPECT_EQ(resets, 0);
}

// A project's many meetings in a new order (a list sorted the other way) come as one change of
// the project's layout: the rows a view holds follow their meetings, the library group stays
// first, and nothing resets.
TEST_F(SidebarTreeModelTest, ManyMeetingsInANewOrderAreOneChangeOfLayout) {
  model.setLibrariesShown(true);
  QList<MeetingRecord> meetings;
  for (int i = 0; i < 2'000; ++i)
    meetings.append(meeting(QStringLiteral("x%1").arg(i), "A", QStringLiteral("会议 %1").arg(i)));
  model.setMeetings(meetings);
  const QPersistentModelIndex held = model.indexOf(SidebarItem::meeting("x1500"));
  const QPersistentModelIndex entry = model.indexOf(SidebarItem::library("A", LibraryKind::todos));
  QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
  QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);

  std::reverse(meetings.begin(), meetings.end());
  model.setMeetings(meetings);
  EXPECT_EQ(layouts.size(), 1);
  EXPECT_EQ(moves.size(), 0);
  const QModelIndex a = model.projectIndex("A");
  EXPECT_EQ(model.index(1, 0, a).data().toString(), QStringLiteral("会议 1999"));
  EXPECT_EQ(model.index(2'000, 0, a).data().toString(), QStringLiteral("会议 0"));
  ASSERT_TRUE(held.isValid());
  EXPECT_EQ(held.data().toString(), QStringLiteral("会议 1500"));
  EXPECT_EQ(model.item(held), SidebarItem::meeting("x1500"));
  EXPECT_EQ(model.item(entry), SidebarItem::library("A", LibraryKind::todos));
  EXPECT_EQ(resets, 0);
}

// Meetings that arrive before their project show once the project does.
TEST_F(SidebarTreeModelTest, MeetingsOfAProjectThatArrivesLaterAppearWithIt) {
  model.setMeetings({meeting("m5", "C", "提前到的会"), meeting("m3", "A", "周会")});
  EXPECT_FALSE(model.indexOf(SidebarItem::meeting("m5")).isValid());
  model.setProjects({project("A", "产品评审"), project("C", "新项目"),
                     project(ProjectRecord::uncategorizedID(), "未分类", true)});
  EXPECT_EQ(outline(model), (QStringList{"产品评审", "  周会", "新项目", "  提前到的会", "未分类"}));
  EXPECT_EQ(resets, 0);
}

// Counts, badges and pending counts: missing values give 0 / nothing, and without a
// language-model kind no badge shows.
TEST_F(SidebarTreeModelTest, EntriesCountAndMeetingsCarryBadgesOnlyWithLibraries) {
  model.setNoteBadges({{"m3", NoteBadge::partial}});
  model.setPendingCounts({{"m3", 3}, {"m1", 0}});
  const auto role = [&](const QString& id, int r) {
    return model.indexOf(SidebarItem::meeting(id)).data(r);
  };
  EXPECT_FALSE(role("m3", SidebarTreeModel::noteBadgeRole).isValid());
  EXPECT_FALSE(role("m3", SidebarTreeModel::pendingCountRole).isValid());

  model.setLibrariesShown(true);
  EXPECT_EQ(role("m3", SidebarTreeModel::noteBadgeRole).toInt(), static_cast<int>(NoteBadge::partial));
  EXPECT_EQ(role("m3", SidebarTreeModel::pendingCountRole).toLongLong(), 3);
  EXPECT_FALSE(role("m1", SidebarTreeModel::pendingCountRole).isValid());
  EXPECT_FALSE(role("m1", SidebarTreeModel::noteBadgeRole).isValid());

  const auto count = [&](const QString& projectID, LibraryKind kind) {
    return model.indexOf(SidebarItem::library(projectID, kind)).data(SidebarTreeModel::countRole).toInt();
  };
  EXPECT_EQ(count("A", LibraryKind::people), 0);
  QList<QModelIndex> announced;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from) { announced << from.parent(); });
  model.setLibraryCounts({{"A", LibraryCounts{.people = 2, .openTodos = 5, .cards = 1, .vocabulary = 7}}});
  EXPECT_EQ(count("A", LibraryKind::people), 2);
  EXPECT_EQ(count("A", LibraryKind::todos), 5);
  EXPECT_EQ(count("A", LibraryKind::vocabulary), 7);
  EXPECT_EQ(count(ProjectRecord::uncategorizedID(), LibraryKind::cards), 0);
  EXPECT_EQ(announced, QList<QModelIndex>{model.libraryGroupIndex("A")});
}

// A meeting row drags its id under our own type; dropping it on another project is accepted
// and announced, on its own project refused; files win over a meeting in the same drop.
TEST_F(SidebarTreeModelTest, DropsOnAProjectAreClassified) {
  std::unique_ptr<QMimeData> dragged(model.mimeData({model.indexOf(SidebarItem::meeting("m1"))}));
  ASSERT_TRUE(dragged);
  EXPECT_EQ(dragged->formats(), QStringList{SidebarDrop::meetingMimeType()});
  EXPECT_FALSE(dragged->hasText());
  QSignalSpy accepted(&model, &SidebarTreeModel::dropAccepted);

  const QModelIndex own = model.projectIndex("A");
  const QModelIndex other = model.projectIndex(ProjectRecord::uncategorizedID());
  EXPECT_FALSE(model.canDropMimeData(dragged.get(), Qt::CopyAction, -1, 0, own));
  EXPECT_FALSE(model.dropMimeData(dragged.get(), Qt::CopyAction, -1, 0, own));
  EXPECT_FALSE(model.dropMimeData(dragged.get(), Qt::CopyAction, -1, 0,
                                  model.indexOf(SidebarItem::meeting("m2"))));
  EXPECT_TRUE(model.dropMimeData(dragged.get(), Qt::CopyAction, -1, 0, other));
  ASSERT_EQ(accepted.size(), 1);
  EXPECT_EQ(accepted[0][0].toString(), ProjectRecord::uncategorizedID());
  EXPECT_EQ(accepted[0][1].value<SidebarDropAction>().meetingID, std::optional<QString>("m1"));

  dragged->setUrls({QUrl::fromLocalFile("/tmp/a.m4a"), QUrl("https://example.com/b.m4a")});
  EXPECT_TRUE(model.dropMimeData(dragged.get(), Qt::CopyAction, -1, 0, own));
  const auto files = accepted.last()[1].value<SidebarDropAction>();
  EXPECT_EQ(files.files, QList<QUrl>{QUrl::fromLocalFile("/tmp/a.m4a")});
  EXPECT_EQ(files.meetingID, std::nullopt);
}

} // namespace
} // namespace tov
