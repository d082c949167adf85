#include "StoreTestSupport.h"

#include "TovCore/Knowledge/SedimentExtraction.h"
#include "TovStore/Errors/LibraryStoreError.h"
#include "TovStore/Values/MeetingSediment.h"
#include "TovStore/Errors/SedimentStoreError.h"

namespace tov {
namespace {

using namespace test;

// The tables a decision may write to. The candidates' own table is not among them, so a test
// checks a candidate separately with decision().
const QStringList libraryTables{"person",       "personMention", "personIgnore",  "todo",
                                "learningCard", "hotword",       "correctionRule"};

// An omitted role or organization is empty, and a merge takes an empty field as nothing to fill
// in.
PersonCandidate personNamed(const QString& name, const QStringList& aliases = {},
                            const QString& role = {}, const QString& organization = {}) {
  return {.name = name,
          .aliases = aliases,
          .role = role,
          .organization = organization,
          .note = "",
          .evidence = {}};
}

// Meetings M1 and M2 of project A and MB of project B, each with candidates of every kind
// from one extraction.
class CandidateReview : public ::testing::Test {
protected:
  // The same extraction goes to all three meetings, so one name is a separate candidate in each.
  // That lets tests decide it twice within project A, or once in project B.
  void SetUp() override {
    database = folder.open();
    database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertMeetingInProject(tx, "M1", "周会", "A");
      insertMeetingInProject(tx, "M2", "复盘会", "A");
      insertMeetingInProject(tx, "MB", "乙会", "B");
    });
    zhang = database->createPerson("A", "张三", {"老张"}, "", "总部", "", instant(0));
    const SedimentExtraction extraction{
        .people = {personNamed("李四", {"小李", "Li Si"}), personNamed("张老三"),
                   personNamed("Wang Wu", {"wangwu", "……"})},
        .todos = {{.task = " 订机票 ",
                   .owner = "老张",
                   .due = "周五",
                   .sourceTime = "12:30",
                   .note = "经济舱",
                   .subtasks = {"比价", " "}},
                  {.task = "发通知",
                   .owner = "",
                   .due = "",
                   .sourceTime = "",
                   .note = "",
                   .subtasks = {}}},
        .cards = {{.type = LearningCardType::opinion,
                   .title = "先小步试点",
                   .summary = "摘要",
                   .holder = "张三",
                   .sourceTime = "03:04",
                   .tags = {"方法"},
                   .reusableLine = "先做小范围试点"}},
        .hotwords = {{HotwordCategory::terms, "Kubernetes"}, {HotwordCategory::brands, "Docker"}},
        .corrections = {{"深度求索", "DeepSeek"}, {"机器学系", "机器学习"}},
    };
    for (const char* meeting : {"M1", "M2", "MB"})
      database->saveSedimentCandidates(meeting, extraction, instant(1));
  }

  // Finds a candidate by meeting, kind and stable key, not by its displayed text. "Wang Wu" is
  // found as "wangwu", " 订机票 " as "订机票", and the hotword "Kubernetes" as "terms:kubernetes", with
  // its category in front.
  QString candidateID(const QString& meetingID, SedimentGroup kind, const QString& key) const {
    return database->read([&](Transaction& tx) {
      return scalarText(tx,
                        "SELECT id FROM sedimentCandidate WHERE meetingID = ? AND kind = ? AND "
                        "stableKey = ?",
                        meetingID, toStored(kind), key);
    });
  }
  // value() throws when there is no such row, so a wrong id fails the test here.
  SedimentCandidateRecord candidate(const QString& id) const {
    return database->read(
        [&](Transaction& tx) { return fetchRecord<SedimentCandidateRecord>(tx, id).value(); });
  }
  // Throws for a row that is gone, which is why tests that expect a deletion count rows with SQL
  // instead.
  template <class Record> Record stored(const QString& id) const {
    return database->read([&](Transaction& tx) { return fetchRecord<Record>(tx, id).value(); });
  }
  // Taken before and after a step, two equal dumps show that no library table changed, including
  // those the test does not name.
  QStringList library() const {
    return database->read([](Transaction& tx) { return tableDump(tx, libraryTables); });
  }
  // "status|decidedAt" of a candidate.
  QString decision(const QString& id) const {
    return database->read([&](Transaction& tx) {
      // value(0) gives an empty text when no row matches, so an unknown id fails a comparison
      // instead of reading past the end of the list.
      return rowTexts(tx, "SELECT status, decidedAt FROM sedimentCandidate WHERE id = ?", id)
          .value(0);
    });
  }
  // Gives one "meetingID|origin" text per mention of the person, ordered by meeting so that lists
  // can be compared directly.
  QStringList mentionsOf(const QString& personID) const {
    return database->read([&](Transaction& tx) {
      return rowTexts(tx,
                      "SELECT meetingID, origin FROM personMention WHERE personID = ? "
                      "ORDER BY meetingID",
                      personID);
    });
  }

  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database;
  // Holds the person as first created. A test that changes the row has to read it again with
  // stored(), because this copy does not follow.
  PersonRecord zhang;
};

