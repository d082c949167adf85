/*
 * Checks how briefing jobs and their parts are stored: which columns hold them, which values a
 * later save may change and which jobs each query finds. The first two tests work on record values
 * without a database. The others go through the fixture, whose save() stores a state as one job
 * row plus one row per part, and then read it back through the fetch methods or with plain SQL.
 * Where a test needs a row that save() does not write, such as a deleted job, it saves first and
 * then changes the row directly.
 */
#include "NotesSamples.h"
#include "RecordSamples.h"
#include "StoreTestSupport.h"

#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/RecordOperations.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace test;

// sampleJobRow() and save() share this id, so a test can expect it for a job saved through the
// fixture. A test that needs a different id calls saveBriefingJob() itself.
const QString config = QStringLiteral("LLM-CONFIG");

// A job row with every column set, as a save of sampleJobState() writes it.
BriefingJobRecord sampleJobRow() {
  // The empty braces give the fields not assigned below their default values instead of
  // indeterminate ones.
  BriefingJobRecord row{};
  row.id = QStringLiteral("J");
  row.createdAt = sampleInstant();
  row.updatedAt = sampleInstant(1000);
  row.deviceID = QStringLiteral("DEVICE-A");
  row.meetingID = QStringLiteral("M1");
  row.providerConfigID = config;
  row.trigger = BriefingTrigger::manual;
  // The state carries the same id as the row and has no parts, because parts live in rows of their
  // own and are handed to jobState() separately.
  row.assignState(sampleJobState(row.id, 0));
  return row;
}

// A prompt exists only when its name, mode and text columns are all set; one NULL among them drops
// the whole prompt and leaves the languages alone. A NULL output language reads as automatic and a
// NULL resolved language as zhHans.
TEST(BriefingJobRows, PromptAndLanguageColumnsReadBackAsTheOptionsSay) {
  struct Case {
    const char* name;
    // Changes a row built afresh for the case, so one case cannot leak into the next.
    std::function<void(BriefingJobRecord&)> change;
    std::optional<PromptCustomization> prompt;
    OutputLanguage outputLanguage;
    ResolvedOutputLanguage resolvedLanguage;
  };
  // Must match the prompt that sampleJobState() sets, since the first case changes nothing and
  // expects exactly this value.
  const PromptCustomization stored{QStringLiteral("周会模板"), PromptMode::replace,
                                   QStringLiteral("只写结论")};
  const Case cases[] = {
      {"all three prompt columns", [](BriefingJobRecord&) {}, stored, OutputLanguage::english,
       ResolvedOutputLanguage::english},
      {"mode NULL", [](BriefingJobRecord& r) { r.promptMode.reset(); }, std::nullopt,
       OutputLanguage::english, ResolvedOutputLanguage::english},
      {"name NULL", [](BriefingJobRecord& r) { r.promptName.reset(); }, std::nullopt,
       OutputLanguage::english, ResolvedOutputLanguage::english},
      {"text NULL", [](BriefingJobRecord& r) { r.promptText.reset(); }, std::nullopt,
       OutputLanguage::english, ResolvedOutputLanguage::english},
      {"empty texts are a customization",
       [](BriefingJobRecord& r) {
         // An optional holding QString() is set, unlike one after reset(). If encoding turned Qt's
         // null string into a database NULL, the prompt would vanish as in the NULL cases above.
         r.promptName = QString();
         r.promptText = QString();
       },
       PromptCustomization{QString(), PromptMode::replace, QString()}, OutputLanguage::english,
       ResolvedOutputLanguage::english},
      {"rows from before output languages",
       [](BriefingJobRecord& r) {
         r.outputLanguage.reset();
         r.resolvedLanguage.reset();
       },
       stored, OutputLanguage::automatic, ResolvedOutputLanguage::zhHans},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BriefingJobRecord row = sampleJobRow();
    c.change(row);
    // Through the stored row, as a read would see it.
    const BriefingJobState state = decodeRecord<BriefingJobRecord>(encodeRecord(row)).jobState({});
    EXPECT_EQ(state.options.prompt, c.prompt);
    EXPECT_EQ(state.options.outputLanguage, c.outputLanguage);
    EXPECT_EQ(state.resolvedLanguage, c.resolvedLanguage);
  }
}

