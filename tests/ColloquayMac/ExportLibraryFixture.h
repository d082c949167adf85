#pragma once

// A real database file holding one project with meetings, notes, an outline, segments,
// recordings and a library, another project, and a deleted meeting: what the loader and
// the export service tests read.

#include "TovCore/Outline/OutlineState.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/StoreTestSupport.h"

#include <QTimeZone>

namespace tov::test {

class ExportLibraryFixture : public StoreTest {
protected:
  void SetUp() override {
    // Created one instant before the other project, which gives the two a definite creation order.
    project = database().createProject(QStringLiteral("客户 A"), QString(), instant(0));
    other = database().createProject(QStringLiteral("客户 B"), QString(), instant(1));
    first = meetingIn(project.id, QStringLiteral("周会"), 10);
    second = meetingIn(project.id, QStringLiteral("评审"), 20);
    gone = meetingIn(project.id, QStringLiteral("已删的会"), 30);
    elsewhere = meetingIn(other.id, QStringLiteral("别处的会"), 40);

    const AudioChunkRecord chunk = addChunk(database(), first, 0, 0);
    database().write([&](Transaction& tx) {
      // The later sentence is inserted first: a reader that relied on insertion order instead of
      // the start times, 5000 and 1000, would put them the wrong way round.
      insertSegment(tx, QStringLiteral("S2"), first.id(), chunk.id, 5000, QStringLiteral("第二句"));
      insertSegment(tx, QStringLiteral("S1"), first.id(), chunk.id, 1000, QStringLiteral("第一句"));
      // What the service heard differs from the corrected text the export must carry.
      tx.execute(QStringLiteral("UPDATE segment SET rawText = '第一据', speakerLabel = '我' "
                                "WHERE id = 'S1'"));
      tx.execute(QStringLiteral("UPDATE segment SET rawText = '地二句', speakerLabel = '对方' "
                                "WHERE id = 'S2'"));
      // A correction note of 3 March 2025, 09:05 local time.
      insertNoteVersion(tx, QStringLiteral("N1"), first.id(), QStringLiteral("## 纪要"), true);
      // The time is stored as UTC text, so it depends on the machine's zone: at UTC+8 it is
      // "2025-03-03 01:05:00.000". Read back as local time it is 09:05 everywhere.
      tx.execute(QStringLiteral("UPDATE noteVersion SET source = 'correction', createdAt = ? "
                                "WHERE id = 'N1'"),
                 QDateTime(QDate(2025, 3, 3), QTime(9, 5), QTimeZone::systemTimeZone())
                     .toUTC()
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    });
    OutlineState outline = OutlineState::empty();
    // One node has a time and a point under it, the other has neither, so both shapes reach the
    // export.
    outline.nodes = {{QStringLiteral("on-1"), QStringLiteral("开场"), 1000, {QStringLiteral("问候")}},
                     {QStringLiteral("on-2"), QStringLiteral("总结"), std::nullopt, {}}};
    database().saveOutline(first.id(), outline, OutlineStatus::idle, QString(), std::nullopt,
                           QString(), instant(50));
    // Only the recording is marked as purged; the meeting itself stays and can still be exported.
    database().markRecordingsPurged({second.recordings[0].id}, instant(60));

    // Has an alias, a role and a mention in the first meeting; the second person has none of
    // these.
    zhang = database().createPerson(project.id, QStringLiteral("张三"), {QStringLiteral("老张")},
                                    QStringLiteral("经理"), QString(), QString(), instant(70));
    li = database().createPerson(project.id, QStringLiteral("李四"), {}, QString(), QString(),
                                 QString(), instant(71));
    database().addPersonMention(zhang.id, first.id(), MentionOrigin::manual, instant(72));
    // Must come before the deletion below, while the source meeting still exists.
    todoFromGone = database().createTodo(project.id, QStringLiteral("发报价"), QStringLiteral("张三"),
                                         QStringLiteral("周五"), {{QStringLiteral("草稿"), true}},
                                         QString(), gone.id(), QStringLiteral("05:00"), instant(73));
    todoFromNowhere = database().createTodo(project.id, QStringLiteral("回电话"), QString(),
                                            QString(), {}, QString(), std::nullopt,
                                            QString(), instant(74));
    card = database().createLearningCard(project.id, LearningCardType::caseStudy,
                                         QStringLiteral("定价"), QStringLiteral("摘要"), QString(),
                                         QString(), {QStringLiteral("价格")}, first.id(),
                                         QString(), instant(75));
    (void)database().deleteMeeting(gone.id(), instant(80), [](const QString&) {});
  }

  // Takes a meeting through start, finish and move in that order. With `at` 10 it starts at 10,
  // finishes at 15 and is moved at 16, so meetings 10 apart do not overlap.
  StartedMeeting meetingIn(const QString& projectID, const QString& title, double at) {
    StartedMeeting started = startMeeting(database(), instant(at), CaptureMode::micOnly, title);
    database().markMeetingFinishing(started.id(), instant(at + 5));
    database().moveMeetingToProject(started.id(), projectID, false, instant(at + 6));
    // Read again because the record from the start predates the finish and the move. The meeting
    // has to exist, as the result is dereferenced unchecked.
    started.meeting = *database().fetchMeeting(started.id());
    return started;
  }

  ProjectRecord project;
  ProjectRecord other;
  StartedMeeting first;   // notes, outline, two corrected segments of two speakers, a live
                          // recording, 张三
  StartedMeeting second;  // nothing but a purged recording
  // The struct outlives the deletion, so its id can still be used to ask for a meeting that is
  // gone.
  StartedMeeting gone;    // deleted; the source of a todo
  // Belongs to the other project: naming it in a request for `project` makes a request that cannot
  // be loaded.
  StartedMeeting elsewhere;
  PersonRecord zhang;
  PersonRecord li;
  TodoRecord todoFromGone;
  TodoRecord todoFromNowhere;
  LearningCardRecord card;
};

} // namespace tov::test