TEST_F(CandidateReview, KeepingAPersonAndUndoingItLeavesTheLibraryAsItWas) {
  const QString id = candidateID("M1", SedimentGroup::person, "李四");
  const QStringList before = library();

  // The fields come from the user's confirmation, not from the stored suggestion.
  const SedimentUndo undo = database->keepPersonCandidate(
      id, personNamed(" 李四 ", {"小李", "li-si", "四哥"}, "工程师", "研发部"), instant(5));
  // Stops the test when the list is empty, because front() on an empty list is undefined
  // behaviour.
  ASSERT_EQ(undo.createdPersonIDs.size(), 1);
  const PersonRecord kept = stored<PersonRecord>(undo.createdPersonIDs.front());
  // The confirmed name " 李四 " had spaces around it and is stored trimmed.
  EXPECT_EQ(kept.name, "李四");
  EXPECT_EQ(kept.aliases, (QStringList{"小李", "li-si", "四哥"}));
  EXPECT_EQ(kept.role, "工程师");
  // The project comes from the candidate's meeting; the call itself names none.
  EXPECT_EQ(kept.projectID, "A");
  EXPECT_EQ(mentionsOf(kept.id), QStringList{"M1|review"});
  EXPECT_EQ(decision(id), "kept|" + storedDateText(instant(5)));
  EXPECT_EQ(undo.candidateIDs, QStringList{id});
  EXPECT_EQ(undo.createdMentionIDs.size(), 1);
  // The status before the decision is part of the undo record, and here it is the one the undo
  // puts back.
  EXPECT_EQ(undo.priorStatuses, (QHash<QString, CandidateStatus>{{id, CandidateStatus::pending}}));
  EXPECT_TRUE(undo.createdTodoIDs.isEmpty() && undo.createdIgnoreIDs.isEmpty() &&
              !undo.mergedPersonID && undo.addedAliases.isEmpty() && !undo.filledRole);

  database->undoSediment(undo, instant(6));
  EXPECT_EQ(library(), before);
  EXPECT_EQ(decision(id), "pending|NULL");
  // Undoing twice changes nothing more.
  database->undoSediment(undo, instant(7));
  EXPECT_EQ(library(), before);
}

