/*
 * Checks how note versions are stored, listed and switched, and above all that a meeting with
 * versions keeps exactly one of them current. Most tests store versions at chosen instants in the
 * meetings M1 and M2, then compare what the store lists with what raw SQL finds in the table. The
 * instants matter, since they decide both the listing order and the updatedAt values. The last
 * test drops the fixture and lets two writers and a watcher, each with its own database handle,
 * work on one file at once.
 */
#include "NotesSamples.h"
#include "RecordSamples.h"
#include "StoreTestSupport.h"

#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Errors/NoteVersionStoreError.h"
#include "TovStore/Records/RecordOperations.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace tov {
namespace {

using namespace test;

// Everything but the meeting and the body is fixed. BASE is not the id of a stored version, and
// saving succeeds all the same, so the store does not require the version an edit was based on to
// exist.
NoteVersionDraft draft(const QString& meetingID, const QString& body) {
  return NoteVersionDraft{.meetingID = meetingID,
                          .source = NoteSource::manualEdit,
                          .jobID = std::nullopt,
                          .basedOnVersionID = QStringLiteral("BASE"),
                          .form = NoteForm::synthesis,
                          .detailLevel = DetailLevel::detailed,
                          .modelName = QStringLiteral("model/large"),
                          .body = body,
                          .promptTemplateName = QStringLiteral("周会模板")};
}

// The ids of the meeting's current rows, deleted ones included.
QStringList currentVersions(Transaction& tx, const QString& meetingID) {
  return rowTexts(tx, "SELECT id FROM noteVersion WHERE meetingID = ? AND isCurrent = 1",
                  meetingID);
}

// Wraps the calls the tests repeat. The checks on the flag and on the row count read the table
// directly, so they do not rely on the listing under test.
class NoteVersionStore : public TwoMeetingsTest {
protected:
  // `atMs` moves the save time relative to the sample instant; that time becomes both createdAt
  // and updatedAt of the new version.
  NoteVersionRecord store(const QString& meetingID, qint64 atMs,
                          const QString& body = QStringLiteral("# 纪要")) const {
    return m_database->saveNoteVersion(draft(meetingID, body), sampleInstant(atMs));
  }
  [[nodiscard]] QStringList current(const QString& meetingID) const {
    return m_database->read([&](Transaction& tx) { return currentVersions(tx, meetingID); });
  }
  // Counts across both meetings and includes deleted rows, so a write that should have been
  // refused cannot hide.
  [[nodiscard]] qint64 versionCount() const {
    return m_database->read(
        [](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM noteVersion"); });
  }

};

TEST_F(NoteVersionStore, StoresTheBodyAsGivenAndReadsBackTheRecordItReturned) {
  // Leading and trailing line breaks and the two spaces at a line's end would be lost to any
  // trimming; in Markdown those two spaces are a line break.
  const QString body = QStringLiteral("\n\n# 纪要\n\n- 结论 / 下一步  \n\n");
  const NoteVersionRecord stored = store("M1", 0, body);
  EXPECT_EQ(stored.body, body);
  EXPECT_TRUE(stored.isCurrent);
  EXPECT_EQ(stored.deviceID, "DEVICE-TEST");
  EXPECT_EQ(stored.createdAt, sampleInstant());
  EXPECT_EQ(stored.updatedAt, sampleInstant());
  EXPECT_EQ(m_database->fetchNoteVersions("M1"), QList<NoteVersionRecord>{stored});
}

TEST_F(NoteVersionStore, RefusesABlankBodyBeforeLookingAtTheMeeting) {
  // A null string, ASCII white space, and Unicode white space: the ideographic space, the line
  // separator and the next-line control. Blank is meant in the Unicode sense, not just ASCII.
  const QString bodies[] = {QString(), QStringLiteral(" \n\t\r\n"),
                            QStringLiteral("\u3000\u2028\u0085")};
  for (const QString& body : bodies) {
    SCOPED_TRACE(body.toStdString());
    expectErrorCase(NoteVersionStoreError::Case::emptyBody, [&] { store("M1", 0, body); });
    // With an unknown meeting the error is still the one about the body, which fixes the order of
    // the two checks.
    expectErrorCase(NoteVersionStoreError::Case::emptyBody,
                    [&] { store("NO-MEETING", 0, body); });
  }
  EXPECT_EQ(versionCount(), 0);
}

TEST_F(NoteVersionStore, TheLaterOfTwoVersionsIsCurrentAndListedFirst) {
  // The M2 version falls between the two instants of M1, yet each meeting keeps its own current
  // version.
  const NoteVersionRecord first = store("M1", 0);
  const NoteVersionRecord second = store("M1", 1000);
  const NoteVersionRecord other = store("M2", 500);
  EXPECT_EQ(current("M1"), QStringList(second.id));
  EXPECT_EQ(current("M2"), QStringList(other.id));

  const QList<NoteVersionRecord> listed = m_database->fetchNoteVersions("M1");
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[0], second);
  // Compared by id alone: `first` was returned while it was still current, and storing the second
  // version has since changed its flag and updatedAt.
  EXPECT_EQ(listed[1].id, first.id);
  EXPECT_FALSE(listed[1].isCurrent);
  EXPECT_EQ(listed[1].updatedAt, sampleInstant(1000));  // when it stopped being current
}

TEST_F(NoteVersionStore, VersionsOfOneInstantAreListedByDescendingID) {
  for (int i = 0; i < 6; ++i)
    store("M1", 0);
  QStringList listed;
  for (const NoteVersionRecord& version : m_database->fetchNoteVersions("M1"))
    listed << version.id;
  // The ids are generated, so the expected order is found by sorting what was listed; the save
  // time is equal for all six and cannot decide.
  QStringList expected = listed;
  std::sort(expected.begin(), expected.end(), std::greater<>());
  EXPECT_EQ(listed, expected);
}

TEST_F(NoteVersionStore, StoringAJobsNoteCompletesThatJob) {
  // The sample job is running and has a stop reason, so both have something to lose when the note
  // is stored.
  BriefingJobState job = sampleJobState("J", 2);
  job.stopReason = QStringLiteral("正在整理");
  m_database->saveBriefingJob("M1", job, "CONFIG", BriefingTrigger::automatic, sampleInstant());

  NoteVersionDraft fromJob = draft("M1", "# 纪要");
  fromJob.source = NoteSource::automatic;
  fromJob.jobID = QStringLiteral("J");
  fromJob.basedOnVersionID.reset();
  const NoteVersionRecord version = m_database->saveNoteVersion(fromJob, sampleInstant(3000));
  // The columns come back joined by bars. Nothing between the first two means the stop reason was
  // cleared, and updatedAt is the note's save time, 3000 ms after the sample instant, not the
  // job's.
  EXPECT_EQ(m_database->read([](Transaction& tx) {
    return rowTexts(tx, "SELECT status, stopReason, resultNoteVersionID, updatedAt "
                        "FROM briefingJob WHERE id = 'J'");
  }),
            QStringList("completed||" + version.id + "|2025-03-07 09:05:06.250"));

  // A job id without a row is no error.
  fromJob.jobID = QStringLiteral("NO-JOB");
  EXPECT_NO_THROW(m_database->saveNoteVersion(fromJob, sampleInstant(4000)));
  EXPECT_EQ(versionCount(), 2);
}

TEST_F(NoteVersionStore, MakingAVersionCurrentMovesTheFlag) {
  const NoteVersionRecord first = store("M1", 0);
  const NoteVersionRecord second = store("M1", 1000);
  // `second` is the later version and so the current one until here; an explicit choice overrides
  // that.
  m_database->setCurrentNoteVersion(first.id, "M1", sampleInstant(2000));
  EXPECT_EQ(current("M1"), QStringList(first.id));

  // Again: still current, touched at the new time.
  m_database->setCurrentNoteVersion(first.id, "M1", sampleInstant(3000));
  const QList<NoteVersionRecord> listed = m_database->fetchNoteVersions("M1");
  ASSERT_EQ(listed.size(), 2);
  // Still second in the list: switching changes the flag and updatedAt, not the place, which
  // follows creation.
  EXPECT_EQ(listed[1].id, first.id);
  EXPECT_TRUE(listed[1].isCurrent);
  EXPECT_EQ(listed[1].updatedAt, sampleInstant(3000));
  // Stays at 2000, when it lost the flag. The repeated switch at 3000 did not touch a version that
  // was no longer current.
  EXPECT_EQ(listed[0].updatedAt, sampleInstant(2000));
  EXPECT_EQ(listed[0].body, second.body);
}

TEST_F(NoteVersionStore, RefusesToMakeCurrentWhatIsNoAliveVersionOfTheMeeting) {
  // Stored at 0, 1000 and 1500, so `kept` is M1's current version and `deleted` has already lost
  // the flag before it is marked deleted.
  const NoteVersionRecord mine = store("M1", 0);
  const NoteVersionRecord deleted = store("M1", 1000);
  const NoteVersionRecord kept = store("M1", 1500);
  const NoteVersionRecord theirs = store("M2", 2000);
  m_database->write([&](Transaction& tx) {
    tx.execute("UPDATE noteVersion SET deletedAt = ? WHERE id = ?", someInstant, deleted.id);
  });
  struct Case {
    const char* name;
    QString versionID;
  };
  const Case cases[] = {{"another meeting's version", theirs.id},
                        {"a deleted version", deleted.id},
                        {"no version", QStringLiteral("NONE")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectErrorCase(NoteVersionStoreError::Case::versionNotFound, [&] {
      m_database->setCurrentNoteVersion(c.versionID, "M1", sampleInstant(5000));
    });
  }
  // A refused switch must leave the old flag in place. Clearing it before finding the target
  // missing, without rolling back, would leave M1 with no current version.
  EXPECT_EQ(current("M1"), QStringList(kept.id));
  EXPECT_EQ(current("M2"), QStringList(theirs.id));

  // A deleted meeting refuses both writes; its current version stays.
  m_database->write([](Transaction& tx) { markMeetingDeleted(tx, "M1"); });
  // `mine` is an alive version of M1, so the meeting itself is the one reason left to refuse, and
  // the error is the meeting's, not the version's.
  expectErrorCase(MeetingDeletionError::Case::notFound, [&] {
    m_database->setCurrentNoteVersion(mine.id, "M1", sampleInstant(5000));
  });
  expectErrorCase(MeetingDeletionError::Case::notFound, [&] { store("M1", 5000); });
  EXPECT_EQ(current("M1"), QStringList(kept.id));
  // mine, deleted, kept and theirs; the refused save added no fifth row.
  EXPECT_EQ(versionCount(), 4);

  // Its alive versions are still listed.
  QStringList listed;
  for (const NoteVersionRecord& version : m_database->fetchNoteVersions("M1"))
    listed << version.id;
  EXPECT_EQ(listed, (QStringList{kept.id, mine.id}));
}

// Two handles on one file, as two writers that cannot share a lock in memory, store and
// switch versions of one meeting at once; a third watches every committed state.
TEST(NoteVersionRace, RacingWritersNeverLeaveTwoCurrentVersions) {
  DatabaseFolder folder;
  const auto setup = folder.open();
  setup->write([](Transaction& tx) { insertMeeting(tx, "M1", "周会"); });
  // Stored before the threads start, so the watcher must count exactly one from its first read,
  // never zero.
  const QString firstID = setup->saveNoteVersion(draft("M1", "# 0"), sampleInstant()).id;

  constexpr int rounds = 60;
  // Shared between the threads, hence atomic: one tells the watcher when to stop, the other counts
  // errors from both writers.
  std::atomic<bool> writing = true;
  std::atomic<int> failures = 0;
  // Each writer opens its own handle inside its thread, so a lock held in one handle's memory
  // could not protect the other; the database has to keep the rule. The seed fixes a writer's
  // sequence of choices, not how the two interleave.
  const auto writer = [&](int seed) {
    const auto database = folder.open();
    std::mt19937 random(seed);
    // Holds the shared first version and the writer's own, so each switch names a version that
    // exists and a refusal counts as a real failure.
    QStringList known{firstID};
    for (int round = 0; round < rounds; ++round) {
      // An exception leaving a thread's function would end the whole test program, so it is
      // counted and reported here instead.
      try {
        if (random() % 2 == 0) {
          known << database->saveNoteVersion(draft("M1", QStringLiteral("# %1").arg(round)),
                                             sampleInstant(round))
                       .id;
        } else {
          database->setCurrentNoteVersion(known[random() % known.size()], "M1",
                                          sampleInstant(round));
        }
      } catch (const std::exception& error) {
        ++failures;
        ADD_FAILURE() << error.what();
      }
    }
  };
  // Filled by the watcher alone and read after that thread has been waited for, so it needs no
  // lock.
  std::vector<qint64> observedCounts;
  const auto watcher = [&] {
    const auto database = folder.open();
    while (writing) {
      observedCounts.push_back(database->read([](Transaction& tx) {
        return scalar(tx, "SELECT COUNT(*) FROM noteVersion WHERE meetingID = 'M1' AND "
                          "isCurrent = 1");
      }));
    }
  };

  std::unique_ptr<QThread> watching(QThread::create(watcher));
  std::unique_ptr<QThread> first(QThread::create(writer, 1));
  std::unique_ptr<QThread> second(QThread::create(writer, 2));
  watching->start();
  first->start();
  second->start();
  // The order matters: wait for both writers, then clear the flag, then wait for the watcher. Its
  // loop ends on that flag, so waiting for it first would hang. The waits also keep the QThread
  // objects from being destroyed while running.
  first->wait();
  second->wait();
  writing = false;
  watching->wait();

  EXPECT_EQ(failures, 0);
  // all_of is true for an empty list, so without this check a watcher that saw nothing would pass.
  ASSERT_FALSE(observedCounts.empty());
  EXPECT_TRUE(std::all_of(observedCounts.cbegin(), observedCounts.cend(),
                          [](qint64 count) { return count == 1; }));
  EXPECT_EQ(setup->read([](Transaction& tx) { return currentVersions(tx, "M1"); }).size(), 1);
}

} // namespace
} // namespace tov