// The parts go in as c(2), a1(0), b(1), a2(0), so jobState() has to sort by index. a1 must stay
// before a2, which a sort that is not stable would not guarantee.
TEST(BriefingJobRows, PartsComeBackInIndexOrderKeepingTheOrderOfEqualIndexes) {
  const QDateTime now = sampleInstant();
  // The text labels each part, because the index alone cannot tell the two parts with index 0
  // apart.
  auto part = [&](std::int64_t index, const char* text) {
    BriefingPartState state = samplePart(index);
    state.text = QString::fromUtf8(text);
    return BriefingPartRecord::fromState(state, QStringLiteral("J"), now, "DEVICE-A");
  };
  const BriefingJobState state =
      sampleJobRow().jobState({part(2, "c"), part(0, "a1"), part(1, "b"), part(0, "a2")});
  QStringList texts;
  for (const BriefingPartState& p : state.parts)
    texts << QStringLiteral("%1:%2").arg(p.index).arg(p.text);
  EXPECT_EQ(texts, (QStringList{"0:a1", "0:a2", "1:b", "2:c"}));
}

// Builds on a base fixture that supplies m_database and m_folder, with meetings M1 and M2 already
// there for jobs to belong to.
class BriefingJobStore : public TwoMeetingsTest {
protected:

  // atMs is the save time in milliseconds after sampleInstant(): with 09:05:03.250 as the base,
  // 5000 means 09:05:08.250. On a job's first save it becomes the creation time, which the
  // ordering tests rely on.
  void save(const BriefingJobState& state, qint64 atMs = 0,
            BriefingTrigger trigger = BriefingTrigger::automatic,
            const QString& meetingID = QStringLiteral("M1")) const {
    m_database->saveBriefingJob(meetingID, state, config, trigger, sampleInstant(atMs));
  }
  // Gives one "id|index|createdAt" text per part. The column name is quoted because INDEX is an
  // SQL keyword.
  [[nodiscard]] QStringList partRows(const QString& jobID) const {
    return m_database->read([&](Transaction& tx) {
      return rowTexts(tx, "SELECT id, \"index\", createdAt FROM briefingPart WHERE jobID = ? "
                          "ORDER BY \"index\"",
                      jobID);
    });
  }
  // Writes a column behind the store's back. The column name is spliced into the text because an
  // SQL placeholder can stand only for a value, so pass fixed names here; the value and the id are
  // bound.
  void setColumn(const char* column, const QString& value, const QString& jobID) const {
    m_database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE briefingJob SET %1 = ? WHERE id = ?")
                     .arg(QLatin1StringView(column)),
                 value, jobID);
    });
  }

};

// Saving five parts and then three must remove the two that are gone, not merely overwrite the
// first three.
TEST_F(BriefingJobStore, AJobSavedWithFewerPartsReadsBackWithExactlyThoseInANewHandle) {
  save(sampleJobState("J", 5));
  const BriefingJobState fewer = sampleJobState("J", 3);
  save(fewer, 2000);
  // Dropping the handle before opening the folder again means the checks below see what reached
  // the disk, not something the first handle kept in memory.
  m_database.reset();

  const auto reopened = m_folder.open();
  const auto stored = reopened->fetchStoredBriefingJob("J");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->state, asStored(fewer));
  EXPECT_EQ(stored->state.parts.size(), 3);
  EXPECT_EQ(stored->meetingID, "M1");
  EXPECT_EQ(stored->providerConfigID, config);
  EXPECT_EQ(stored->trigger, BriefingTrigger::automatic);
  EXPECT_EQ(stored->createdAt, sampleInstant());
  EXPECT_EQ(stored->updatedAt, sampleInstant(2000));
  // Counts the whole table, so leftover rows of the first save would show up even if the fetch did
  // not return them.
  EXPECT_EQ(reopened->read([](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM briefingPart");
  }),
            3);
}