TEST_F(CandidateReview, PersonDecisionsRefuseWhatTheyCannotTake) {
  // Ignoring this person writes an ignore row, so the library snapshot below is taken only after
  // all the preparation is done.
  const QString decided = candidateID("M1", SedimentGroup::person, "wangwu");
  database->ignoreCandidates({decided}, instant(2));
  const QString decidedTodo = candidateID("M2", SedimentGroup::todo, "发通知");
  database->ignoreCandidates({decidedTodo}, instant(2));
  const PersonRecord gone = database->createPerson("A", "赵六", {}, "", "", "", instant(2));
  database->deletePerson(gone.id, instant(2));
  const PersonRecord foreign = database->createPerson("B", "钱七", {}, "", "", "", instant(2));
  const QString pending = candidateID("M1", SedimentGroup::person, "李四");
  const QStringList before = library();

  struct Case {
    const char* name;
    QString candidateID;
    std::optional<QString> mergeInto;  // nothing: keep
    QString personName;
    // A refusal can come from the candidate side or from the library's own rules, and the two have
    // separate error enums.
    std::variant<SedimentStoreErrorCase, LibraryStoreErrorCase> expected;
  };
  const Case cases[] = {
      {"blank name", pending, std::nullopt, " \n", LibraryStoreErrorCase::emptyText},
      {"missing candidate", "NO-SUCH-CANDIDATE", std::nullopt, "李四",
       SedimentStoreErrorCase::notFound},
      {"already decided", decided, std::nullopt, "Wang Wu", SedimentStoreErrorCase::alreadyDecided},
      {"merging an already decided one", decided, zhang.id, "Wang Wu",
       SedimentStoreErrorCase::alreadyDecided},
      {"a todo", candidateID("M1", SedimentGroup::todo, "发通知"), std::nullopt, "李四",
       SedimentStoreErrorCase::wrongGroup},
      {"a decided todo", decidedTodo, zhang.id, "李四", SedimentStoreErrorCase::wrongGroup},
      {"into a person of another project", pending, foreign.id, "李四",
       SedimentStoreErrorCase::notFound},
      {"into a deleted person", pending, gone.id, "李四", SedimentStoreErrorCase::notFound},
      {"into nobody", pending, QString("NO-SUCH-PERSON"), "李四", SedimentStoreErrorCase::notFound},
  };
  // Several cases share the same pending candidate, so each refusal must leave it pending;
  // otherwise the next case would meet alreadyDecided instead of its own error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decide = [&] {
      if (c.mergeInto)
        database->mergePersonCandidate(c.candidateID, *c.mergeInto, personNamed(c.personName),
                                       instant(3));
      else
        database->keepPersonCandidate(c.candidateID, personNamed(c.personName), instant(3));
    };
    if (const auto* expected = std::get_if<SedimentStoreErrorCase>(&c.expected))
      expectErrorCase(*expected, decide);
    else
      expectErrorCase(std::get<LibraryStoreErrorCase>(c.expected), decide);
    EXPECT_EQ(library(), before);
  }
  EXPECT_EQ(decision(pending), "pending|NULL");
}

TEST_F(CandidateReview, MergingAddsNewAliasesAndFillsEmptyFieldsAndUndoTakesThemBack) {
  const QString id = candidateID("M1", SedimentGroup::person, "李四");
  const SedimentUndo undo = database->mergePersonCandidate(
      id, zhang.id, personNamed("李四", {"老 张", "小李", "李四"}, "顾问", "分部"), instant(5));

  PersonRecord merged = stored<PersonRecord>(zhang.id);
  // The candidate's name goes in first, then its aliases. "老 张" has the same key as 老张 and is
  // dropped, 小李 is new, and the second 李四 is a repeat, which leaves 老张, 李四, 小李.
  EXPECT_EQ(merged.aliases, (QStringList{"老张", "李四", "小李"}));
  EXPECT_EQ(merged.role, "顾问");          // was empty
  EXPECT_EQ(merged.organization, "总部");  // kept
  EXPECT_EQ(undo.mergedPersonID, zhang.id);
  EXPECT_EQ(undo.addedAliases, (QStringList{"李四", "小李"}));
  // Records the text the merge wrote, so that the undo can tell its own value from a later edit.
  EXPECT_EQ(undo.filledRole, "顾问");
  EXPECT_FALSE(undo.filledOrganization);
  EXPECT_TRUE(undo.createdPersonIDs.isEmpty());
  EXPECT_EQ(mentionsOf(zhang.id), QStringList{"M1|review"});
  EXPECT_EQ(decision(id), "merged|" + storedDateText(instant(5)));

  database->undoSediment(undo, instant(6));
  merged = stored<PersonRecord>(zhang.id);
  EXPECT_EQ(merged.aliases, QStringList{"老张"});
  EXPECT_EQ(merged.role, "");
  EXPECT_EQ(merged.organization, "总部");
  // The undo is itself a write to the person and stamps its own time; it does not bring back the
  // old updatedAt.
  EXPECT_EQ(merged.updatedAt, instant(6));
  EXPECT_TRUE(mentionsOf(zhang.id).isEmpty());
  EXPECT_EQ(decision(id), "pending|NULL");
}

