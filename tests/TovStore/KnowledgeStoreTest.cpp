/*
 * Checks how knowledge extracted from a meeting is held as candidates until someone decides on
 * them, and how the job that extracts it is tracked. A fixture fills a project library, and
 * saveSedimentCandidates then filters each extraction against that library and the meeting's
 * earlier decisions. Tests read the outcome through the helpers keys, candidates and candidateID,
 * which go to the candidate table directly. The later tests cover the job row, the current note
 * version and two change streams. The streams are read in step with the writes: the initial value
 * is taken first, then one value after each write.
 */
#include "StoreTestSupport.h"

#include "TovCore/Knowledge/SedimentExtraction.h"
#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Values/MeetingSediment.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Errors/SedimentStoreError.h"

namespace tov {
namespace {

using namespace test;

// Name and aliases are the only parts that vary; the filled role and evidence let a payload
// comparison notice lost fields.
PersonCandidate knownPerson(const QString& name, const QStringList& aliases = {}) {
  return {.name = name,
          .aliases = aliases,
          .role = "经理",
          .organization = "",
          .note = "",
          .evidence = {"他说下周交付"}};
}
TodoCandidate todoOf(const QString& task) {
  return {.task = task,
          .owner = "张三",
          .due = "周五",
          .sourceTime = "12:30",
          .note = "",
          .subtasks = {"订会议室"}};
}
// The title is what varies; the type differs from that of the library's card 复盘方法, so a match on
// that title does not depend on the type.
CardCandidate cardOf(const QString& title) {
  return {.type = LearningCardType::mechanism,
          .title = title,
          .summary = "摘要",
          .holder = "",
          .sourceTime = "",
          .tags = {"流程"},
          .reusableLine = ""};
}

// Meetings M1 and M2 of project A (M2 deleted), MB of project B. A's library holds the
// person 张三 (alias 老张), the todo 写周报, the card 复盘方法, the hotword terms:Kubernetes,
// the rule 机器学系 → 机器学习 and the ignored name 路人甲; a global hotword brands:Colloquay.
class KnowledgeStore : public ::testing::Test {
protected:
  // Everything is created at instant(0), before the times used by the tests, so rows written later
  // can be told apart by their timestamps.
  void SetUp() override {
    database = folder.open();
    database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertMeetingInProject(tx, "M1", "周会", "A");
      insertMeetingInProject(tx, "M2", "旧会", "A");
      insertMeetingInProject(tx, "MB", "乙会", "B");
      // The meeting is marked deleted but its row stays, which the tests use to separate a deleted
      // meeting from one that has no row.
      tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'M2'", someInstant);
    });
    zhang = database->createPerson("A", "张三", {"老张"}, "", "", "", instant(0));
    database->createTodo("A", "写周报", "", "", {}, "", std::nullopt, "", instant(0));
    database->createLearningCard("A", LearningCardType::conceptCard, "复盘方法", "", "", "", {},
                                 std::nullopt, "", instant(0));
    database->createHotword(QString("A"), HotwordCategory::terms, "Kubernetes", false, std::nullopt,
                            instant(0));
    database->createHotword(std::nullopt, HotwordCategory::brands, "Colloquay", true, std::nullopt,
                            instant(0));
    database->createCorrectionRule(QString("A"), "机器学系", "机器学习", false, std::nullopt,
                                   instant(0));
    database->addPersonIgnores("A", "路人甲", {}, instant(0));
  }

