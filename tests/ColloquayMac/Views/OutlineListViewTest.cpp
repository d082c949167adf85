#include "ColloquayMac/Outline/OutlineListView.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;

QList<OutlineNode> topics(int count) {
  QList<OutlineNode> nodes;
  for (int i = 0; i < count; ++i)
    nodes.append(OutlineNode{QStringLiteral("on-%1").arg(i), QStringLiteral("话题 %1").arg(i),
                             std::int64_t(i) * 65'000, {QStringLiteral("要点甲"), QStringLiteral("要点乙")}});
  return nodes;
}

TEST(OutlineListView, ShowsTimesTitlesAndPointsAndReportsAClickedTopicsTime) {
  OutlineListView list(false);
  QList<OutlineNode> nodes = topics(2);
  nodes[1].anchorMs = 3'725'000;
  nodes.append(OutlineNode{QStringLiteral("on-x"), QStringLiteral("没有时间的话题"), std::nullopt, {}});
  list.setNodes(nodes);
  list.resize(400, 400);
  list.show();
  QSignalSpy selected(&list, &OutlineListView::topicSelected);

  QWidget* timed = list.rowFor(QStringLiteral("on-1"));
  ASSERT_NE(timed, nullptr);
  EXPECT_EQ(timed->findChild<QLabel*>(QStringLiteral("topicTime"))->text(), QStringLiteral("1:02:05"));
  EXPECT_EQ(timed->findChild<QLabel*>(QStringLiteral("topicTitle"))->text(), QStringLiteral("话题 1"));
  QStringList points;
  for (const QLabel* point : timed->findChildren<QLabel*>(QStringLiteral("topicPoint")))
    points.append(point->text());
  EXPECT_EQ(points, (QStringList{"· 要点甲", "· 要点乙"}));
  EXPECT_EQ(list.rowFor(QStringLiteral("on-0"))->findChild<QLabel*>(QStringLiteral("topicTime"))->text(),
            QStringLiteral("00:00"));

  // A click on a point of the row counts as a click on the row.
  QTest::mouseClick(timed->findChildren<QLabel*>(QStringLiteral("topicPoint")).last(), Qt::LeftButton);
  QWidget* untimed = list.rowFor(QStringLiteral("on-x"));
  EXPECT_EQ(untimed->findChild<QLabel*>(QStringLiteral("topicTime")), nullptr);
  QTest::mouseClick(untimed, Qt::LeftButton);
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.at(0).at(0).value<std::int64_t>(), 3'725'000);
  EXPECT_FALSE(list.highlightedID());  // a click marks nothing
}

TEST(OutlineListView, WithoutFollowingNothingScrollsOrIsMarked) {
  OutlineListView list(false);
  // A following list given the same topics just after: its scroll ends after any the first
  // list would have made.
  OutlineListView following(true);
  for (OutlineListView* shown : {&list, &following}) {
    shown->resize(300, 200);
    shown->show();
  }
  for (OutlineListView* shown : {&list, &following})
    shown->setNodes(topics(3));
  for (OutlineListView* shown : {&list, &following})
    shown->setNodes(topics(30));
  QScrollBar* followingBar = following.scrollArea()->verticalScrollBar();
  ASSERT_TRUE(test::eventually([&] {
    return followingBar->maximum() > 0 && followingBar->value() == followingBar->maximum() &&
           !following.findChild<QPropertyAnimation*>();
  }));
  EXPECT_FALSE(list.highlightedID());
  EXPECT_EQ(list.scrollArea()->verticalScrollBar()->value(), 0);
}

TEST(OutlineListView, FollowingScrollsToAndMarksTheLastTopicWhenTheCountChanges) {
  OutlineListView list(true);
  list.resize(300, 200);
  list.show();
  list.setNodes(topics(20));  // first shown: nothing marked
  EXPECT_FALSE(list.highlightedID());

  QList<OutlineNode> changed = topics(20);
  changed[3].children.append(QStringLiteral("新要点"));
  changed[5].title = QStringLiteral("新标题");
  list.setNodes(changed);  // same count
  EXPECT_FALSE(list.highlightedID());

  list.setNodes(topics(21));
  EXPECT_EQ(list.highlightedID(), QStringLiteral("on-20"));
  QScrollBar* bar = list.scrollArea()->verticalScrollBar();
  ASSERT_TRUE(test::eventually([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

  list.setNodes(topics(18));  // a topic merged away also counts
  EXPECT_EQ(list.highlightedID(), QStringLiteral("on-17"));

  list.setNodes({});
  EXPECT_EQ(list.highlightedID(), QStringLiteral("on-17"));  // an empty list neither scrolls nor marks
}

TEST(OutlineListView, AMarkLastsFiveSecondsFromTheNewestChange) {
  OutlineListView list(true);
  list.show();
  list.setNodes(topics(1));
  QElapsedTimer clock;
  clock.start();
  list.setNodes(topics(2));
  ASSERT_EQ(list.highlightedID(), QStringLiteral("on-1"));
  // A timer of the test's own, started after the first mark's and before the second's, fires
  // between the two: what is marked then is what the first mark's end left.
  std::optional<std::optional<QString>> markedAfterTheFirst;
  QTimer::singleShot(OutlineListView::markDuration, Qt::PreciseTimer, &list,
                     [&] { markedAfterTheFirst = list.highlightedID(); });
  list.setNodes(topics(3));
  const qint64 secondChange = clock.elapsed();
  ASSERT_EQ(list.highlightedID(), QStringLiteral("on-2"));
  // The first mark's five seconds pass without touching the newer one.
  ASSERT_TRUE(test::eventually([&] { return markedAfterTheFirst.has_value(); }, 10s));
  EXPECT_EQ(*markedAfterTheFirst, QStringLiteral("on-2"));
  ASSERT_TRUE(test::eventually([&] { return !list.highlightedID(); }, 5s));
  EXPECT_GE(clock.elapsed() - secondChange, 5000);
}

// A topic or point of a million characters (a model that runs on, or repeats one sign): its
// row lays out the first twenty thousand units and "…", never half a character, breaks a run
// inside the row, and asks no more width of the window.
TEST(OutlineListView, ARowLaysOutABoundedPartOfAHugeTopicOrPoint) {
  struct Case {
    const char* name;
    QString text;
    bool isPoint;
    qsizetype shownUnits;
  };
  const Case cases[] = {
      {"a title of one run", QString(1'000'000, u'='), false, 20'000},
      {"a point of words", QStringLiteral("plain words ").repeated(83'334), true, 20'000},
      {"a title of surrogate pairs", u'x' + QString::fromUtf8("😀").repeated(500'000), false, 19'999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<OutlineNode> nodes = topics(2);
    if (c.isPoint)
      nodes[1].children = {c.text};
    else
      nodes[1].title = c.text;
    OutlineListView list(true);
    list.resize(400, 600);
    list.setNodes(nodes);
    list.show();
    QWidget* row = list.rowFor(QStringLiteral("on-1"));
    ASSERT_NE(row, nullptr);
    const QWidget* text = row->findChild<QWidget*>(c.isPoint ? QStringLiteral("topicPoint") : QStringLiteral("topicTitle"));
    ASSERT_NE(text, nullptr);
    const QString shown = qobject_cast<const QLabel*>(text)
                              ? qobject_cast<const QLabel*>(text)->text()
                              : qobject_cast<const WrappingText*>(text)->toPlainText();
    EXPECT_EQ(shown, (c.isPoint ? QStringLiteral("· ") : QString()) + c.text.first(c.shownUnits) + u'…');
    const int line = text->fontMetrics().height();
    EXPECT_TRUE(test::eventually([&] { return row->height() > 20 * line; })) << "the text was not wrapped";
    EXPECT_LE(list.minimumSizeHint().width(), list.width());
  }
}

} // namespace
} // namespace tov
