/*
 * Checks the two streams behind the notes display: the badge of each meeting in one map, and the
 * job and versions of a single meeting. The badge rules are laid out as a table, where each case
 * arranges its own meeting and one stream value answers for all of them. The other tests keep a
 * stream open and take a value after each commit, following a job from pending to its stored note.
 * Arrangements write through the store where they can and through raw SQL for states it would not
 * produce, such as an unknown job status.
 */
#include "NotesSamples.h"
#include "RecordSamples.h"
#include "StoreTestSupport.h"

#include "TovStore/Values/MeetingNotes.h"
#include "TovStore/Records/NoteVersionRecord.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace test;

// The job id decides the source as well: with one the note counts as automatic and storing it
// completes that job, without one it is a manual edit that leaves the jobs alone.
NoteVersionDraft jobNote(const QString& meetingID, const std::optional<QString>& jobID) {
  return NoteVersionDraft{.meetingID = meetingID,
                          .source = jobID ? NoteSource::automatic : NoteSource::manualEdit,
                          .jobID = jobID,
                          .basedOnVersionID = std::nullopt,
                          .form = NoteForm::synthesis,
                          .detailLevel = DetailLevel::balanced,
                          .modelName = QStringLiteral("model/large"),
                          .body = QStringLiteral("# 纪要"),
                          .promptTemplateName = std::nullopt};
}

class NotesStreams : public TwoMeetingsTest {
public:  // the arrangements of the badge table call the helpers
  void addMeeting(const QString& id) const {
    m_database->write([&](Transaction& tx) { insertMeeting(tx, id, id); });
  }
  // A job of the given stored status text, created `atMs` after the sample instant.
  void addJob(const QString& meetingID, const QString& jobID, const QString& status,
              qint64 atMs = 0) const {
    // Saved as a regular job first, then given its status by SQL, because the text may be one the
    // enum has no case for, such as "paused". This makes two commits, so a stream that is already
    // open would see the sample's running status in between.
    m_database->saveBriefingJob(meetingID, sampleJobState(jobID, 1), "CONFIG",
                                BriefingTrigger::automatic, sampleInstant(atMs));
    m_database->write([&](Transaction& tx) {
      tx.execute("UPDATE briefingJob SET status = ? WHERE id = ?", status, jobID);
    });
  }
  // Each version gets the same save time, which is enough here: the badge asks whether an alive
  // version exists, not which is newest.
  QString addVersion(const QString& meetingID) const {
    return m_database->saveNoteVersion(jobNote(meetingID, std::nullopt), sampleInstant()).id;
  }
  // SQL cannot bind table and column names as parameters, so they go into the text; the callers
  // pass literals for both. The time and the value to match are bound.
  void markDeleted(const char* table, const QString& column, const QString& value) const {
    m_database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE %1 SET deletedAt = ? WHERE %2 = ?")
                     .arg(QLatin1StringView(table), column),
                 someInstant, value);
    });
  }

};

