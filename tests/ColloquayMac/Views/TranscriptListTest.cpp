// The transcript list over snapshots as the store delivers them: rows by id in timeline
// order, the segment a jump lands on, and the scroll rules (following the newest segment,
// jumps, following playback, the user's own scrolling).

#include "ColloquayMac/Recording/TranscriptJump.h"
#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Recording/TranscriptRowDelegate.h"
#include "ColloquayMac/Recording/TranscriptRows.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QListView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace tov {
namespace {

using namespace std::chrono_literals;

SegmentRecord segment(const QString& id, Track track, std::int64_t startMs, const QString& text,
                      std::optional<QString> speaker = std::nullopt) {
  SegmentRecord record;
  record.id = id;
  record.meetingID = QStringLiteral("M");
  record.chunkID = id + QStringLiteral("-chunk");
  record.track = track;
  record.speakerLabel = std::move(speaker);
  record.startMs = startMs;
  record.endMs = startMs + 30'000;
  record.text = text;
  record.rawText = QStringLiteral("raw ") + text;
  return record;
}

// A meeting of `count` microphone segments 30 s apart, ids S0000, S0001, ...
MeetingSnapshot meeting(int count) {
  MeetingSnapshot snapshot;
  snapshot.meeting.id = QStringLiteral("M");
  for (int i = 0; i < count; ++i)
    snapshot.segments.append(segment(QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')), Track::mic,
                                     i * 30'000LL,
                                     QStringLiteral("第 %1 段：我们把交付计划再过一遍，确认每个模块的负责人。").arg(i)));
  return snapshot;
}

QString idOf(int index) {
  return QStringLiteral("S%1").arg(index, 4, 10, QLatin1Char('0'));
}

TimelineEntry entry(const char* id, Track track, std::int64_t startMs) {
  return TimelineEntry{QString::fromLatin1(id), track, startMs, startMs + 1000, QString()};
}

// Where a jump lands: the last segment starting at or before the time (the system segment
// among two starting together), else the first.
TEST(TranscriptJump, landsOnTheLastSegmentStartingAtOrBeforeTheTime) {
  const QList<TimelineEntry> entries = {entry("a", Track::mic, 1000), entry("b", Track::mic, 5000),
                                        entry("c", Track::system, 5000), entry("d", Track::mic, 9000)};
  struct Case {
    const char* name;
    std::int64_t ms;
    const char* id;
    std::int64_t startMs;
  };
  for (const Case& c : {Case{"before the first", 0, "a", 1000}, Case{"at the first", 1000, "a", 1000},
                        Case{"between two", 4999, "a", 1000},
                        Case{"mic and system together", 5000, "c", 5000},
                        Case{"after both", 7000, "c", 5000}, Case{"at the last", 9000, "d", 9000},
                        Case{"long after", 100'000'000, "d", 9000}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jumpTargetID(entries, c.ms), QString::fromLatin1(c.id));
    EXPECT_EQ(jumpTargetStartMs(entries, c.ms), c.startMs);
  }
  EXPECT_EQ(jumpTargetID({}, 0), std::nullopt);
  EXPECT_EQ(jumpTargetStartMs({}, 0), std::nullopt);

  const TranscriptJump first = TranscriptJump::to(5000);
  const TranscriptJump second = TranscriptJump::to(5000);
  EXPECT_NE(first, second);
}

// Rows come in timeline order whatever the snapshot's order, with the corrected text and
// the speaker's display text (none for a segment without one).
TEST(TranscriptModel, ordersRowsAndShowsTheCorrectedTextAndSpeaker) {
  MeetingSnapshot snapshot;
  snapshot.segments = {segment("late", Track::mic, 9000, "后来", QStringLiteral("我")),
                       segment("sys", Track::system, 1000, "对面", QStringLiteral("对方")),
                       segment("mic", Track::mic, 1000, "这边", QStringLiteral("张三")),
                       segment("plain", Track::mic, 3'600'000, "一小时后")};
  TranscriptModel model;
  model.apply(snapshot);
  struct Row {
    QString id, text, clock;
    QVariant speaker;
  };
  QList<Row> rows;
  for (int i = 0; i < model.rowCount(); ++i) {
    const QModelIndex index = model.index(i);
    rows.append({index.data(TranscriptModel::idRole).toString(), index.data().toString(),
                 index.data(TranscriptModel::clockRole).toString(),
                 index.data(TranscriptModel::speakerRole)});
  }
  ASSERT_EQ(rows.size(), 4);
  const QStringList expectedIDs = {"mic", "sys", "late", "plain"};
  const QStringList expectedTexts = {"这边", "对面", "后来", "一小时后"};
  const QStringList expectedClocks = {"00:01", "00:01", "00:09", "1:00:00"};
  const QList<QVariant> expectedSpeakers = {QStringLiteral("张三"), QStringLiteral("对方"),
                                            QStringLiteral("我"), QVariant()};
  for (int i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].id, expectedIDs[i]);
    EXPECT_EQ(rows[i].text, expectedTexts[i]);
    EXPECT_EQ(rows[i].clock, expectedClocks[i]);
    EXPECT_EQ(rows[i].speaker, expectedSpeakers[i]);
  }

  model.apply(std::nullopt);
  EXPECT_EQ(model.rowCount(), 0);
}

