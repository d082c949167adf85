/*
 * Checks the rules for prompt templates: validation of name and text, creation, update, soft
 * deletion, listing, and one default at most per kind. The validation test calls a static function
 * and needs no database; the others go through the fixture's store and give successive steps
 * rising times. Comparing updatedAt with those times shows which step last wrote a row. Deleted
 * templates keep their row, so the tests look both at the raw rows and at the fetch methods that
 * hide them.
 */
#include "StoreTestSupport.h"

#include "TovCore/Support/Text.h"
#include "TovStore/Errors/PromptTemplateError.h"
#include "TovStore/Records/PromptTemplateRecord.h"

using namespace tov;
using namespace tov::test;

namespace {

QDateTime at(int seconds) {
  return fixtureInstant().addSecs(seconds);
}

class PromptTemplateStore : public StoreTest {
protected:
  // Fixes mode and text, for tests where just the kind, name and time matter.
  PromptTemplateRecord create(PromptKind kind, const QString& name, const QDateTime& now) {
    return m_database->createPromptTemplate(kind, name, PromptMode::append, "要点先行", now);
  }
  // Reads the row by id whether or not it is deleted, unlike fetchPromptCustomization, so tests
  // can inspect a template after its deletion.
  std::optional<PromptTemplateRecord> stored(const QString& id) {
    return m_database->read(
        [&](Transaction& tx) { return fetchRecord<PromptTemplateRecord>(tx, id); });
  }
  // Every row as "id|kind|isDefault|updatedAt|deleted".
  QStringList rows() {
    // Covers both kinds and deleted rows too. Names and texts are not part of it, so equal
    // snapshots speak for flags and times only.
    return m_database->read([](Transaction& tx) {
      return rowTexts(tx, "SELECT id, kind, isDefault, updatedAt, deletedAt IS NOT NULL FROM "
                          "promptTemplate ORDER BY createdAt, id");
    });
  }
};

} // namespace