  // Candidates of one save share their creation time, so the id settles the order. The stream test
  // compares this list with the delivered one, order included.
  QList<SedimentCandidateRecord> candidates(const QString& meetingID) const {
    return database->read([&](Transaction& tx) {
      return fetchRecordsWhere<SedimentCandidateRecord>(
          tx, QStringLiteral("meetingID = ? ORDER BY createdAt, id"), meetingID);
    });
  }
  // "kind:stableKey:status" of the meeting's candidates, sorted.
  QStringList keys(const QString& meetingID) const {
    // The stable key of a hotword contains its category, which gives four parts, as in
    // hotword:terms:docker:ignored. Sorting is needed because the stored order depends on the ids.
    QStringList result;
    for (const SedimentCandidateRecord& candidate : candidates(meetingID))
      result << toStored(candidate.kind) + ':' + candidate.stableKey + ':' +
                    toStored(candidate.status);
    result.sort();
    return result;
  }
  // Finds a candidate by kind and normalised key. When there is none, the failure is recorded but
  // the test goes on with an empty id, since a fatal assertion cannot be used in a function that
  // returns a value.
  QString candidateID(const QString& meetingID, SedimentGroup kind, const QString& key) const {
    for (const SedimentCandidateRecord& candidate : candidates(meetingID))
      if (candidate.kind == kind && candidate.stableKey == key)
        return candidate.id;
    ADD_FAILURE() << "no candidate " << key.toStdString();
    return {};
  }

  // Members are destroyed in reverse order, so the fixture lets go of the database before the
  // folder it was opened from.
  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database;
  PersonRecord zhang;
};

TEST_F(KnowledgeStore, AnExtractionIsStoredWithoutWhatTheLibraryHolds) {
  // The spellings differ on purpose from the library's in spaces, punctuation and letter case: 写
  // 周报！ must match 写周报, and kubernetes must match Kubernetes. The same word under the category
  // other is a different key and stays.
  const SedimentExtraction extraction{
      .people = {knownPerson("老 张"), knownPerson("李四", {"小李"}), knownPerson("路人甲")},
      .todos = {todoOf("写 周报！"), todoOf("订机票"), todoOf("订 机票")},
      .cards = {cardOf("复盘方法"), cardOf("飞轮效应")},
      .hotwords = {{HotwordCategory::terms, "kubernetes"},
                   {HotwordCategory::brands, "colloquay"},
                   {HotwordCategory::other, "Kubernetes"}},
      .corrections = {{"机器 学系", "机器学习"}, {"深度求索", "DeepSeek"}},
  };
  EXPECT_EQ(database->saveSedimentCandidates("M1", extraction, instant(5)), 6);
  // 老张 matches a library person, so the person candidate stays with the match; the
  // ignored name, the library's todo, card, hotwords (the global one too) and rule go, and
  // the repeated 订机票 is stored once.
  EXPECT_EQ(keys("M1"), (QStringList{"card:飞轮效应:pending", "correction:深度求索:pending",
                                     "hotword:other:kubernetes:pending", "person:李四:pending",
                                     "person:老张:pending", "todo:订机票:pending"}));

  const QList<SedimentCandidateRecord> stored = candidates("M1");
  // The candidate is looked up by its normalised key, without the space that the extracted name
  // contains.
  const auto old = std::find_if(stored.begin(), stored.end(), [](const auto& c) {
    return c.stableKey == QStringLiteral("老张");
  });
  // The iterator is dereferenced below, so a missing candidate has to end the test here.
  ASSERT_NE(old, stored.end());
  EXPECT_EQ(old->matchedPersonIDs, QStringList{zhang.id});
  // The payload keeps the name as it was extracted, with its space; normalising affects the key
  // alone.
  EXPECT_EQ(old->payload, SedimentPayload{knownPerson("老 张")});
  EXPECT_EQ(old->createdAt, instant(5));
  EXPECT_EQ(old->deviceID, "DEVICE-TEST");
  EXPECT_FALSE(old->decidedAt);
  const auto ticket = std::find_if(stored.begin(), stored.end(),
                                   [](const auto& c) { return c.kind == SedimentGroup::todo; });
  EXPECT_EQ(ticket->payload, SedimentPayload{todoOf("订机票")});  // the first of the two
  EXPECT_TRUE(ticket->matchedPersonIDs.isEmpty());
  // The payload column holds the one-group JSON form.
  EXPECT_EQ(database->read([&](Transaction& tx) {
    // Reads the raw column text, so the spelling and order of the JSON keys are fixed by this
    // check too. They are alphabetical, from due to task.
    return scalarText(tx, "SELECT payload FROM sedimentCandidate WHERE id = ?", ticket->id);
  }),
            R"({"todo":{"_0":{"due":"周五","note":"","owner":"张三","sourceTime":"12:30",)"
            R"("subtasks":["订会议室"],"task":"订机票"}}})");
}