TEST_F(NotesStreams, EachMeetingGetsTheBadgeOfItsNewestAliveJobAndItsVersions) {
  // `meetingID` doubles as the case's description and as the real id of its meeting, so the ids
  // must differ from one another. An empty `expected` means the meeting has no entry in the map at
  // all.
  struct Case {
    const char* meetingID;
    std::function<void(const NotesStreams&, const QString&)> arrange;
    std::optional<NoteBadge> expected;
  };
  // Builds an arrangement for one status. The job id is derived from the meeting id, which keeps
  // jobs of different cases apart in the shared database.
  const auto job = [](const char* status) {
    return [status](const NotesStreams& t, const QString& m) {
      t.addJob(m, m + "-J", QString::fromLatin1(status));
    };
  };
  const auto jobAndVersion = [](const char* status) {
    return [status](const NotesStreams& t, const QString& m) {
      t.addVersion(m);
      t.addJob(m, m + "-J", QString::fromLatin1(status));
    };
  };
  // The rules the cases spell out: a newest alive job that is pending or running gives generating,
  // whatever versions exist; otherwise an alive version gives ready; otherwise any other alive job
  // gives partial; with neither there is no entry.
  const Case cases[] = {
      {"running over versions", jobAndVersion("running"), NoteBadge::generating},
      {"running over three versions",
       [](const NotesStreams& t, const QString& m) {
         t.addVersion(m);
         t.addVersion(m);
         t.addVersion(m);
         t.addJob(m, m + "-J", "running");
       },
       NoteBadge::generating},
      {"pending, no version", job("pending"), NoteBadge::generating},
      {"failed over a version", jobAndVersion("failed"), NoteBadge::ready},
      {"cancelled over a version", jobAndVersion("cancelled"), NoteBadge::ready},
      {"failed, no version", job("failed"), NoteBadge::partial},
      {"cancelled, no version", job("cancelled"), NoteBadge::partial},
      {"unknown status, no version", job("paused"), NoteBadge::partial},
      {"unknown status over a version", jobAndVersion("paused"), NoteBadge::ready},
      {"versions, no job", [](const NotesStreams& t, const QString& m) { t.addVersion(m); },
       NoteBadge::ready},
      {"completed, its versions deleted",
       [](const NotesStreams& t, const QString& m) {
         // A completed job does not make a meeting ready by itself. Its versions are gone, so it
         // falls through to partial.
         t.addJob(m, m + "-J", "completed");
         t.markDeleted("noteVersion", "id", t.addVersion(m));
         t.markDeleted("noteVersion", "id", t.addVersion(m));
       },
       NoteBadge::partial},
      {"newest job deleted",
       [](const NotesStreams& t, const QString& m) {
         // The newer, failed job is deleted, so the older running one counts again. Looking at the
         // newest row before leaving out deleted ones would give partial.
         t.addJob(m, m + "-OLD", "running", 0);
         t.addJob(m, m + "-NEW", "failed", 1000);
         t.markDeleted("briefingJob", "id", m + "-NEW");
       },
       NoteBadge::generating},
      {"newer job finished",
       [](const NotesStreams& t, const QString& m) {
         // The older job still says running, but the newest alone decides; a search for any
         // running job would give generating.
         t.addJob(m, m + "-OLD", "running", 0);
         t.addJob(m, m + "-NEW", "failed", 1000);
       },
       NoteBadge::partial},
      {"newest two at one instant, the larger id running",
       [](const NotesStreams& t, const QString& m) {
         // With equal creation times the larger id counts as newer, so B wins. The next case swaps
         // the two statuses, so a rule that favoured one status over the id would fail in one of
         // them.
         t.addJob(m, m + "-A", "failed", 500);
         t.addJob(m, m + "-B", "running", 500);
       },
       NoteBadge::generating},
      {"newest two at one instant, the larger id failed",
       [](const NotesStreams& t, const QString& m) {
         t.addJob(m, m + "-A", "running", 500);
         t.addJob(m, m + "-B", "failed", 500);
       },
       NoteBadge::partial},
      {"several versions, one deleted, no job",
       [](const NotesStreams& t, const QString& m) {
         // The deleted version lies between two alive ones and must not hide them.
         t.addVersion(m);
         t.markDeleted("noteVersion", "id", t.addVersion(m));
         t.addVersion(m);
       },
       NoteBadge::ready},
      // Ids whose UTF-8 and UTF-16 orders differ, one with versions, one with a job.
      {"\uFF01 versions, no job", [](const NotesStreams& t, const QString& m) { t.addVersion(m); },
       NoteBadge::ready},
      {"\U0001F600 failed, no version", job("failed"), NoteBadge::partial},
      {"\U0001F600 running over a version", jobAndVersion("running"), NoteBadge::generating},
      {"all jobs deleted",
       [](const NotesStreams& t, const QString& m) {
         // The only job is deleted and there is no version, so the meeting drops out of the map
         // instead of turning partial.
         t.addJob(m, m + "-J", "running");
         t.markDeleted("briefingJob", "id", m + "-J");
       },
       std::nullopt},
      {"nothing", [](const NotesStreams&, const QString&) {}, std::nullopt},
      // The empty id sorts first: the walk has stood on no meeting yet.
      {"", [](const NotesStreams& t, const QString& m) { t.addVersion(m); }, NoteBadge::ready},
  };
  QMap<QString, NoteBadge> expected;
  for (const Case& c : cases) {
    // The ids go beyond ASCII, and their order depends on the encoding. U+1F600 is F0 9F 98 80 in
    // UTF-8, after U+FF01 with EF BC 81, but its UTF-16 form starts with D83D, which is before
    // FF01. Code that walks jobs and versions side by side must therefore compare ids the way its
    // rows are sorted.
    const QString meetingID = QString::fromUtf8(c.meetingID);
    addMeeting(meetingID);
    c.arrange(*this, meetingID);
    if (c.expected)
      expected.insert(meetingID, *c.expected);
  }
  // Opened after all meetings are arranged, so the first value covers the entire table and the
  // commits above bring none of their own.
  auto badges = m_database->observeNoteBadges();
  const auto value = nextValue(badges);
  ASSERT_TRUE(value.has_value());
  // Goes case by case first, so that a failure names its case; a mismatch of the whole map would
  // not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meetingID);
    const QString meetingID = QString::fromUtf8(c.meetingID);
    EXPECT_EQ(value->contains(meetingID), c.expected.has_value());
    // Without the `contains` check a missing entry would be compared as a default-made badge and
    // reported as a wrong one.
    if (c.expected && value->contains(meetingID)) {
      EXPECT_EQ(value->value(meetingID), *c.expected);
    }
  }
  // Also catches entries no case asked for, such as one for the fixture's own M1 or M2, which have
  // neither jobs nor versions here.
  EXPECT_EQ(*value, expected);
}