TEST_F(BriefingJobStore, WritesEveryColumnInItsStoredForm) {
  BriefingJobState state = sampleJobState("J", 0);
  // With the prompt cleared, its three columns must be NULL. The output language becomes automatic
  // while the resolved language keeps the sample's English, so the two language columns hold
  // different texts.
  state.options.prompt.reset();
  state.options.outputLanguage = OutputLanguage::automatic;
  // Indexes 3 and 10 tell numeric order from text order: sorted as text, "J-10" would come before
  // "J-3".
  state.parts = {samplePart(3), samplePart(10)};
  save(state);
  const QStringList job = m_database->read([](Transaction& tx) {
    return rowTexts(tx, "SELECT createdAt, updatedAt, deletedAt, deviceID, trigger, form, "
                        "detailLevel, status, consolidationStatus, usageTotal, "
                        "resultNoteVersionID, promptName, promptMode, promptText, "
                        "outputLanguage, resolvedLanguage FROM briefingJob");
  });
  // Both times are equal because this is the job's first save. The automatic trigger and the
  // automatic language are each stored as "auto".
  EXPECT_EQ(job, QStringList("2025-03-07 09:05:03.250|2025-03-07 09:05:03.250|NULL|DEVICE-TEST|"
                             "auto|detailed|concise|running|running|98700|NULL|NULL|NULL|NULL|"
                             "auto|english"));
  EXPECT_EQ(partRows("J"), (QStringList{"J-3|3|2025-03-07 09:05:03.250",
                                        "J-10|10|2025-03-07 09:05:03.250"}));
  const QStringList part = m_database->read([](Transaction& tx) {
    return rowTexts(tx, "SELECT status, quality, usagePrompt, usageCompletion, usageReasoning, "
                        "usageTotal, text FROM briefingPart WHERE id = 'J-3'");
  });
  // The usage total is the sum of the three counts before it: 4000 + 800 + 120 = 4920. The heading
  // says 4 for index 3 because the sample text counts parts from one.
  EXPECT_EQ(part, QStringList("partial|underGrounded|4000|800|120|4920|## 第 4 部分\n"
                              "- 结论 / 下一步\n"));
}

TEST_F(BriefingJobStore, TheFirstSaveFixesCreationTimeAndTrigger) {
  save(sampleJobState("J", 2), 0, BriefingTrigger::automatic, "M1");
  // The second save differs in meeting, config, trigger and time, so each check below shows
  // whether the column keeps its first value or takes the new one. Only the creation time and the
  // trigger keep theirs.
  m_database->saveBriefingJob("M2", sampleJobState("J", 2), "OTHER-CONFIG",
                              BriefingTrigger::manual, sampleInstant(5000));
  const auto stored = m_database->fetchStoredBriefingJob("J");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->createdAt, sampleInstant());
  EXPECT_EQ(stored->trigger, BriefingTrigger::automatic);
  EXPECT_EQ(stored->updatedAt, sampleInstant(5000));
  EXPECT_EQ(stored->meetingID, "M2");
  EXPECT_EQ(stored->providerConfigID, "OTHER-CONFIG");
  // Parts are written anew by each save.
  EXPECT_EQ(partRows("J"), (QStringList{"J-0|0|2025-03-07 09:05:08.250",
                                        "J-1|1|2025-03-07 09:05:08.250"}));
}

// A late save with status running must not reopen a job that has its note: status and stop reason
// stay, while attempts and parts are still taken from the late state. A completed status without a
// note gives no such protection.
TEST_F(BriefingJobStore, AJobWhoseNoteIsStoredStaysCompleted) {
  struct Case {
    const char* name;
    bool noteStored;  // or only the status column says completed
    BriefingJobStatus expectedStatus;
    QString expectedStopReason;
  };
  const Case cases[] = {
      {"note stored", true, BriefingJobStatus::completed, QString()},
      {"completed without a note", false, BriefingJobStatus::running, QStringLiteral("later")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString jobID = QString::fromLatin1(c.name);
    save(sampleJobState(jobID, 4));
    std::optional<QString> noteID;
    if (c.noteStored) {
      // Saving a note with a jobID also links the job to it; the check on resultNoteVersionID at
      // the end of the loop relies on this.
      noteID = m_database
                   ->saveNoteVersion({.meetingID = "M1",
                                      .source = NoteSource::automatic,
                                      .jobID = jobID,
                                      .basedOnVersionID = std::nullopt,
                                      .form = NoteForm::detailed,
                                      .detailLevel = DetailLevel::concise,
                                      .modelName = "model/large",
                                      .body = "# 纪要",
                                      .promptTemplateName = std::nullopt},
                                     sampleInstant(1000))
                   .id;
    } else {
      // Sets the status alone and leaves resultNoteVersionID NULL, so noteID stays empty and the
      // late save is free to replace the status.
      setColumn("status", "completed", jobID);
    }

    // A late save of a step taken before the note arrived.
    BriefingJobState late = sampleJobState(jobID, 2);
    late.stopReason = QStringLiteral("later");
    late.consolidationAttempts = 9;
    save(late, 2000);

    const auto stored = m_database->fetchStoredBriefingJob(jobID);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->state.status, c.expectedStatus);
    EXPECT_EQ(stored->state.stopReason, c.expectedStopReason);
    EXPECT_EQ(stored->state.consolidationAttempts, 9);
    EXPECT_EQ(stored->state.parts, asStored(late).parts);
    EXPECT_EQ(m_database->read([&](Transaction& tx) {
      // The link is read from the job's own record: the late save must neither clear it in the
      // first case nor invent one in the second.
      return fetchRecord<BriefingJobRecord>(tx, jobID)->resultNoteVersionID;
    }),
              noteID);
  }
}

