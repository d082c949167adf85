// The working copies of the library editors: person detail, learning-card detail, todo row.

#include "ColloquayMac/Model/CardEditorState.h"
#include "ColloquayMac/Model/PeopleSummary.h"
#include "ColloquayMac/Model/PersonEditorState.h"
#include "ColloquayMac/Model/TodoEditorState.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

PersonRecord wang() {
  PersonRecord p;
  p.id = "P";
  p.name = QStringLiteral("王伟");
  p.aliases = {QStringLiteral("老王")};
  return p;
}

TEST(PersonEditorState, SavesANewNameWithTheFormerOneAsAlias) {
  PersonEditorState editor(wang());
  EXPECT_EQ(editor.aliasText, QStringLiteral("老王"));
  EXPECT_FALSE(editor.canSave());
  editor.draft.name = QStringLiteral(" 王大伟 ");
  // The text mixes the ideographic and the ASCII comma, and both split: three entries come out. 老王
  // is already stored and must not appear twice in the saved list.
  editor.aliasText = QStringLiteral("老王、王总,Wei");
  EXPECT_EQ(editor.recognisedAliases(),
            (QStringList{QStringLiteral("老王"), QStringLiteral("王总"), QStringLiteral("Wei")}));
  ASSERT_TRUE(editor.canSave());
  const std::optional<PersonRecord> saved = editor.recordToSave();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, QStringLiteral("王大伟"));
  // The typed aliases come first in their order. The former name 王伟 goes last, because 王大伟 counts
  // as another name.
  EXPECT_EQ(saved->aliases, (QStringList{QStringLiteral("老王"), QStringLiteral("王总"),
                                         QStringLiteral("Wei"), QStringLiteral("王伟")}));
  // markSaved makes the saved record the new baseline and rewrites aliasText from it, so the mixed
  // separators come back as full-width commas and the added former name becomes visible.
  editor.markSaved(*saved);
  EXPECT_EQ(editor.aliasText, QStringLiteral("老王，王总，Wei，王伟"));
}

TEST(PersonEditorState, ANewSpellingAddsNoAliasAndABlankNameIsRefused) {
  PersonRecord latin = wang();
  latin.name = QStringLiteral("Wang Wei");
  PersonEditorState editor(latin);
  // Only letter case and the character between the words differ from "Wang Wei", so this is the
  // same name: the new spelling is saved and the old one is not added as an alias.
  editor.draft.name = QStringLiteral("wang-wei");
  const std::optional<PersonRecord> saved = editor.recordToSave();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, QStringLiteral("wang-wei"));
  EXPECT_EQ(saved->aliases, QStringList{QStringLiteral("老王")});
  // A space and a line break trim to nothing, and the save gives no record instead of one with an
  // empty name.
  editor.draft.name = QStringLiteral(" \n");
  EXPECT_EQ(editor.recordToSave(), std::nullopt);
}

// A newer stored version replaces a clean editor; unsaved edits survive it until they are
// undone by hand.
TEST(PersonEditorState, FollowsTheLibraryOnlyWithoutUnsavedEdits) {
  PersonEditorState editor(wang());
  PersonRecord newer = wang();
  newer.role = QStringLiteral("经理");
  // The editor is clean, so draft and baseline both move to the newer record. If only the draft
  // moved, canSave would report a change that nobody made.
  editor.follow(newer);
  EXPECT_EQ(editor.draft.role, QStringLiteral("经理"));
  EXPECT_FALSE(editor.canSave());

  editor.draft.note = QStringLiteral("草稿");
  PersonRecord newest = newer;
  newest.organization = QStringLiteral("蓝海");
  editor.follow(newest);
  EXPECT_EQ(editor.draft.note, QStringLiteral("草稿"));
  // The newest version is held back as a whole. Only the note was edited, yet the untouched
  // organization is not merged in either.
  EXPECT_EQ(editor.draft.organization, QString());
  EXPECT_TRUE(editor.canSave());
  editor.draft.note.clear();  // back to the baseline by hand
  // Draft and baseline agree again, so the same record that was held back above is now taken.
  editor.follow(newest);
  EXPECT_EQ(editor.draft.organization, QStringLiteral("蓝海"));
}

LearningCardRecord card() {
  LearningCardRecord c;
  c.id = "C";
  c.type = LearningCardType::opinion;
  c.title = QStringLiteral("长期主义");
  c.holder = QStringLiteral("老王");
  c.tags = {QStringLiteral("投资"), QStringLiteral("心态")};
  return c;
}

TEST(CardEditorState, TagTextThatParsesToTheSameTagsIsNoChange) {
  CardEditorState editor(card());
  EXPECT_EQ(editor.tagText, QStringLiteral("投资，心态"));
  // The tag text is compared by the tags it parses to, not by its characters: the blanks are
  // trimmed and the empty piece after the last separator is dropped, which leaves the same two
  // tags.
  editor.tagText = QStringLiteral(" 投资 , 心态、");
  EXPECT_FALSE(editor.hasChanges());
  editor.tagText = QStringLiteral("投资");
  EXPECT_TRUE(editor.hasChanges());
}

TEST(CardEditorState, SaveTrimsTheTitleDropsAStrayHolderAndRefusesABlankTitle) {
  CardEditorState editor(card());
  editor.draft.title = QStringLiteral("  复利 \n");
  // The type leaves opinion while the holder 老王 is still set. The saved record must lose the
  // holder, and the draft must not, so switching the type back before a save loses nothing.
  editor.draft.type = LearningCardType::conceptCard;
  const std::optional<LearningCardRecord> saved = editor.recordToSave();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->title, QStringLiteral("复利"));
  EXPECT_EQ(saved->holder, QString());
  // The draft keeps the holder until a save.
  EXPECT_EQ(editor.draft.holder, QStringLiteral("老王"));
  editor.draft.title = QStringLiteral("   ");
  EXPECT_EQ(editor.recordToSave(), std::nullopt);
}