// A merge writes the candidate's role and organization only where the person has none;
// a field the person has (spaces alone count) stays, also through the undo.
TEST_F(CandidateReview, MergingLeavesTheFieldsAPersonHas) {
  const struct {
    const char* name;
    QString role;
    QString organization;
    QString mergedRole;
    QString mergedOrganization;
    // Holds the text the merge wrote, or nothing where the person's own value stayed.
    std::optional<QString> filledRole;
    std::optional<QString> filledOrganization;
  } cases[] = {
      {"role set", "工程师", "", "工程师", "分部", std::nullopt, "分部"},
      {"both set", "工程师", "总部", "工程师", "总部", std::nullopt, std::nullopt},
      {"role of spaces", " ", "总部", " ", "总部", std::nullopt, std::nullopt},
      {"none set", "", "", "顾问", "分部", "顾问", "分部"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a person of its own, with the case name in the person's name to keep them
    // apart.
    const PersonRecord wang =
        database->createPerson("A", QString("王") + c.name, {}, c.role, c.organization, "",
                               instant(1));
    // Makes sure that creating the person kept the role as given. If a single space were trimmed
    // away, the "role of spaces" case would test an empty role instead.
    ASSERT_EQ(stored<PersonRecord>(wang.id).role, c.role);
    // The same candidate serves every case, which works only because the undo at the end of each
    // round makes it pending again.
    const QString id = candidateID("M1", SedimentGroup::person, "李四");
    const SedimentUndo undo = database->mergePersonCandidate(
        id, wang.id, personNamed("李四", {}, "顾问", "分部"), instant(5));
    PersonRecord merged = stored<PersonRecord>(wang.id);
    EXPECT_EQ(merged.role, c.mergedRole);
    EXPECT_EQ(merged.organization, c.mergedOrganization);
    EXPECT_EQ(undo.filledRole, c.filledRole);
    EXPECT_EQ(undo.filledOrganization, c.filledOrganization);

    database->undoSediment(undo, instant(6));
    merged = stored<PersonRecord>(wang.id);
    EXPECT_EQ(merged.role, c.role);
    EXPECT_EQ(merged.organization, c.organization);
  }
}

TEST_F(CandidateReview, AMergeAddingNothingNewAndASecondMergeIntoTheSameMeeting) {
  // Every name of the candidate has a key the person has: nothing is added.
  const SedimentUndo first =
      database->mergePersonCandidate(candidateID("M1", SedimentGroup::person, "张老三"), zhang.id,
                                     personNamed("张 三", {"老张！"}, "", ""), instant(5));
  // Keys ignore spaces and punctuation: "张 三" matches the person's name 张三, and "老张！" matches the
  // alias 老张.
  EXPECT_TRUE(first.addedAliases.isEmpty());
  EXPECT_FALSE(first.filledRole);
  EXPECT_EQ(first.createdMentionIDs.size(), 1);

  // A second merge into the same person for the same meeting makes no second mention.
  const SedimentUndo second = database->mergePersonCandidate(
      candidateID("M1", SedimentGroup::person, "李四"), zhang.id, personNamed("李四"), instant(6));
  EXPECT_TRUE(second.createdMentionIDs.isEmpty());
  // The mention belongs to the first merge, so this undo must leave it and take back only the
  // alias 李四 that the second merge added.
  database->undoSediment(second, instant(7));
  EXPECT_EQ(mentionsOf(zhang.id), QStringList{"M1|review"});
  EXPECT_EQ(stored<PersonRecord>(zhang.id).aliases, QStringList{"老张"});
}

TEST_F(CandidateReview, AFilledRoleTheUserChangedSurvivesTheUndo) {
  const SedimentUndo undo =
      database->mergePersonCandidate(candidateID("M1", SedimentGroup::person, "李四"), zhang.id,
                                     personNamed("李四", {}, "顾问"), instant(5));
  // Starts from the merged row and not from zhang, which still has the fields from before the
  // merge.
  PersonRecord edit = stored<PersonRecord>(zhang.id);
  edit.role = "首席顾问";
  database->updatePerson(edit, instant(6));
  // The undo works piece by piece. The role is no longer the 顾问 that the merge filled in, so it
  // stays, while the alias the merge added is still removed.
  database->undoSediment(undo, instant(7));
  EXPECT_EQ(stored<PersonRecord>(zhang.id).role, "首席顾问");
  EXPECT_EQ(stored<PersonRecord>(zhang.id).aliases, QStringList{"老张"});
}

TEST_F(CandidateReview, IgnoringPutsOnlyPeoplesNamesOnTheIgnoreList) {
  const QString person = candidateID("M1", SedimentGroup::person, "wangwu");
  const QString todo = candidateID("M1", SedimentGroup::todo, "发通知");
  const QString hotword = candidateID("M1", SedimentGroup::hotword, "brands:docker");
  const QStringList ignoresBefore =
      database->read([](Transaction& tx) { return tableDump(tx, {"personIgnore"}); });
  ASSERT_TRUE(ignoresBefore.isEmpty());

  // The list has an unknown id and one id twice. Both are passed over without an error, and the
  // rest keep their order.
  const SedimentUndo undo =
      database->ignoreCandidates({person, todo, "NO-SUCH-CANDIDATE", person, hotword}, instant(5));
  EXPECT_EQ(undo.candidateIDs, (QStringList{person, todo, hotword}));
  // "Wang Wu" and "wangwu" share a key; "……" has none.
  ASSERT_EQ(undo.createdIgnoreIDs.size(), 1);
  // One row covers both spellings: it holds the shared key and the candidate's name, not the
  // alias.
  EXPECT_EQ(database->read([](Transaction& tx) {
    return rowTexts(tx, "SELECT projectID, key, name FROM personIgnore");
  }),
            QStringList{"A|wangwu|Wang Wu"});
  for (const QString& id : undo.candidateIDs)
    EXPECT_EQ(decision(id), "ignored|" + storedDateText(instant(5)));

  // The same name ignored in another meeting of the project adds no row, and undoing that
  // decision leaves the first row in place.
  const SedimentUndo again =
      database->ignoreCandidates({candidateID("M2", SedimentGroup::person, "wangwu")}, instant(6));
  EXPECT_TRUE(again.createdIgnoreIDs.isEmpty());
  database->undoSediment(again, instant(7));
  EXPECT_EQ(database->read(
                [](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM personIgnore"); }),
            1);
  // Decided candidates are passed over: an already ignored list gives an empty undo.
  EXPECT_EQ(database->ignoreCandidates({person, todo}, instant(8)), SedimentUndo{});
  // This is the undo of the decision that created the ignore row, so now the row goes too.
  database->undoSediment(undo, instant(9));
  EXPECT_EQ(decision(person), "pending|NULL");
  EXPECT_TRUE(
      database->read([](Transaction& tx) { return tableDump(tx, {"personIgnore"}); }).isEmpty());
}

TEST_F(CandidateReview, KeepingMakesLibraryRowsFromTheCandidatesOrTheirEdits) {
  const QString todo = candidateID("M1", SedimentGroup::todo, "订机票");
  const QString card = candidateID("M1", SedimentGroup::card, "先小步试点");
  const QString hotword = candidateID("M1", SedimentGroup::hotword, "terms:kubernetes");
  const QString rule = candidateID("M1", SedimentGroup::correction, "深度求索");
  const QString editedRule = candidateID("M1", SedimentGroup::correction, "机器学系");
  // The spaces around both sides show that an edit is trimmed before it is stored.
  const SedimentPayload ruleEdit{CorrectionCandidate{" 机器学系 ", " 机器学习 "}};

  const SedimentUndo undo = database->keepCandidates({todo, card, todo, hotword, rule, editedRule},
                                                     {{editedRule, ruleEdit}}, instant(5));
  EXPECT_EQ(undo.candidateIDs, (QStringList{todo, card, hotword, rule, editedRule}));
  ASSERT_EQ(undo.createdTodoIDs.size(), 1);
  ASSERT_EQ(undo.createdCardIDs.size(), 1);
  ASSERT_EQ(undo.createdHotwordIDs.size(), 1);
  ASSERT_EQ(undo.createdRuleIDs.size(), 2);

  const TodoRecord keptTodo = stored<TodoRecord>(undo.createdTodoIDs.front());
  EXPECT_EQ(keptTodo.task, "订机票");
  EXPECT_EQ(keptTodo.ownerText, "老张");
  EXPECT_EQ(keptTodo.ownerPersonID, zhang.id);
  EXPECT_EQ(keptTodo.dueText, "周五");
  // The task is trimmed but subtasks are taken over unchanged, even the one that is a single
  // space. Each starts as not done.
  EXPECT_EQ(keptTodo.subtasks, (QList<TodoSubtask>{{"比价", false}, {" ", false}}));
  EXPECT_EQ(keptTodo.note, "经济舱");
  EXPECT_EQ(keptTodo.sourceMeetingID, "M1");
  EXPECT_EQ(keptTodo.sourceTimeText, "12:30");
  EXPECT_EQ(keptTodo.projectID, "A");
  const LearningCardRecord keptCard = stored<LearningCardRecord>(undo.createdCardIDs.front());
  EXPECT_EQ(keptCard.type, LearningCardType::opinion);
  EXPECT_EQ(keptCard.holder, "张三");
  EXPECT_EQ(keptCard.reusableLine, "先做小范围试点");
  EXPECT_EQ(keptCard.tags, QStringList{"方法"});
  EXPECT_EQ(keptCard.sourceTimeText, "03:04");
  const HotwordRecord keptHotword = stored<HotwordRecord>(undo.createdHotwordIDs.front());
  // A kept hotword belongs to the project of the candidate's meeting and is not made global.
  EXPECT_FALSE(keptHotword.isGlobal);
  EXPECT_EQ(keptHotword.projectID, "A");
  EXPECT_EQ(keptHotword.term, "Kubernetes");
  // Rule ids follow the order of the candidates, so the last one comes from editedRule.
  const CorrectionRuleRecord keptEdit = stored<CorrectionRuleRecord>(undo.createdRuleIDs.back());
  EXPECT_EQ(keptEdit.fromText, "机器学系");  // trimmed as the library's own rules are
  EXPECT_EQ(keptEdit.toText, "机器学习");
  EXPECT_TRUE(keptEdit.enabled);
  // The stored suggestion keeps its own text.
  const SedimentPayload suggested{CorrectionCandidate{"机器学系", "机器学习"}};
  EXPECT_EQ(candidate(editedRule).payload, suggested);
  EXPECT_EQ(decision(todo), "kept|" + storedDateText(instant(5)));

  // Undo removes the rows outright.
  database->undoSediment(undo, instant(6));
  // Counts rows because stored() would throw for a row that no longer exists.
  EXPECT_EQ(database->read([&](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM todo WHERE id = ?", keptTodo.id);
  }),
            0);
  for (const QString& id : undo.candidateIDs)
    EXPECT_EQ(decision(id), "pending|NULL");
}

TEST_F(CandidateReview, KeepingRefusesWhatTheLibraryWouldRefuseAndStoresNothing) {
  const QString todo = candidateID("M1", SedimentGroup::todo, "订机票");
  const QString hotword = candidateID("M1", SedimentGroup::hotword, "terms:kubernetes");
  const QString rule = candidateID("M1", SedimentGroup::correction, "深度求索");
  const QString card = candidateID("M1", SedimentGroup::card, "先小步试点");
  const QString person = candidateID("M1", SedimentGroup::person, "李四");
  const QStringList before = library();
  struct Case {
    const char* name;
    QString id;
    // Left empty, the stored suggestion is used as it is.
    std::optional<SedimentPayload> edit;
    std::variant<SedimentStoreErrorCase, LibraryStoreErrorCase> expected;
  };
  // The first correction is refused because "甲" and " 甲" are equal once trimmed. People cannot be
  // kept through keepCandidates() at all; they have keepPersonCandidate() and
  // mergePersonCandidate().
  const Case cases[] = {
      {"a correction to the same text", rule, SedimentPayload{CorrectionCandidate{"甲", " 甲"}},
       LibraryStoreErrorCase::invalidRule},
      {"a correction with a blank side", rule, SedimentPayload{CorrectionCandidate{" ", "甲"}},
       LibraryStoreErrorCase::invalidRule},
      {"a blank task", todo, SedimentPayload{TodoCandidate{.task = " \n"}},
       LibraryStoreErrorCase::emptyText},
      {"a blank term", hotword, SedimentPayload{HotwordCandidate{HotwordCategory::terms, "  "}},
       LibraryStoreErrorCase::emptyText},
      {"a people hotword", hotword,
       SedimentPayload{HotwordCandidate{HotwordCategory::people, "张三"}},
       LibraryStoreErrorCase::invalidCategory},
      {"a blank card title", card, SedimentPayload{CardCandidate{.title = "\t"}},
       LibraryStoreErrorCase::emptyText},
      {"an edit of another kind", todo, SedimentPayload{HotwordCandidate{}},
       SedimentStoreErrorCase::wrongGroup},
      {"a person", person, std::nullopt, SedimentStoreErrorCase::wrongGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid todo goes first: it must not stay behind either.
    QHash<QString, SedimentPayload> edits;
    if (c.edit)
      edits.insert(c.id, *c.edit);
    const QStringList ids = c.id == todo ? QStringList{c.id} : QStringList{todo, c.id};
    const auto keep = [&] { database->keepCandidates(ids, edits, instant(5)); };
    if (const auto* expected = std::get_if<SedimentStoreErrorCase>(&c.expected))
      expectErrorCase(*expected, keep);
    else
      expectErrorCase(std::get<LibraryStoreErrorCase>(c.expected), keep);
    EXPECT_EQ(library(), before);
    EXPECT_EQ(decision(todo), "pending|NULL");
  }
}

// A kept hotword the project has already is not stored twice; undoing the decision leaves
// the one that was there.
TEST_F(CandidateReview, AKeptHotwordTheProjectHasAlreadyIsNotStoredAgain) {
  const HotwordRecord existing = database->createHotword(
      QString("A"), HotwordCategory::terms, "kubernetes", false, std::nullopt, instant(2));
  const QString id = candidateID("M1", SedimentGroup::hotword, "terms:kubernetes");
  // " Kuber-netes " comes to the same key as the existing "kubernetes", so the candidate counts as
  // kept although no row is created.
  const SedimentUndo undo = database->keepCandidates(
      {id}, {{id, SedimentPayload{HotwordCandidate{HotwordCategory::terms, " Kuber-netes "}}}},
      instant(5));
  EXPECT_EQ(undo.candidateIDs, QStringList{id});
  EXPECT_TRUE(undo.createdHotwordIDs.isEmpty());
  EXPECT_EQ(decision(id), "kept|" + storedDateText(instant(5)));
  database->undoSediment(undo, instant(6));
  // Compares the whole record, so the decision and its undo must have left every field of the
  // existing hotword alone.
  EXPECT_EQ(stored<HotwordRecord>(existing.id), existing);
  EXPECT_EQ(decision(id), "pending|NULL");
}

// Undoing a decision takes back only rows nothing has written since: a person kept and
// then merged into, or a todo kept and then ticked off, holds later work and stays.
TEST_F(CandidateReview, UndoKeepsRowsWrittenSinceTheDecision) {
  const SedimentUndo keptPerson = database->keepPersonCandidate(
      candidateID("M1", SedimentGroup::person, "李四"), personNamed("李四"), instant(5));
  const QString li = keptPerson.createdPersonIDs.front();
  // Another meeting's candidate is merged into the new person.
  database->mergePersonCandidate(candidateID("M2", SedimentGroup::person, "李四"), li,
                                 personNamed("李四", {"四哥"}, "工程师"), instant(6));
  const SedimentUndo keptTodos =
      database->keepCandidates({candidateID("M1", SedimentGroup::todo, "订机票"),
                                candidateID("M1", SedimentGroup::todo, "发通知")},
                               {}, instant(7));
  // The ids are in the order the candidates were given, so the first is 订机票. Ticking it off is the
  // later write that protects it from the undo below.
  database->setTodoDone(keptTodos.createdTodoIDs.front(), true, instant(8));

  database->undoSediment(keptPerson, instant(9));
  const PersonRecord person = stored<PersonRecord>(li);
  // Because the person stays, everything on it stays: the alias and role from the merge for M2,
  // and the mentions of both meetings, including the one this undo would otherwise have removed.
  EXPECT_EQ(person.aliases, QStringList{"四哥"});
  EXPECT_EQ(person.role, "工程师");
  EXPECT_EQ(mentionsOf(li), (QStringList{"M1|review", "M2|review"}));
  // The person stays, so its candidate stays kept.
  EXPECT_EQ(decision(keptPerson.candidateIDs.front()), "kept|" + storedDateText(instant(5)));

  database->undoSediment(keptTodos, instant(10));
  EXPECT_EQ(stored<TodoRecord>(keptTodos.createdTodoIDs.front()).status, TodoStatus::done);
  EXPECT_EQ(database->read([&](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM todo WHERE id = ?", keptTodos.createdTodoIDs.back());
  }),
            0);
}

// Keep two todos, tick one off, undo: the ticked-off todo stays and so does its
// candidate's decision, so keeping the meeting's todos again adds only the other one.
TEST_F(CandidateReview, ACandidateWhoseRowStaysAfterTheUndoCannotBeKeptTwice) {
  const QString ticket = candidateID("M1", SedimentGroup::todo, "订机票");
  const QString notice = candidateID("M1", SedimentGroup::todo, "发通知");
  const SedimentUndo kept = database->keepCandidates({ticket, notice}, {}, instant(5));
  database->setTodoDone(kept.createdTodoIDs.front(), true, instant(6));
  database->undoSediment(kept, instant(7));
  EXPECT_EQ(decision(ticket), "kept|" + storedDateText(instant(5)));
  EXPECT_EQ(decision(notice), "pending|NULL");

  // The ticket is still kept, so it is passed over silently and missing from the new undo record.
  // Person decisions differ: they throw alreadyDecided for a candidate in this state.
  const SedimentUndo again = database->keepCandidates({ticket, notice}, {}, instant(8));
  EXPECT_EQ(again.candidateIDs, QStringList{notice});
  // Reads the table anew on each call, so the same check serves before and after the second undo.
  // Sorting by task makes the result independent of insertion order.
  const auto todos = [&] {
    return database->read([](Transaction& tx) {
      return rowTexts(tx, "SELECT task, status FROM todo ORDER BY task");
    });
  };
  EXPECT_EQ(todos(), (QStringList{"发通知|open", "订机票|done"}));

  // Undoing the second keep takes back only its own row.
  database->undoSediment(again, instant(9));
  EXPECT_EQ(todos(), QStringList{"订机票|done"});
  EXPECT_EQ(decision(notice), "pending|NULL");
  EXPECT_EQ(decision(ticket), "kept|" + storedDateText(instant(5)));
}

// A todo kept after a person may name that person as its owner; undoing the person leaves
// the todo with its owner text and no dangling owner.
TEST_F(CandidateReview, UndoingAPersonUnlinksTheTodosThatNameIt) {
  const SedimentUndo keptPerson = database->keepPersonCandidate(
      candidateID("MB", SedimentGroup::person, "李四"), personNamed("老张"), instant(5));
  const SedimentUndo keptTodo =
      database->keepCandidates({candidateID("MB", SedimentGroup::todo, "订机票")}, {}, instant(6));
  const QString todoID = keptTodo.createdTodoIDs.front();
  // Without this link the checks after the undo would pass without testing anything, so the test
  // stops here if it is missing.
  ASSERT_EQ(stored<TodoRecord>(todoID).ownerPersonID, keptPerson.createdPersonIDs.front());

  database->undoSediment(keptPerson, instant(7));
  EXPECT_EQ(database->read([&](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM person WHERE id = ?",
                  keptPerson.createdPersonIDs.front());
  }),
            0);
  const TodoRecord todo = stored<TodoRecord>(todoID);
  EXPECT_FALSE(todo.ownerPersonID);
  EXPECT_EQ(todo.ownerText, "老张");
}

} // namespace
} // namespace tov