// The same snapshot again changes nothing; one more segment is one inserted row; an edited
// text is one changed row. Never a reset of a list that has rows.
TEST(TranscriptModel, appliesARedeliveredSnapshotByID) {
  TranscriptModel model;
  MeetingSnapshot snapshot = meeting(3000);
  model.apply(snapshot);

  QStringList events;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { events << "reset"; });
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { events << QStringLiteral("inserted %1-%2").arg(first).arg(last); });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { events << "removed"; });
  QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { events << "moved"; });
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex&) { events << QStringLiteral("changed %1").arg(from.row()); });

  model.apply(snapshot);
  EXPECT_EQ(events, QStringList());

  snapshot.segments.append(segment(idOf(3000), Track::mic, 3000 * 30'000LL, QStringLiteral("新的一段")));
  snapshot.segments[10].text = QStringLiteral("改过的文字");
  model.apply(snapshot);
  EXPECT_EQ(events, (QStringList{"inserted 3000-3000", "changed 10"}));
  EXPECT_EQ(model.rowCount(), 3001);
}

class TranscriptListTest : public testing::Test {
protected:
  TranscriptListTest() {
    list.resize(420, 320);
    list.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
  }

  void deliver(const std::optional<MeetingSnapshot>& snapshot) {
    list.setSnapshot(snapshot);
    QApplication::processEvents();
  }
  [[nodiscard]] int scrollValue() const { return list.listView()->verticalScrollBar()->value(); }
  [[nodiscard]] QRect rowRect(const QString& id) const {
    return list.listView()->visualRect(list.model().indexFor(id));
  }
  // The row's vertical centre lies within a few pixels of the viewport's.
  [[nodiscard]] bool isCentred(const QString& id) const {
    const int viewportCentre = list.listView()->viewport()->height() / 2;
    return std::abs(rowRect(id).center().y() - viewportCentre) <= rowRect(id).height() / 2 + 2;
  }
  // Waits for the list's own scrolling to end: whatever it was going to move has moved.
  void settle() {
    EXPECT_TRUE(test::eventually([&] { return !list.isScrollingItself(); }));
  }
  void wheelDown() {
    QWidget* viewport = list.listView()->viewport();
    const QPointF at(20, 20);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QApplication::processEvents();
  }

  TranscriptList list{QStringLiteral("正在录音，第一段文字约 30 秒后出现")};
};

// No snapshot, or one without segments: only the placeholder with the owner's text.
TEST_F(TranscriptListTest, showsThePlaceholderWithoutSegments) {
  EXPECT_TRUE(list.isShowingPlaceholder());
  EXPECT_EQ(list.placeholderTitle()->text(), QStringLiteral("正在录音，第一段文字约 30 秒后出现"));
  deliver(meeting(0));
  EXPECT_TRUE(list.isShowingPlaceholder());
  deliver(meeting(2));
  EXPECT_FALSE(list.isShowingPlaceholder());
  deliver(std::nullopt);
  EXPECT_TRUE(list.isShowingPlaceholder());
}

// Rows that replace the placeholder stay at the top; from then on each new segment brings
// the newest to the bottom.
TEST_F(TranscriptListTest, followsTheNewestSegmentOnceRowsAreShown) {
  deliver(meeting(40));
  EXPECT_EQ(list.firstVisibleID(), idOf(0));
  EXPECT_EQ(scrollValue(), 0);

  deliver(meeting(41));
  EXPECT_EQ(list.lastVisibleID(), idOf(40));

  // The same snapshot again (the store re-delivers after unrelated commits) moves nothing.
  list.listView()->verticalScrollBar()->setValue(scrollValue() / 2);
  const int before = scrollValue();
  deliver(meeting(41));
  EXPECT_EQ(scrollValue(), before);
}

// A transcript of very many segments is laid out a batch of rows at a time between the
// window's events instead of all before its first screen; the scroll to the newest segment
// waits for the last batch, and playback still finds and centres its row.
TEST_F(TranscriptListTest, aLongTranscriptIsLaidOutBetweenTheWindowsEvents) {
  constexpr int count = 3000;
  deliver(meeting(count));
  bool partlyLaidOut = false;
  const auto laidOut = [&] {
    const bool first = rowRect(idOf(0)).isValid();
    const bool last = rowRect(idOf(count - 1)).isValid();
    partlyLaidOut = partlyLaidOut || (first && !last);
    return last;
  };
  ASSERT_TRUE(test::eventually(laidOut, 60s));
  EXPECT_TRUE(partlyLaidOut) << "every row was laid out in one turn of the event loop";
  EXPECT_EQ(list.firstVisibleID(), idOf(0));

  deliver(meeting(count + 1));
  ASSERT_TRUE(test::eventually([&] { return list.lastVisibleID() == idOf(count); }, 60s));
  settle();
  const QRect newest = rowRect(idOf(count));
  EXPECT_EQ(newest.top(), rowRect(idOf(count - 1)).bottom() + 1);
  EXPECT_LE(newest.bottom(), list.listView()->viewport()->height());

  list.setFollow(true);
  list.setPlayingID(idOf(count / 2));
  EXPECT_TRUE(test::eventually([&] { return isCentred(idOf(count / 2)); }, 60s));
}

// A name replaced throughout a long meeting changes every row, a row at a time as the model
// announces them: past a batch the rows are measured in the turns after, not all in the one
// that changed them, and each ends as tall as its new text makes it.
TEST_F(TranscriptListTest, aNameReplacedInEveryRowIsMeasuredOverSeveralTurns) {
  constexpr int count = 600;
  MeetingSnapshot snapshot = meeting(count);
  deliver(snapshot);
  auto& rows = static_cast<TranscriptRows&>(*list.listView());
  ASSERT_TRUE(test::eventually([&] { return rows.isLaidOut(); }, 60s));
  const QList<int> checked = {0, count / 2, count - 1};
  QList<int> before;
  for (const int row : checked)
    before.append(rowRect(idOf(row)).height());
  for (SegmentRecord& segment : snapshot.segments)
    segment.text.replace(QStringLiteral("我们"), QStringLiteral("我们市场部、研发部、测试部和运维部的几位负责同事，以及外部合作伙伴的代表们"));
  list.setSnapshot(snapshot);
  EXPECT_FALSE(rows.isLaidOut()) << "every changed row was measured in the turn that changed it";
  ASSERT_TRUE(test::eventually([&] { return rows.isLaidOut(); }, 60s));

  TranscriptList fresh{QString()};
  fresh.resize(list.size());
  fresh.show();
  fresh.setSnapshot(snapshot);
  auto& freshRows = static_cast<TranscriptRows&>(*fresh.listView());
  ASSERT_TRUE(test::eventually([&] { return freshRows.isLaidOut(); }, 60s));
  for (qsizetype i = 0; i < checked.size(); ++i) {
    const int row = checked[i];
    SCOPED_TRACE(row);
    const int height = freshRows.visualRect(fresh.model().indexFor(idOf(row))).height();
    EXPECT_GT(height, before[i]) << "the new text takes more lines";
    EXPECT_EQ(rowRect(idOf(row)).height(), height);
  }
}

// A change to every row of a long transcript (a name replaced throughout, a speaker set on
// every segment) reaches the list as one change of all its rows, not one per row: the list
// does work for each change it is told of, so the work of the turn that delivers it stays the
// same however long the meeting is. The rows then take their new heights.
TEST_F(TranscriptListTest, aChangeToEveryRowReachesTheListAsOneChange) {
  const struct {
    const char* name;
    std::function<void(SegmentRecord&)> edit;
  } changes[] = {
      {"a name replaced",
       [](SegmentRecord& segment) {
         segment.text.replace(QStringLiteral("我们"), QStringLiteral("我们市场部和研发部的几位同事"));
       }},
      {"a speaker set", [](SegmentRecord& segment) { segment.speakerLabel = QStringLiteral("张三"); }},
  };
  auto& rows = static_cast<TranscriptRows&>(*list.listView());
  for (const int count : {600, 3000}) {
    for (const auto& change : changes) {
      SCOPED_TRACE(testing::Message() << change.name << " in " << count << " rows");
      MeetingSnapshot snapshot = meeting(count);
      deliver(snapshot);
      ASSERT_TRUE(test::eventually([&] { return rows.isLaidOut(); }, 60s));
      QList<std::pair<int, int>> told;
      const QMetaObject::Connection counting = QObject::connect(
          &list.model(), &QAbstractItemModel::dataChanged,
          [&](const QModelIndex& from, const QModelIndex& to) { told.append({from.row(), to.row()}); });
      for (SegmentRecord& segment : snapshot.segments)
        change.edit(segment);
      list.setSnapshot(snapshot);
      QObject::disconnect(counting);
      ASSERT_EQ(told.size(), 1) << "changes told of";
      EXPECT_EQ(told.front(), std::pair(0, count - 1));
      ASSERT_TRUE(test::eventually([&] { return rows.isLaidOut(); }, 60s));
      const QModelIndex last = list.model().index(count - 1);
      EXPECT_EQ(last.data().toString(), snapshot.segments.last().text);
      EXPECT_EQ(last.data(TranscriptModel::speakerRole).toString(),
                snapshot.segments.last().speakerLabel.value_or(QString()));
    }
  }
}

// Every row in a new order at once (each start corrected, the meeting's times the other way
// round) comes as one change of the list's layout: the segment the reader has at the top stays
// there, to the pixel, at every turn while the rows are measured again.
TEST_F(TranscriptListTest, EveryRowInANewOrderKeepsTheRowAtTheTop) {
  constexpr int count = 2'000;
  MeetingSnapshot snapshot = meeting(count);
  deliver(snapshot);
  auto& rows = static_cast<TranscriptRows&>(*list.listView());
  ASSERT_TRUE(test::eventually([&] { return rows.isLaidOut(); }, 60s));
  const QString reading = idOf(700);
  list.listView()->verticalScrollBar()->setValue(scrollValue() + rowRect(reading).top() + 7);
  settle();
  ASSERT_EQ(list.firstVisibleID(), reading);
  const int top = rowRect(reading).top();
  QSignalSpy layouts(&list.model(), &QAbstractItemModel::layoutChanged);

  for (SegmentRecord& segment : snapshot.segments)
    segment.startMs = (count - segment.startMs / 30'000) * 30'000LL;
  list.setSnapshot(snapshot);
  EXPECT_EQ(layouts.size(), 1);
  EXPECT_EQ(list.model().row(0).entry.id, idOf(count - 1));
  int turns = 0;
  do {
    ASSERT_EQ(list.firstVisibleID(), reading) << "after " << turns << " turns";
    ASSERT_EQ(rowRect(reading).top(), top) << "after " << turns << " turns";
    QApplication::processEvents();
  } while (!rows.isLaidOut() && ++turns < 10'000);
  EXPECT_TRUE(rows.isLaidOut());
}

// Rows put in a new order keep the heights they were measured at: once many rows' starts are
// corrected (a change of the list's layout), only the rows whose content changed are measured
// again, not every row of the meeting, and each row ends as tall as a list that shows the new
// order from the start makes it.
TEST_F(TranscriptListTest, rowsInANewOrderKeepTheirHeights) {
  class CountingDelegate : public TranscriptRowDelegate {
  public:
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      ++measured;
      return TranscriptRowDelegate::sizeHint(option, index);
    }
    mutable int measured = 0;
  };
  // The list's rows measure and draw through it from now on.
  auto& counting = *new CountingDelegate;
  counting.setParent(list.listView());
  list.listView()->setItemDelegate(&counting);
  constexpr int count = 3'000;
  MeetingSnapshot snapshot = meeting(count);
  // Rows of different heights, so that a height that went to another row shows.
  for (int i = 0; i < count; i += 7)
    snapshot.segments[i].text = snapshot.segments[i].text.repeated(1 + i % 4);
  deliver(snapshot);
  auto& rows = static_cast<TranscriptRows&>(*list.listView());
  ASSERT_TRUE(test::eventually([&] { return rows.isLaidOut(); }, 60s));
  // Every third segment's start corrected to after the last: a thousand rows move.
  int corrected = 0;
  for (int i = 0; i < count; i += 3, ++corrected) {
    snapshot.segments[i].startMs = count * 30'000LL + i;
    snapshot.segments[i].endMs = snapshot.segments[i].startMs + 30'000;
  }
  QSignalSpy layouts(&list.model(), &QAbstractItemModel::layoutChanged);
  counting.measured = 0;
  list.setSnapshot(snapshot);
  ASSERT_EQ(layouts.size(), 1) << "the new order as one change of layout";
  ASSERT_TRUE(test::eventually([&] { return rows.isLaidOut(); }, 60s));
  // The changed rows, and those in sight once more at most.
  const int inSight = list.listView()->viewport()->height() / rowRect(idOf(1)).height() + 2;
  EXPECT_LE(counting.measured, corrected + inSight) << "of " << count << " rows";

  TranscriptList fresh{QString()};
  fresh.resize(list.size());
  fresh.show();
  fresh.setSnapshot(snapshot);
  auto& freshRows = static_cast<TranscriptRows&>(*fresh.listView());
  ASSERT_TRUE(test::eventually([&] { return freshRows.isLaidOut(); }, 60s));
  int wrong = 0;
  for (int row = 0; row < count; ++row) {
    const QString id = fresh.model().row(row).entry.id;
    ASSERT_EQ(list.model().row(row).entry.id, id);
    const QModelIndex shown = list.model().index(row);
    const QModelIndex expected = fresh.model().index(row);
    if (rows.visualRect(shown).height() != freshRows.visualRect(expected).height() ||
        rows.visualRect(shown).top() - rows.visualRect(list.model().index(0)).top() !=
            freshRows.visualRect(expected).top() - freshRows.visualRect(fresh.model().index(0)).top())
      ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "rows at another height or place than a fresh list gives them";
}

// Where the user is in a meeting long enough to take several turns of the window's events
// to lay out: a row jumped to, a row read in the middle while playback goes on without
// following, or the newest row while the list follows it.
enum class Place { jumpedTo, readInTheMiddle, followingTheNewest };

std::string placeName(Place place) {
  switch (place) {
  case Place::jumpedTo:
    return "aRowJumpedTo";
  case Place::readInTheMiddle:
    return "aRowReadInTheMiddle";
  case Place::followingTheNewest:
    return "theFollowedNewestRow";
  }
  return {};
}

void PrintTo(Place place, std::ostream* out) {
  *out << placeName(place);
}

class TranscriptListPlaceTest : public TranscriptListTest, public testing::WithParamInterface<Place> {
protected:
  static constexpr int count = 600;
  static constexpr int placeRow = 300;

  // Brings the list to the place of this test, all of its rows laid out.
  void goToPlace() {
    deliver(meeting(GetParam() == Place::followingTheNewest ? count - 1 : count));
    ASSERT_TRUE(test::eventually([&] { return isLaidOut(); }, 60s));
    switch (GetParam()) {
    case Place::jumpedTo:
      list.setJump(TranscriptJump::to(placeRow * 30'000LL + 5000));
      ASSERT_TRUE(test::eventually([&] { return list.firstVisibleID() == idOf(placeRow); }));
      break;
    case Place::readInTheMiddle:
      list.setPlayingID(idOf(5));
      list.setFollow(false);
      // Part of the row above the top: the user's place is a pixel, not only a row.
      list.listView()->verticalScrollBar()->setValue(scrollValue() + rowRect(idOf(placeRow)).top() + 7);
      break;
    case Place::followingTheNewest:
      deliver(current);
      break;
    }
    settle();
    ASSERT_TRUE(isLaidOut());
    ASSERT_TRUE(holdsPlace()) << "first visible " << list.firstVisibleID().value_or("none").toStdString();
    placeTop = rowRect(idOf(placeRow)).top();
  }

  // Every row has its place, measured at the list's width and for its text.
  [[nodiscard]] bool isLaidOut() const {
    return static_cast<const TranscriptRows&>(*list.listView()).isLaidOut();
  }
  [[nodiscard]] QString newestID() const {
    return list.model().row(list.model().rowCount() - 1).entry.id;
  }
  [[nodiscard]] bool holdsPlace() const {
    if (GetParam() == Place::followingTheNewest) {
      const QRect newest = rowRect(newestID());
      return list.lastVisibleID() == newestID() &&
             newest.bottom() == list.listView()->viewport()->height() - 1;
    }
    return list.firstVisibleID() == idOf(placeRow) &&
           (placeTop == std::nullopt || rowRect(idOf(placeRow)).top() == *placeTop);
  }

  // Makes `change` and runs the window's events a turn at a time until the list's own work is
  // done (every row laid out, no scroll of its own under way); the turns after which the place
  // was lost.
  QList<int> turnsThatLostThePlace(const std::function<void()>& change) {
    change();
    QList<int> lost;
    int turn = 0;
    const auto check = [&] {
      if (!holdsPlace())
        lost.append(turn);
    };
    check();
    QElapsedTimer clock;
    clock.start();
    do {
      QCoreApplication::processEvents();
      ++turn;
      check();
    } while ((!isLaidOut() || list.isScrollingItself()) && clock.elapsed() < 60'000);
    EXPECT_TRUE(isLaidOut() && !list.isScrollingItself());
    return lost;
  }

  MeetingSnapshot current = meeting(count);
  std::optional<int> placeTop;
};

TEST_P(TranscriptListPlaceTest, holdsAtEveryTurnAcrossInsertsAndChanges) {
  ASSERT_NO_FATAL_FAILURE(goToPlace());
  const QString corrected = current.segments[100].text;
  const int inSight = GetParam() == Place::followingTheNewest ? count - 3 : placeRow + 1;
  // `edit` made to the transcript, then delivered.
  const auto delivered = [this](std::function<void()> edit) {
    return [this, edit = std::move(edit)] {
      edit();
      list.setSnapshot(current);
    };
  };
  // The list's size changed by the window, no segment delivered.
  const auto resized = [this](int wider, int taller) {
    return [this, wider, taller] { list.resize(list.width() + wider, list.height() + taller); };
  };
  const struct {
    const char* name;
    std::function<void()> change;
  } events[] = {
      {"a new segment at the end", delivered([&] {
         current.segments.append(segment(idOf(count), Track::mic, count * 30'000LL,
                                         QStringLiteral("最新的一段。")));
       })},
      {"a row above the place corrected to several more lines",
       delivered([&] { current.segments[100].text = corrected.repeated(5); })},
      {"a segment of the other track arriving above the place", delivered([&] {
         current.segments.append(segment(QStringLiteral("SYSTEM"), Track::system, 150 * 30'000LL + 1000,
                                         QStringLiteral("对方补充了一句。"), QStringLiteral("对方")));
       })},
      {"that segment gone again", delivered([&] { current.segments.removeLast(); })},
      {"the correction shortened again", delivered([&] { current.segments[100].text = corrected; })},
      {"a row above the place moved below it (its start corrected)",
       delivered([&] { current.segments[50].startMs = 400 * 30'000LL + 500; })},
      {"a row in sight corrected to more lines", delivered([&] {
         current.segments[inSight].text = current.segments[inSight].text.repeated(3);
       })},
      {"a name replaced in every row", delivered([&] {
         for (SegmentRecord& segment : current.segments)
           segment.text.replace(QStringLiteral("我们"), QStringLiteral("我们市场部、研发部、测试部和运维部的几位负责同事，以及外部合作伙伴的代表们"));
       })},
      {"the list made narrower", resized(-120, 0)},
      {"the list made wider again", resized(120, 0)},
      {"the list made narrower and shorter", resized(-60, -80)},
      {"the list made taller", resized(0, 160)},
  };
  for (const auto& event : events) {
    SCOPED_TRACE(event.name);
    EXPECT_EQ(turnsThatLostThePlace(event.change), QList<int>());
  }
}

INSTANTIATE_TEST_SUITE_P(, TranscriptListPlaceTest,
                         testing::Values(Place::jumpedTo, Place::readInTheMiddle,
                                         Place::followingTheNewest),
                         [](const testing::TestParamInfo<Place>& place) { return placeName(place.param); });

// A jump shows its segment at the top and holds the list there while segments arrive;
// clearing it goes back to the newest at once.
TEST_F(TranscriptListTest, aJumpHoldsItsSegmentAtTheTopUntilCleared) {
  deliver(meeting(60));
  list.setJump(TranscriptJump::to(12 * 30'000 + 5000));
  ASSERT_TRUE(test::eventually([&] { return list.firstVisibleID() == idOf(12); }));
  // The animation has settled.
  settle();
  EXPECT_EQ(list.firstVisibleID(), idOf(12));
  const int held = scrollValue();

  deliver(meeting(61));
  deliver(meeting(62));
  EXPECT_EQ(scrollValue(), held);
  EXPECT_EQ(list.firstVisibleID(), idOf(12));

  list.setJump(std::nullopt);
  EXPECT_EQ(list.lastVisibleID(), idOf(61));
}

// A jump to a time before the first segment shows the first; the same time asked again
// (a fresh token) scrolls again after the user scrolled away.
TEST_F(TranscriptListTest, theSameTimeAskedTwiceScrollsTwice) {
  deliver(meeting(60));
  list.listView()->scrollToBottom();
  list.setJump(TranscriptJump::to(-1));
  ASSERT_TRUE(test::eventually([&] { return list.firstVisibleID() == idOf(0); }));

  list.setJump(TranscriptJump::to(20 * 30'000));
  ASSERT_TRUE(test::eventually([&] { return list.firstVisibleID() == idOf(20); }));
  settle();
  for (int i = 0; i < 10; ++i)
    wheelDown();
  ASSERT_NE(list.firstVisibleID(), idOf(20));

  list.setJump(TranscriptJump::to(20 * 30'000));
  EXPECT_TRUE(test::eventually([&] { return list.firstVisibleID() == idOf(20); }));
}

// Following playback: each new playing row comes to the centre; without following the
// highlight moves but the list does not; switching following on brings the playing row.
TEST_F(TranscriptListTest, followsThePlayingSegmentOnlyWhileFollowing) {
  deliver(meeting(60));
  list.setPlayingID(idOf(1));  // something plays: new segments no longer move the list
  list.setFollow(true);
  list.setPlayingID(idOf(30));
  ASSERT_TRUE(test::eventually([&] { return isCentred(idOf(30)); }));

  list.setFollow(false);
  settle();
  const int still = scrollValue();
  list.setPlayingID(idOf(45));
  deliver(meeting(61));
  settle();
  EXPECT_EQ(scrollValue(), still);

  list.setFollow(true);
  EXPECT_TRUE(test::eventually([&] { return isCentred(idOf(45)); }));

  // An id that names no row highlights and scrolls nothing.
  settle();
  const int settled = scrollValue();
  list.setPlayingID(QStringLiteral("gone"));
  settle();
  EXPECT_EQ(scrollValue(), settled);
}

// Scrolling by hand ends following (the owner hears of it); the list's own scrolling never
// does, and without a follow flag scrolling by hand tells nobody.
TEST_F(TranscriptListTest, onlyTheUsersScrollingEndsFollowing) {
  QSignalSpy followChanges(&list, &TranscriptList::followChanged);
  deliver(meeting(60));
  list.setFollow(true);
  list.setPlayingID(idOf(30));
  list.setJump(TranscriptJump::to(10 * 30'000));
  settle();
  deliver(meeting(61));
  list.setJump(std::nullopt);
  EXPECT_EQ(followChanges.count(), 0);
  EXPECT_EQ(list.follow(), true);

  wheelDown();
  ASSERT_EQ(followChanges.count(), 1);
  EXPECT_EQ(followChanges.at(0).at(0).toBool(), false);
  EXPECT_EQ(list.follow(), false);

  TranscriptList unfollowed(QStringLiteral("空"));
  QSignalSpy silent(&unfollowed, &TranscriptList::followChanged);
  unfollowed.resize(420, 320);
  unfollowed.show();
  unfollowed.setSnapshot(meeting(60));
  QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QApplication::sendEvent(unfollowed.listView(), &pageDown);
  EXPECT_EQ(silent.count(), 0);
  EXPECT_EQ(unfollowed.follow(), std::nullopt);
}

// With taps on, a click on the time, on the speaker or between them plays from the row's
// start; with taps off nothing is reported.
TEST_F(TranscriptListTest, aTapReportsTheRowsStartOnlyWhenTapsAreOn) {
  MeetingSnapshot snapshot = meeting(3);
  snapshot.segments[1].speakerLabel = QStringLiteral("对方");
  deliver(snapshot);
  QSignalSpy taps(&list, &TranscriptList::tapped);
  const QRect row = rowRect(idOf(1));
  QWidget* viewport = list.listView()->viewport();

  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(row.left() + 14, row.center().y()));
  EXPECT_EQ(taps.count(), 0);

  list.setTapEnabled(true);
  for (const int x : {row.left() + 14, row.left() + 54, row.left() + 70}) {
    SCOPED_TRACE(x);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x, row.center().y()));
  }
  ASSERT_EQ(taps.count(), 3);
  for (const QList<QVariant>& tap : taps)
    EXPECT_EQ(tap.at(0).value<std::int64_t>(), 30'000);
}

// A segment of one run far longer than a row (a speech service stuck on one sound) breaks
// anywhere inside its row instead of running off it, the list asks no more width of the
// window, and the row's read-only text copies all of the segment.
TEST_F(TranscriptListTest, aSegmentOfOneLongRunBreaksInsideItsRow) {
  MeetingSnapshot snapshot = meeting(2);
  const QString run(100'000, u'=');
  snapshot.segments[1].text = run;
  deliver(snapshot);
  const QModelIndex row = list.model().indexFor(idOf(1));
  const int line = list.listView()->fontMetrics().height();
  EXPECT_GT(rowRect(idOf(1)).height(), 20 * line) << "the run was not broken";
  EXPECT_LE(list.minimumSizeHint().width(), list.width());

  list.listView()->edit(row);
  auto* text = list.findChild<QTextEdit*>(QStringLiteral("segmentText"));
  ASSERT_NE(text, nullptr);
  // It opens with all selected.
  text->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), run);
}

// The row's read-only text (a double click) lays out what the row shows, as the row does:
// words whole, only the run longer than a label broken anywhere, and no more of a very long
// segment than the row holds, so that it fits the row it covers (the whole of such a segment
// took minutes to lay out). A copy takes the segment's own text: what a selection covers,
// line ends as stored, or all of it.
TEST_F(TranscriptListTest, theRowsReadOnlyTextShowsTheRowAndCopiesTheSegment) {
  MeetingSnapshot snapshot = meeting(2);
  const QString words = QStringLiteral("Please keep these words whole on every line, ");
  const QString paragraph = words.repeated(3);
  const QString source = paragraph + QStringLiteral("\r\n") + paragraph + QString(100'000, u'=') +
                         QStringLiteral(" and the end.");
  snapshot.segments[1].text = source;
  deliver(snapshot);
  list.listView()->edit(list.model().indexFor(idOf(1)));
  auto* text = list.findChild<QTextEdit*>(QStringLiteral("segmentText"));
  ASSERT_NE(text, nullptr);
  QApplication::processEvents();

  const int line = text->fontMetrics().lineSpacing();
  EXPECT_LE(text->document()->size().height(), text->height() + line) << "more than the row shows";

  // Where each line of the text begins, after the first of its paragraph: the characters
  // seen on either side (a break opportunity of zero width is not seen).
  const QString shown = text->document()->toRawText();
  const auto seen = [&](int at, int step) {
    while (shown[at] == QChar(0x200B))
      at += step;
    return shown[at];
  };
  int brokenRun = 0;
  for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 1; i < layout->lineCount(); ++i) {
      const int at = block.position() + layout->lineAt(i).textStart();
      const QChar before = seen(at - 1, -1);
      const QChar after = seen(at, 1);
      ASSERT_FALSE(before.isLetter() && after.isLetter())
          << "a word broken at " << at << ": " << shown.mid(at - 10, 20).toStdString();
      if (after == u'=')
        ++brokenRun;
    }
  }
  EXPECT_GT(brokenRun, 20) << "the run was not broken";

  struct Case {
    const char* name;
    int from, to;  // in the text shown
    QString copied;
  };
  const int runStart = 2 * int(paragraph.size()) + 1;
  for (const Case& c : {Case{"a word", 0, 6, QStringLiteral("Please")},
                        Case{"across the line end", int(paragraph.size()) - 2,
                             int(paragraph.size()) + 7, QStringLiteral(", \r\nPlease")},
                        Case{"in the run", runStart, runStart + 9, QStringLiteral("=====")},
                        Case{"to the end", runStart, int(shown.size()),
                             source.sliced(runStart + 1)}}) {
    SCOPED_TRACE(c.name);
    QTextCursor cursor(text->document());
    cursor.setPosition(c.from);
    cursor.setPosition(c.to, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    text->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
  }
  text->selectAll();
  text->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), source);
}

} // namespace
} // namespace tov