TEST(CardEditorState, FollowsNewVersionsOnlyWhenClean) {
  CardEditorState editor(card());
  LearningCardRecord newer = card();
  newer.summary = QStringLiteral("新摘要");
  editor.follow(newer);
  EXPECT_EQ(editor.draft.summary, QStringLiteral("新摘要"));
  // No field of the draft changes here. An edit to the tag text alone has to count as unsaved, or
  // follow would overwrite it.
  editor.tagText = QStringLiteral("只剩一个");
  LearningCardRecord newest = newer;
  newest.title = QStringLiteral("别处改的");
  editor.follow(newest);
  // This is the title from card(), since the version followed earlier changed only the summary.
  EXPECT_EQ(editor.draft.title, QStringLiteral("长期主义"));
  EXPECT_EQ(editor.tagText, QStringLiteral("只剩一个"));
}

TodoRecord todo() {
  TodoRecord t;
  t.id = "T";
  t.task = QStringLiteral("整理报价");
  t.status = TodoStatus::open;
  // Two steps with different texts, both not done, let the step test edit one and tick the other.
  t.subtasks = {{QStringLiteral("收集"), false}, {QStringLiteral("汇总"), false}};
  return t;
}

// A done tick made while the editor held edits survives the save.
TEST(TodoEditorState, SaveKeepsTheStoredStatusAndRefusesABlankTask) {
  TodoEditorState editor(todo());
  // The edit makes the editor dirty before the done version arrives, so follow cannot simply
  // replace the draft.
  editor.draft.task = QStringLiteral("  整理新报价 ");
  TodoRecord done = todo();
  done.status = TodoStatus::done;
  done.completedAt = QDateTime::currentDateTimeUtc();
  editor.follow(done);
  EXPECT_TRUE(editor.isDirty());
  const std::optional<TodoRecord> saved = editor.recordToSave();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->task, QStringLiteral("整理新报价"));
  EXPECT_EQ(saved->status, TodoStatus::done);
  EXPECT_EQ(saved->completedAt, done.completedAt);
  editor.markSaved(*saved);
  EXPECT_FALSE(editor.isDirty());
  editor.draft.task = QStringLiteral(" ");
  EXPECT_EQ(editor.recordToSave(), std::nullopt);
}

TEST(TodoEditorState, StepsTickOnlyWhileTheStepListAgreesWithTheStore) {
  TodoEditorState editor(todo());
  editor.draft.subtasks[1].text = QStringLiteral("汇总成表");  // an unsaved text edit
  // The edited text of step 1 does not block a tick on step 0, since both lists still have two
  // steps at matching positions.
  ASSERT_TRUE(editor.canStoreStepDone(0));
  // The record to store is built from the stored steps, so a tick does not carry the unsaved text
  // of another step into the store.
  const TodoRecord stored = editor.stepDoneRecord(0, true);
  EXPECT_TRUE(stored.subtasks[0].done);
  EXPECT_EQ(stored.subtasks[1].text, QStringLiteral("汇总"));  // the store's, not the draft's
  // This brings the tick into the editor after it was stored. The text edit of step 1 remains, and
  // so does the dirty state.
  editor.markStepDone(0, true);
  EXPECT_TRUE(editor.draft.subtasks[0].done);
  EXPECT_EQ(editor.draft.subtasks[1].text, QStringLiteral("汇总成表"));
  EXPECT_TRUE(editor.isDirty());

  // A third step, even an empty one, makes the draft longer than the stored list. Steps are
  // addressed by index, so no tick may be stored while the lengths differ.
  editor.draft.subtasks.append({QString(), false});
  EXPECT_FALSE(editor.canStoreStepDone(0));
  editor.draft.subtasks.removeLast();
  TodoRecord elsewhere = todo();
  elsewhere.subtasks[0].text = QStringLiteral("别处改过");
  editor.follow(elsewhere);  // dirty: the baseline stays
  // The check works per step. The stored text of step 0 is no longer the baseline's, so its index
  // may mean another step now. Step 1 is unchanged in the store and stays allowed, although its
  // draft text differs.
  EXPECT_FALSE(editor.canStoreStepDone(0));
  EXPECT_TRUE(editor.canStoreStepDone(1));
}

TEST(PeopleSummary, JoinsRoleOrganizationAndCounts) {
  ProjectLibrary library;
  PersonRecord p = wang();
  p.role = QStringLiteral("产品经理");
  library.people = {p};
  library.mentionCounts.insert("P", 3);
  TodoRecord open = todo();
  open.ownerPersonID = "P";
  TodoRecord done = open;
  done.id = "T2";
  done.status = TodoStatus::done;
  TodoRecord other = todo();
  other.id = "T3";
  library.todos = {open, other, done};
  EXPECT_EQ(personRowSubtitle(p, library), QStringLiteral("产品经理 · 出现 3 场 · 待办 2"));
  QStringList owned;
  for (const TodoRecord& t : personTodos(library, "P"))
    owned << t.id;
  EXPECT_EQ(owned, (QStringList{"T", "T2"}));
  p.role.clear();
  p.id = "Q";
  EXPECT_EQ(personRowSubtitle(p, library), QStringLiteral("出现 0 场 · 待办 0"));
  p.organization = QStringLiteral("蓝海");
  EXPECT_EQ(personRowSubtitle(p, library), QStringLiteral("蓝海 · 出现 0 场 · 待办 0"));
}

} // namespace
} // namespace tov