TEST_F(NotesStreams, TheBadgeGoesFromGeneratingToReadyAsAJobRuns) {
  // M2 is ready before the stream opens and stays in each expected map, so a change to M1 that
  // disturbed another meeting's badge would show.
  addVersion("M2");
  auto badges = m_database->observeNoteBadges();
  using Badges = QMap<QString, NoteBadge>;
  EXPECT_EQ(nextValue(badges), (Badges{{"M2", NoteBadge::ready}}));

  // The sample job starts as running with partial parts, so all statuses are set back to pending
  // to begin at the job's start.
  BriefingJobState job = sampleJobState("J", 3);
  job.status = BriefingJobStatus::pending;
  for (BriefingPartState& part : job.parts)
    part.status = BriefingPartStatus::pending;
  m_database->saveBriefingJob("M1", job, "CONFIG", BriefingTrigger::automatic, sampleInstant());
  EXPECT_EQ(nextValue(badges), (Badges{{"M1", NoteBadge::generating}, {"M2", NoteBadge::ready}}));

  job.status = BriefingJobStatus::running;
  // Each save is a commit and brings a value even though the badges stay equal, so one value is
  // taken per round. After the last round all parts are complete, but the job is still running and
  // the badge remains generating.
  for (qsizetype i = 0; i < job.parts.size(); ++i) {
    job.parts[i].status = BriefingPartStatus::complete;
    m_database->saveBriefingJob("M1", job, "CONFIG", BriefingTrigger::automatic,
                                sampleInstant(1000 * (i + 1)));
    EXPECT_EQ(nextValue(badges),
              (Badges{{"M1", NoteBadge::generating}, {"M2", NoteBadge::ready}}));
  }

  // Storing the note also completes job J, so the very next value is ready; no value with the job
  // finished but the note missing comes between.
  m_database->saveNoteVersion(jobNote("M1", QStringLiteral("J")), sampleInstant(9000));
  EXPECT_EQ(nextValue(badges), (Badges{{"M1", NoteBadge::ready}, {"M2", NoteBadge::ready}}));
}