// A new extraction replaces the undecided candidates and leaves the decided ones alone,
// and what was decided is not proposed again.
TEST_F(KnowledgeStore, ANewExtractionReplacesOnlyTheUndecidedCandidates) {
  const SedimentExtraction extraction{
      .people = {knownPerson("李四")},
      .todos = {todoOf("订机票"), todoOf("发通知")},
      .hotwords = {{HotwordCategory::terms, "Docker"}},
  };
  ASSERT_EQ(database->saveSedimentCandidates("M1", extraction, instant(1)), 4);
  // Kept so that the ids from the first save can be compared with those after the second.
  const QList<SedimentCandidateRecord> first = candidates("M1");
  // One candidate is ignored and one is kept, which leaves 李四 and 发通知 undecided for the next save
  // to replace.
  database->ignoreCandidates({candidateID("M1", SedimentGroup::hotword, "terms:docker")},
                             instant(2));
  database->keepCandidates({candidateID("M1", SedimentGroup::todo, "订机票")}, {}, instant(2));

  // The kept todo is in the library now, the ignored hotword is decided: neither comes back.
  EXPECT_EQ(database->saveSedimentCandidates("M1", extraction, instant(3)), 2);
  // Four rows again, but of two kinds: the two decided ones from the first save and two pending
  // ones written by the second.
  EXPECT_EQ(keys("M1"), (QStringList{"hotword:terms:docker:ignored", "person:李四:pending",
                                     "todo:发通知:pending", "todo:订机票:kept"}));
  // Replacing means new rows: the pending candidates carry the time of the second save and ids
  // that the first save did not use.
  for (const SedimentCandidateRecord& candidate : candidates("M1")) {
    if (candidate.status != CandidateStatus::pending)
      continue;
    EXPECT_EQ(candidate.createdAt, instant(3));
    EXPECT_FALSE(std::any_of(first.begin(), first.end(),
                             [&](const auto& earlier) { return earlier.id == candidate.id; }));
  }

  // Another meeting of the project is not bound by M1's decisions, only by the library.
  EXPECT_EQ(database->saveSedimentCandidates("M2", extraction, instant(4)), 3);
  EXPECT_EQ(keys("M2"), (QStringList{"hotword:terms:docker:pending", "person:李四:pending",
                                     "todo:发通知:pending"}));

  // An empty extraction still counts as a new one: it clears the pending candidates, stores none
  // and leaves both decided rows.
  EXPECT_EQ(database->saveSedimentCandidates("M1", SedimentExtraction{}, instant(5)), 0);
  EXPECT_EQ(keys("M1"), (QStringList{"hotword:terms:docker:ignored", "todo:订机票:kept"}));
}

TEST_F(KnowledgeStore, StoringForAMeetingWithoutARowIsRefusedAndWritesNothing) {
  // The whole table is dumped before and after, so a row written under any meeting id would be
  // noticed.
  const QStringList before =
      database->read([](Transaction& tx) { return tableDump(tx, {"sedimentCandidate"}); });
  expectErrorCase(SedimentStoreErrorCase::notFound, [&] {
    database->saveSedimentCandidates("NO-SUCH-MEETING",
                                     SedimentExtraction{.todos = {todoOf("任务")}}, instant(1));
  });
  EXPECT_EQ(database->read([](Transaction& tx) { return tableDump(tx, {"sedimentCandidate"}); }),
            before);
  // A deleted meeting has a row: its extraction is stored.
  EXPECT_EQ(database->saveSedimentCandidates("M2", SedimentExtraction{.todos = {todoOf("任务")}},
                                             instant(1)),
            1);
}