// A save is all or nothing. Each failing save below differs from the stored job in its part count,
// so a half-written one would show in the comparison with the earlier snapshots.
TEST_F(BriefingJobStore, AFailedSaveLeavesTheStoredJobAsItWas) {
  save(sampleJobState("J", 3));
  const auto before = m_database->fetchStoredBriefingJob("J");
  const QStringList partsBefore = partRows("J");

  BriefingJobState twins = sampleJobState("J", 2);
  // Gives both parts index 0, which one job cannot store twice. The changed status would betray a
  // job row that was updated before the parts failed.
  twins.parts[1].index = 0;
  twins.status = BriefingJobStatus::failed;
  EXPECT_THROW(save(twins, 1000), DatabaseError);

  // A deleted meeting refuses new saves, yet its job can still be fetched by id, which the
  // comparisons below need.
  m_database->write([](Transaction& tx) { markMeetingDeleted(tx, "M1"); });
  expectErrorCase(MeetingDeletionError::Case::notFound,
                  [&] { save(sampleJobState("J", 1), 2000); });
  EXPECT_EQ(m_database->fetchStoredBriefingJob("J"), before);
  EXPECT_EQ(partRows("J"), partsBefore);

  // With an unknown meeting there is no earlier row to fall back on, so the failed save must leave
  // no job at all.
  EXPECT_THROW(save(sampleJobState("NEW", 2), 0, BriefingTrigger::manual, "NO-MEETING"),
               MeetingDeletionError);
  EXPECT_EQ(m_database->fetchStoredBriefingJob("NEW"), std::nullopt);
}

// Even with nothing to insert, a save has to delete the three old part rows.
TEST_F(BriefingJobStore, AStateWithoutPartsLeavesNoPartRows) {
  save(sampleJobState("J", 3));
  save(sampleJobState("J", 0), 1000);
  EXPECT_EQ(partRows("J"), QStringList());
  EXPECT_EQ(m_database->fetchStoredBriefingJob("J")->state.parts, QList<BriefingPartState>());
}

// Lookup by id ignores deletedAt, in contrast to the latest and unfinished queries, which skip
// deleted jobs.
TEST_F(BriefingJobStore, FindsAJobByIdDeletedOrNot) {
  EXPECT_EQ(m_database->fetchStoredBriefingJob("NONE"), std::nullopt);
  save(sampleJobState("J", 1));
  setColumn("deletedAt", someInstant, "J");
  const auto stored = m_database->fetchStoredBriefingJob("J");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->state, asStored(sampleJobState("J", 1)));
}

TEST_F(BriefingJobStore, ARowThatDoesNotDecodeFailsTheRead) {
  save(sampleJobState("J", 2));
  m_database->write([](Transaction& tx) {
    // "good" is not a stored form of a part's quality. One bad part out of two makes the whole
    // read throw instead of returning a job with a part missing.
    tx.execute("UPDATE briefingPart SET quality = 'good' WHERE id = 'J-1'");
  });
  EXPECT_THROW((void)m_database->fetchStoredBriefingJob("J"), RecordError);
  EXPECT_THROW((void)m_database->fetchLatestBriefingJob("M1"), RecordError);
}