TEST_F(NotesStreams, AMeetingsNotesFollowItsLatestJobAndVersions) {
  auto notes = m_database->observeMeetingNotes("M1");
  EXPECT_EQ(nextValue(notes), MeetingNotes());

  // Each save brings one value whose job has exactly the parts of that save.
  for (int partCount : {4, 2, 5}) {
    SCOPED_TRACE(partCount);
    const BriefingJobState job = sampleJobState("J", partCount);
    m_database->saveBriefingJob("M1", job, "CONFIG", BriefingTrigger::manual,
                                sampleInstant(partCount));
    const auto value = nextValue(notes);
    ASSERT_TRUE(value.has_value() && value->latestJob.has_value());
    // The sample sets a retry delay and repair flags that are never stored; asStored puts both
    // back to their defaults before the comparison.
    EXPECT_EQ(value->latestJob->state, asStored(job));
    EXPECT_EQ(value->latestJob->trigger, BriefingTrigger::manual);
    EXPECT_TRUE(value->versions.isEmpty());
  }

  // A commit on another meeting's notes may bring an unchanged value.
  m_database->saveNoteVersion(jobNote("M2", std::nullopt), sampleInstant());
  const NoteVersionRecord first =
      m_database->saveNoteVersion(jobNote("M1", QStringLiteral("J")), sampleInstant(10000));
  auto value = nextValue(notes);
  // Skips values that do not have the version yet, and ends as well when the stream does, which
  // the check after it reports.
  while (value && value->versions.isEmpty())  // the commit on M2 may bring a value too
    value = nextValue(notes);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->versions, QList<NoteVersionRecord>{first});
  EXPECT_EQ(value->currentVersion(), first);
  // The sample was saved as running; storing a note that names J completed it, and that shows in
  // the same value as the note.
  EXPECT_EQ(value->latestJob->state.status, BriefingJobStatus::completed);

  const NoteVersionRecord edited =
      m_database->saveNoteVersion(jobNote("M1", std::nullopt), sampleInstant(20000));
  value = nextValue(notes);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->currentVersion()->id, edited.id);
  // Moves the flag back to the older version. The list keeps its order, so `edited` is still first
  // although it is no longer current: readers must go by the flag, not the position.
  m_database->setCurrentNoteVersion(first.id, "M1", sampleInstant(30000));
  value = nextValue(notes);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->currentVersion()->id, first.id);
  ASSERT_EQ(value->versions.size(), 2);
  EXPECT_EQ(value->versions[0].id, edited.id);

  // A deleted meeting still shows its notes.
  m_database->write([](Transaction& tx) { markMeetingDeleted(tx, "M1"); });
  // A new stream, so this checks what a page opened after the deletion gets. It differs from the
  // meeting snapshot, which is empty for a deleted meeting.
  auto afterDeletion = m_database->observeMeetingNotes("M1");
  const auto kept = nextValue(afterDeletion);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->versions.size(), 2);
  EXPECT_TRUE(kept->latestJob.has_value());
}

TEST(MeetingNotesValue, TheCurrentVersionIsTheFirstListedOneMarkedCurrent) {
  NoteVersionRecord version{};
  version.id = QStringLiteral("V1");
  // Two copies of one record, told apart by the id set on the next line; neither is marked current
  // yet.
  MeetingNotes notes{.latestJob = std::nullopt, .versions = {version, version}};
  notes.versions[1].id = QStringLiteral("V2");
  EXPECT_EQ(notes.currentVersion(), std::nullopt);
  notes.versions[1].isCurrent = true;
  EXPECT_EQ(notes.currentVersion()->id, "V2");
  // With both marked, the one listed first wins over the one marked first, so the result depends
  // on the list's order.
  notes.versions[0].isCurrent = true;
  EXPECT_EQ(notes.currentVersion()->id, "V1");
}

} // namespace
} // namespace tov