TEST_F(KnowledgeStore, AMeetingHasOneJobRowRewrittenByEachSave) {
  // Before the first save there is no row, and the fetch gives an empty optional.
  EXPECT_FALSE(database->fetchSedimentJob("M1"));
  database->saveSedimentJob("M1", SedimentJobStatus::running, QString("NOTE-1"),
                            QString("CONFIG-1"), "model-a", "", instant(1));
  // The first row is kept because its generated id must survive the second save.
  const SedimentJobRecord first = database->fetchSedimentJob("M1").value();
  database->saveSedimentJob("M1", SedimentJobStatus::failed, std::nullopt, QString("CONFIG-2"),
                            "model-b", "超时", instant(2));
  const SedimentJobRecord second = database->fetchSedimentJob("M1").value();
  // The second save keeps the id and the creation time and overwrites the rest. An absent note
  // version clears the earlier NOTE-1; it does not mean that the old value stays.
  EXPECT_EQ(second, (SedimentJobRecord{.id = first.id,
                                       .createdAt = instant(1),
                                       .updatedAt = instant(2),
                                       .deletedAt = std::nullopt,
                                       .deviceID = "DEVICE-TEST",
                                       .meetingID = "M1",
                                       .status = SedimentJobStatus::failed,
                                       .noteVersionID = std::nullopt,
                                       .providerConfigID = "CONFIG-2",
                                       .modelName = "model-b",
                                       .lastError = "超时"}));
  EXPECT_EQ(database->read([](Transaction& tx) {
    // The fetch returns one record whether or not there are more, so the rows are counted
    // separately.
    return scalar(tx, "SELECT COUNT(*) FROM sedimentJob WHERE meetingID = 'M1'");
  }),
            1);
  // The meeting is not checked: a missing one fails on the database's own reference.
  EXPECT_THROW(database->saveSedimentJob("NO-SUCH-MEETING", SedimentJobStatus::running,
                                         std::nullopt, std::nullopt, "", "", instant(3)),
               DatabaseError);
}

TEST_F(KnowledgeStore, RunningJobsAreListedLeastRecentlySavedFirst) {
  // The meetings are saved in the order MB, M2, M1 at times 3, 1, 2, so neither the order of the
  // calls nor that of the ids gives the expected list.
  database->saveSedimentJob("MB", SedimentJobStatus::running, std::nullopt, std::nullopt, "", "",
                            instant(3));
  database->saveSedimentJob("M2", SedimentJobStatus::running, std::nullopt, std::nullopt, "", "",
                            instant(1));
  database->saveSedimentJob("M1", SedimentJobStatus::running, std::nullopt, std::nullopt, "", "",
                            instant(2));
  // Ordered by time of saving, 1, 2, 3. M2 is listed although the meeting is deleted.
  EXPECT_EQ(database->fetchRunningSedimentMeetingIDs(), (QStringList{"M2", "M1", "MB"}));
  // Saving another status takes the meeting off the list and leaves the order of the others as it
  // was.
  database->saveSedimentJob("M1", SedimentJobStatus::done, std::nullopt, std::nullopt, "", "",
                            instant(4));
  EXPECT_EQ(database->fetchRunningSedimentMeetingIDs(), (QStringList{"M2", "MB"}));
}

TEST_F(KnowledgeStore, TheCurrentNoteVersionIsTheAliveOneMarkedCurrent) {
  database->write([](Transaction& tx) {
    // M1 has an older version that is not current next to its current one; MB has a single version
    // that is marked current but deleted.
    insertNoteVersion(tx, "V1", "M1", "旧纪要", false);
    insertNoteVersion(tx, "V2", "M1", "新纪要", true);
    insertNoteVersion(tx, "VB", "MB", "已删纪要", true, someInstant);
  });
  const std::optional<NoteVersionRecord> current = database->fetchCurrentNoteVersion("M1");
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, "V2");
  EXPECT_EQ(current->body, "新纪要");
  EXPECT_FALSE(database->fetchCurrentNoteVersion("MB"));  // current but deleted
  EXPECT_FALSE(database->fetchCurrentNoteVersion("M2"));  // none
}