TEST_F(BriefingJobStore, TheLatestJobIsTheNewestAliveOneWhateverItsStatus) {
  EXPECT_EQ(m_database->fetchLatestBriefingJob("M1"), std::nullopt);

  BriefingJobState older = sampleJobState("A-OLDER", 1);
  older.status = BriefingJobStatus::completed;
  save(older, 0);
  // B-TWIN and C-TWIN get the same creation time, 1000, so time alone cannot decide. The expected
  // winner is C-TWIN, which has the greater id and was saved last.
  save(sampleJobState("B-TWIN", 1), 1000);
  BriefingJobState twin = sampleJobState("C-TWIN", 2);
  twin.status = BriefingJobStatus::cancelled;
  save(twin, 1000);
  EXPECT_EQ(m_database->fetchLatestBriefingJob("M1")->state, asStored(twin));

  // Created at 9000, this job would win over the twins if deleted jobs were not left out.
  save(sampleJobState("D-DELETED", 1), 9000);
  setColumn("deletedAt", someInstant, "D-DELETED");
  // Unlike the unfinished jobs query, the latest job is still found after its meeting is deleted.
  m_database->write([](Transaction& tx) { markMeetingDeleted(tx, "M1"); });
  const auto latest = m_database->fetchLatestBriefingJob("M1");
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->state.id, "C-TWIN");
  EXPECT_EQ(m_database->fetchLatestBriefingJob("M2"), std::nullopt);
}

TEST_F(BriefingJobStore, UnfinishedJobsArePendingOrRunningOnesOfAliveMeetingsOldestFirst) {
  EXPECT_EQ(m_database->fetchUnfinishedBriefingJobs(), QList<StoredBriefingJob>());
  m_database->write([](Transaction& tx) { insertMeeting(tx, "M3", "已删除"); });
  struct Job {
    const char* id;
    BriefingJobStatus status;
    qint64 createdMs;
    const char* meetingID;
  };
  // The jobs that must be left out are created at 0, so any that slipped through would come first.
  // J-B is saved before J-A at the same time 2000, which shows that equal times are ordered by id
  // and not by insertion.
  const Job jobs[] = {
      {"J-B", BriefingJobStatus::running, 2000, "M2"},
      {"J-A", BriefingJobStatus::pending, 2000, "M1"},
      {"J-C", BriefingJobStatus::running, 1000, "M1"},
      {"partial", BriefingJobStatus::partial, 0, "M1"},
      {"cancelled", BriefingJobStatus::cancelled, 0, "M1"},
      {"failed", BriefingJobStatus::failed, 0, "M1"},
      {"completed", BriefingJobStatus::completed, 0, "M1"},
      {"deleted job", BriefingJobStatus::running, 0, "M1"},
      {"deleted meeting", BriefingJobStatus::pending, 0, "M3"},
  };
  for (const Job& job : jobs) {
    BriefingJobState state = sampleJobState(QString::fromLatin1(job.id), 1);
    state.status = job.status;
    save(state, job.createdMs, BriefingTrigger::automatic, QString::fromLatin1(job.meetingID));
  }
  // The deletions come after the saves because a deleted meeting refuses a save.
  setColumn("deletedAt", someInstant, "deleted job");
  m_database->write([](Transaction& tx) { markMeetingDeleted(tx, "M3"); });

  QStringList found;
  for (const StoredBriefingJob& job : m_database->fetchUnfinishedBriefingJobs()) {
    found << job.state.id;
    // Each job must get its own single part, not the parts of all the jobs fetched together.
    EXPECT_EQ(job.state.parts.size(), 1) << job.state.id.toStdString();
  }
  EXPECT_EQ(found, (QStringList{"J-C", "J-A", "J-B"}));
}

// A cancelled job without parts still counts. M2 shows that the answer is per meeting, and
// deleting the only job turns it back to false.
TEST_F(BriefingJobStore, AMeetingHasJobsWhileOneIsAliveWhateverItsStatus) {
  EXPECT_FALSE(m_database->hasBriefingJobs("M1"));
  BriefingJobState cancelled = sampleJobState("J", 0);
  cancelled.status = BriefingJobStatus::cancelled;
  save(cancelled);
  EXPECT_TRUE(m_database->hasBriefingJobs("M1"));
  EXPECT_FALSE(m_database->hasBriefingJobs("M2"));
  setColumn("deletedAt", someInstant, "J");
  EXPECT_FALSE(m_database->hasBriefingJobs("M1"));
}

} // namespace
} // namespace tov