// Characters are user-perceived: a letter with a combining mark or a family emoji is one.
TEST(PromptTemplateValidation, TrimsAndCountsCharactersUpToTheLimit) {
  using Case = PromptTemplateError::Case;
  // An empty error means the input must be accepted.
  struct Row {
    const char* name;
    QString templateName;
    QString text;
    std::optional<Case> error;
  };
  // One visible character made of three emoji and two joiners, which is 8 UTF-16 units. 8000 of
  // them have a QString size of 64000, so a limit based on size() would refuse them.
  const QString family = QStringLiteral("👨‍👩‍👧");
  const QString accented = QStringLiteral("e\u0301");
  // The first row has an empty text as well, which fixes that the name is checked first. In the
  // row with outer white space the text is 8004 characters long and passes only because it is
  // trimmed before counting.
  const Row rows[] = {
      {"name of spaces and no text", " \u3000", "", Case::emptyName},
      {"text of line breaks", "名", "\n \r\n\u2029", Case::emptyText},
      {"8000 characters", "名", QStringLiteral("字").repeated(8000), std::nullopt},
      {"8001 characters", "名", QStringLiteral("字").repeated(8001), Case::tooLong},
      {"8000 characters inside white space", "名", " \n" + QStringLiteral("字").repeated(8000) + "\t ", std::nullopt},
      {"8000 emoji sequences", "名", family.repeated(8000), std::nullopt},
      {"8001 emoji sequences", "名", family.repeated(8001), Case::tooLong},
      {"8000 combined letters", "名", accented.repeated(8000), std::nullopt},
      {"8001 combined letters", "名", accented.repeated(8001), Case::tooLong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both outcomes are checked: if nothing is thrown the row must expect no error, and if
    // something is thrown an empty expectation does not match it.
    try {
      const PromptTemplateText checked = AppDatabase::validatePromptTemplate(row.templateName, row.text);
      EXPECT_FALSE(row.error.has_value());
      EXPECT_EQ(checked.text, text::trimmed(row.text));
    } catch (const PromptTemplateError& error) {
      EXPECT_EQ(std::optional(error.errorCase()), row.error);
    }
  }
  // Trimming touches the ends alone; the line break inside the text stays.
  EXPECT_EQ(AppDatabase::validatePromptTemplate("\t周会模板 \n", " 先结论\n后细节 "),
            (PromptTemplateText{"周会模板", "先结论\n后细节"}));
  // The message spells out the limit, so it has to change together with it.
  EXPECT_EQ(PromptTemplateError(Case::tooLong).description(), "提示词最多 8000 字");
}

TEST_F(PromptTemplateStore, CreatesTrimmedTemplatesThatAreNeverTheDefault) {
  auto stream = m_database->observePromptTemplates(PromptKind::notes);
  // Takes the initial empty list off the stream, so the next value read is the one caused by the
  // creation.
  EXPECT_EQ(nextValue(stream), QList<PromptTemplateRecord>());
  const PromptTemplateRecord created = m_database->createPromptTemplate(
      PromptKind::notes, " 周会 ", PromptMode::replace, "\n只列结论\n", at(0));
  EXPECT_EQ(created.name, "周会");
  EXPECT_EQ(created.text, "只列结论");
  EXPECT_EQ(created.mode, PromptMode::replace);
  EXPECT_FALSE(created.isDefault);
  EXPECT_EQ(created.deviceID, "DEVICE-TEST");
  EXPECT_EQ(created.id.size(), 36);
  EXPECT_EQ(stored(created.id), created);
  EXPECT_EQ(nextValue(stream), QList<PromptTemplateRecord>{created});
  // The customization carries name, mode and text, without id, times or the default flag.
  EXPECT_EQ(created.customization(), (PromptCustomization{"周会", PromptMode::replace, "只列结论"}));

  expectErrorCase(PromptTemplateError::Case::emptyText, [&] {
    (void)m_database->createPromptTemplate(PromptKind::notes, "名", PromptMode::append, " ", at(1));
  });
  EXPECT_EQ(rows().size(), 1);
}

TEST_F(PromptTemplateStore, UpdatesOnlyAliveTemplatesAndKeepsKindAndDefault) {
  const PromptTemplateRecord original = create(PromptKind::outline, "大纲", at(0));
  // Made the default first, so the update below has a flag it could lose.
  m_database->setDefaultPromptTemplate(PromptKind::outline, original.id, at(1));
  m_database->updatePromptTemplate(original.id, " 新大纲", PromptMode::replace, "只要三层 ", at(2));
  // Starting from the original record means that whatever is not overridden here, such as id, kind
  // and createdAt, must come through the update unchanged.
  PromptTemplateRecord expected = original;
  expected.name = "新大纲";
  expected.text = "只要三层";
  expected.mode = PromptMode::replace;
  expected.isDefault = true;
  expected.updatedAt = at(2);
  EXPECT_EQ(stored(original.id), expected);

  const PromptTemplateRecord deleted = create(PromptKind::outline, "旧", at(3));
  m_database->deletePromptTemplate(deleted.id, at(4));
  const QStringList before = rows();
  using Case = PromptTemplateError::Case;
  // The input is valid, so the refusal comes from the template being deleted.
  expectErrorCase(Case::notFound, [&] {
    m_database->updatePromptTemplate(deleted.id, "复活", PromptMode::append, "文本", at(5));
  });
  expectErrorCase(Case::notFound, [&] {
    m_database->updatePromptTemplate("NO-SUCH", "名", PromptMode::append, "文本", at(5));
  });
  // Validation comes first, whatever the id.
  expectErrorCase(Case::emptyName, [&] {
    m_database->updatePromptTemplate("NO-SUCH", " ", PromptMode::append, "", at(5));
  });
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(m_database->fetchPromptCustomization(deleted.id), std::nullopt);
}

TEST_F(PromptTemplateStore, KeepsAtMostOneDefaultPerKind) {
  const PromptTemplateRecord a = create(PromptKind::notes, "甲", at(0));
  const PromptTemplateRecord b = create(PromptKind::notes, "乙", at(0));
  const PromptTemplateRecord outline = create(PromptKind::outline, "大纲", at(0));
  m_database->setDefaultPromptTemplate(PromptKind::notes, a.id, at(1));
  m_database->setDefaultPromptTemplate(PromptKind::outline, outline.id, at(1));
  // Choosing b has to clear a in the same call, and only within the notes kind: the outline
  // default keeps the time at(1).
  m_database->setDefaultPromptTemplate(PromptKind::notes, b.id, at(2));
  EXPECT_EQ(m_database->fetchDefaultPromptCustomization(PromptKind::notes), b.customization());
  EXPECT_FALSE(stored(a.id)->isDefault);
  EXPECT_EQ(stored(a.id)->updatedAt, at(2));  // when it lost the flag
  EXPECT_EQ(stored(outline.id)->updatedAt, at(1));

  // Another kind's template, a deleted one or none at all: refused, the default stays.
  const QStringList before = rows();
  using Case = PromptTemplateError::Case;
  // The id exists and is alive, but its kind is outline; the kind passed in must match the
  // template's own.
  expectErrorCase(Case::notFound, [&] { m_database->setDefaultPromptTemplate(PromptKind::notes, outline.id, at(3)); });
  expectErrorCase(Case::notFound, [&] { m_database->setDefaultPromptTemplate(PromptKind::notes, "NO-SUCH", at(3)); });
  m_database->deletePromptTemplate(a.id, at(3));
  // A fresh snapshot is needed because deleting a changed its row. The number of rows stays the
  // same, as the deletion only marks it.
  const QStringList afterDeletion = rows();
  expectErrorCase(Case::notFound, [&] { m_database->setDefaultPromptTemplate(PromptKind::notes, a.id, at(4)); });
  EXPECT_EQ(rows(), afterDeletion);
  EXPECT_EQ(rows().size(), before.size());

  // The default again: still the default, with the new time.
  m_database->setDefaultPromptTemplate(PromptKind::notes, b.id, at(5));
  EXPECT_TRUE(stored(b.id)->isDefault);
  EXPECT_EQ(stored(b.id)->updatedAt, at(5));

  // No id clears the kind's default only.
  m_database->setDefaultPromptTemplate(PromptKind::notes, std::nullopt, at(6));
  EXPECT_EQ(m_database->fetchDefaultPromptCustomization(PromptKind::notes), std::nullopt);
  EXPECT_EQ(m_database->fetchDefaultPromptCustomization(PromptKind::outline), outline.customization());
}

TEST_F(PromptTemplateStore, DeletingTheDefaultLeavesNone) {
  const PromptTemplateRecord chosen = create(PromptKind::notes, "甲", at(0));
  m_database->setDefaultPromptTemplate(PromptKind::notes, chosen.id, at(1));
  m_database->deletePromptTemplate(chosen.id, at(2));
  // Deletion clears the default flag and sets updatedAt and deletedAt to the same time. No other
  // template takes over as default.
  EXPECT_EQ(rows(), QStringList{chosen.id + "|notes|0|" + storedDateText(at(2)) + "|1"});
  EXPECT_EQ(m_database->fetchDefaultPromptCustomization(PromptKind::notes), std::nullopt);
  EXPECT_EQ(stored(chosen.id)->deletedAt, at(2));

  // Deleting again, or an unknown id, changes nothing.
  m_database->deletePromptTemplate(chosen.id, at(3));
  m_database->deletePromptTemplate("NO-SUCH", at(3));
  // The time is still at(2), so the second deletion at at(3) wrote nothing. It is ignored
  // silently, while updating a deleted template is refused.
  EXPECT_EQ(rows(), QStringList{chosen.id + "|notes|0|" + storedDateText(at(2)) + "|1"});
}

TEST_F(PromptTemplateStore, ListsAliveTemplatesOfAKindOldestFirst) {
  // The rows are inserted directly because createPromptTemplate generates the ids, and the order
  // among equal times depends on them.
  m_database->write([](Transaction& tx) {
    const auto insert = [&](const QString& id, PromptKind kind, const QDateTime& created,
                            bool deleted) {
      // Designated initializers have to follow the order in which the record declares its fields.
      insertRecord(tx, PromptTemplateRecord{.id = id,
                                            .createdAt = created,
                                            .updatedAt = created,
                                            .deletedAt = deleted ? std::optional(created) : std::nullopt,
                                            .deviceID = "DEVICE-TEST",
                                            .kind = kind,
                                            .name = id,
                                            .mode = PromptMode::append,
                                            .text = "文本",
                                            .isDefault = false});
    };
    insert("T-B", PromptKind::notes, at(1), false);
    insert("T-A", PromptKind::notes, at(1), false);  // same time: by id
    // Inserted after the other two but with the earliest time, so insertion order cannot produce
    // the expected T-0, T-A, T-B.
    insert("T-0", PromptKind::notes, at(0), false);
    insert("T-GONE", PromptKind::notes, at(0), true);
    insert("T-OUTLINE", PromptKind::outline, at(0), false);
  });
  QStringList ids;
  for (const PromptTemplateRecord& record : m_database->fetchPromptTemplates(PromptKind::notes))
    ids << record.id;
  EXPECT_EQ(ids, (QStringList{"T-0", "T-A", "T-B"}));
  EXPECT_EQ(m_database->fetchPromptTemplates(PromptKind::outline).size(), 1);
  m_database->deletePromptTemplate("T-OUTLINE", at(2));
  EXPECT_TRUE(m_database->fetchPromptTemplates(PromptKind::outline).isEmpty());
  EXPECT_EQ(m_database->fetchPromptCustomization("T-A")->name, "T-A");
  // The deleted template's row is still there, but it gives the same empty result as an unknown
  // id.
  EXPECT_EQ(m_database->fetchPromptCustomization("T-GONE"), std::nullopt);
  EXPECT_EQ(m_database->fetchPromptCustomization("NO-SUCH"), std::nullopt);
}