TEST_F(KnowledgeStore, AMeetingsKnowledgeStreamFollowsJobCandidatesAndPeople) {
  // The stream gives the present state first, without a write. That value has to be taken before
  // the first save, or the checks below would each look at the state before their write.
  ChangeStream<MeetingSediment> stream = database->observeMeetingSediment("M1");
  MeetingSediment value = nextValue(stream).value();
  EXPECT_EQ(value,
            (MeetingSediment{
                .job = std::nullopt, .candidates = {}, .projectID = "A", .people = {zhang}}));

  database->saveSedimentJob("M1", SedimentJobStatus::running, std::nullopt, std::nullopt, "m", "",
                            instant(1));
  // The job is compared with a fresh fetch, so its generated id and timestamps need not be known
  // here.
  EXPECT_EQ(nextValue(stream).value().job, database->fetchSedimentJob("M1"));
  database->saveSedimentCandidates(
      "M1", SedimentExtraction{.people = {knownPerson("李四")}, .todos = {todoOf("订机票")}},
      instant(2));
  value = nextValue(stream).value();
  EXPECT_EQ(value.candidates, candidates("M1"));
  ASSERT_EQ(value.candidates.size(), 2);

  // Keeping the person changes two things, a new library person and the candidate's status, and
  // the next value is expected to show both.
  database->keepPersonCandidate(candidateID("M1", SedimentGroup::person, "李四"),
                                knownPerson("李四"), instant(3));
  value = nextValue(stream).value();
  EXPECT_EQ(value.people.size(), 2);
  EXPECT_EQ(value.candidates, candidates("M1"));

  // With no meeting row: the system project and its people, nothing else.
  const PersonRecord loner =
      database->createPerson("project-uncategorized", "王五", {}, "", "", "", instant(4));
  ChangeStream<MeetingSediment> missing = database->observeMeetingSediment("NO-SUCH-MEETING");
  EXPECT_EQ(nextValue(missing).value(), (MeetingSediment{.job = std::nullopt,
                                                         .candidates = {},
                                                         .projectID = "project-uncategorized",
                                                         .people = {loner}}));
}

TEST_F(KnowledgeStore, PendingCountsLoseAMeetingWithItsLastPendingCandidate) {
  // The first value is empty and not a list of zeros: a meeting without pending candidates has no
  // entry at all.
  ChangeStream<QHash<QString, int>> counts = database->observePendingCandidateCounts();
  EXPECT_TRUE(nextValue(counts).value().isEmpty());
  database->saveSedimentCandidates(
      "M1", SedimentExtraction{.todos = {todoOf("订机票"), todoOf("发通知")}}, instant(1));
  EXPECT_EQ(nextValue(counts).value(), (QHash<QString, int>{{"M1", 2}}));
  database->saveSedimentCandidates("M2", SedimentExtraction{.todos = {todoOf("订机票")}},
                                   instant(2));
  // The deleted meeting M2 is counted like any other.
  EXPECT_EQ(nextValue(counts).value(), (QHash<QString, int>{{"M1", 2}, {"M2", 1}}));
  // Both decisions go in with one call, so the next value moves straight from two pending
  // candidates to no entry for M1.
  database->ignoreCandidates({candidateID("M1", SedimentGroup::todo, "订机票"),
                              candidateID("M1", SedimentGroup::todo, "发通知")},
                             instant(3));
  EXPECT_EQ(nextValue(counts).value(), (QHash<QString, int>{{"M2", 1}}));
}

} // namespace
} // namespace tov
