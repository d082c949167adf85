/*
 * Tests the full-text tables that stand beside the source tables: that they keep in step with each
 * write, what text goes into a body, and that substring searches find the right rows. A search is
 * built from the pattern of likePattern and the condition of searchMatchClause, and both must
 * agree on whether special characters were escaped. The last test needs a running event loop,
 * because there the store merges index segments by itself after the writes.
 */
#include "StoreTestSupport.h"

#include "TovStore/Database/SearchIndex.h"

#include "support/AsyncTestSupport.h"

#include <stdexcept>

using namespace tov;
using namespace tov::test;

namespace {

QStringList bodies(Transaction& tx, const QString& fts) {
  return rowTexts(tx, "SELECT body FROM " + fts + " ORDER BY rowid");
}

// Meeting M1 has to exist first. A meeting may have one current note at a time, so a caller
// inserting another current one must clear the first.
void insertNote(Transaction& tx, const QString& id, const QString& body, bool isCurrent) {
  tx.execute("INSERT INTO noteVersion (id, createdAt, updatedAt, deviceID, meetingID, source, form, "
             "detailLevel, modelName, body, isCurrent) VALUES (?, '', '', 'd', 'M1', 'generated', "
             "'f', 'd', 'm', ?, ?)",
             id, body, isCurrent);
}

// The pattern and escape use of a search for `text`, as the search prepares them.
struct Pattern {
  QString like;
  bool escaped;
};
Pattern likePattern(QString text) {
  const bool escaped = text.contains(u'%') || text.contains(u'_') || text.contains(u'\\');
  // Backslashes are doubled first; done last, the ones just put before % and _ would be doubled as
  // well. For example 50% becomes %50\%% with escaped true, while 张三 becomes %张三% with escaped
  // false.
  if (escaped)
    text.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
  return {"%" + text + "%", escaped};
}

} // namespace

TEST(SearchIndex, ListsTheSevenIndexesInCreationOrder) {
  QStringList names;
  for (const SearchIndex& index : SearchIndex::all())
    names << QString(index.fts) + "=" + QString(index.table);
  EXPECT_EQ(names, (QStringList{"ftsMeeting=meeting", "ftsSegment=segment", "ftsNote=noteVersion",
                                "ftsOutline=outlineNode", "ftsPerson=person", "ftsTodo=todo",
                                "ftsCard=learningCard"}));
}

TEST(SearchIndex, TriggersFollowRenamesDeletionsAndTheCurrentNote) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "产品周会");
    insertRecordingAndChunk(tx, "M1", "C1");
    insertSegment(tx, "S1", "M1", "C1", 0, "张三说预算下周定");
    insertNote(tx, "NV1", "第一版", true);
  });
  database->read([](Transaction& tx) {
    EXPECT_EQ(bodies(tx, "ftsMeeting"), QStringList{"产品周会"});
    EXPECT_EQ(bodies(tx, "ftsNote"), QStringList{"第一版"});
  });

  database->write([](Transaction& tx) {
    tx.execute("UPDATE meeting SET title = '预算评审' WHERE id = 'M1'");
    EXPECT_EQ(bodies(tx, "ftsMeeting"), QStringList{"预算评审"}); // in the same transaction
  });
  database->write([](Transaction& tx) {
    tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'M1'", someInstant);
  });
  database->read([](Transaction& tx) {
    EXPECT_TRUE(bodies(tx, "ftsMeeting").isEmpty());
    EXPECT_EQ(bodies(tx, "ftsSegment"), QStringList{"张三说预算下周定"}); // until deleted itself
  });
  database->write([](Transaction& tx) {
    tx.execute("UPDATE meeting SET deletedAt = NULL WHERE id = 'M1'");
    // A new current version: the old one gives up the flag first.
    tx.execute("UPDATE noteVersion SET isCurrent = 0 WHERE id = 'NV1'");
    // The schema allows one current note per meeting, so with NV1 still flagged this insert would
    // be refused.
    insertNote(tx, "NV2", "第二版", true);
    insertNote(tx, "NV3", "草稿", false);
  });
  database->read([](Transaction& tx) {
    EXPECT_EQ(bodies(tx, "ftsMeeting"), QStringList{"预算评审"});
    EXPECT_EQ(bodies(tx, "ftsNote"), QStringList{"第二版"});
  });
  database->write([](Transaction& tx) { tx.execute("DELETE FROM segment WHERE id = 'S1'"); });
  database->read([](Transaction& tx) { EXPECT_TRUE(bodies(tx, "ftsSegment").isEmpty()); });
}

TEST(SearchIndex, BuildsLibraryBodiesFromTheirJsonColumns) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "t");
    const char* personSQL = "INSERT INTO person (id, createdAt, updatedAt, deviceID, projectID, "
                            "name, aliases, role, organization, note) VALUES (?, '', '', 'd', "
                            "'p', '张三', ?, 'PM', '研发', '')";
    tx.execute(personSQL, "P1", R"(["小张","老张"])");
    tx.execute(personSQL, "P2", "not json");
    tx.execute(personSQL, "P3", "[]");
    tx.execute("INSERT INTO outlineNode (id, createdAt, updatedAt, deviceID, meetingID, nodeID, "
               "ordinal, title, childrenJSON) VALUES ('O1', '', '', 'd', 'M1', 'n', 0, '预算', '[]')");
    // Only subtasks that are objects with a text count. The plain string and the entry without
    // text are passed over, so the four give 准备材料 and 发邮件.
    tx.execute("INSERT INTO todo (id, createdAt, updatedAt, deviceID, projectID, task, ownerText, "
               "dueText, status, subtasks, note, sourceTimeText) VALUES ('T1', '', '', 'd', 'p', "
               "'定预算', '张三', '', 'open', ?, '', '')",
               R"([{"text":"准备材料","done":false},"plain",{"done":true},{"text":"发邮件","done":true}])");
  });
  database->read([](Transaction& tx) {
    // The body is name, aliases, role and organization joined by spaces. P2 has broken JSON and P3
    // an empty list, so both show two spaces where the aliases would be; the broken value must not
    // make the insert fail.
    EXPECT_EQ(bodies(tx, "ftsPerson"),
              (QStringList{"张三 小张 老张 PM 研发", "张三  PM 研发", "张三  PM 研发"}));
    EXPECT_EQ(bodies(tx, "ftsOutline"), QStringList{"预算 "});
    EXPECT_EQ(bodies(tx, "ftsTodo"), QStringList{"定预算 张三 准备材料 发邮件"});
  });
}

// SQLite 3.40's trigram index answers "%张三%" with no rows: patterns shorter than three
// characters must be matched by scanning.
TEST(SearchIndex, FindsPatternsOfEveryLength) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "t");
    insertRecordingAndChunk(tx, "M1", "C1");
    insertSegment(tx, "S1", "M1", "C1", 0, "张三说预算下周定");
    insertSegment(tx, "S2", "M1", "C1", 1000, "hello world");
    // S3 and S4 both contain 增长50, but only S3 has a percent sign after it. Without escaping, the
    // query 50% would find S4 too, and a lone % or _ would find every row.
    insertSegment(tx, "S3", "M1", "C1", 2000, "增长50%以上");
    insertSegment(tx, "S4", "M1", "C1", 3000, "增长500 a_b 👍好");
    insertSegment(tx, "S5", "M1", "C1", 4000, "路径 C:\\temp");
  });
  struct Case {
    const char* query;
    QStringList expected;
  };
  const Case cases[] = {
      {"张三", {"S1"}},
      {"张", {"S1"}},
      {"三说预", {"S1"}},
      {"he", {"S2"}},
      {"o w", {"S2"}},
      {"50%", {"S3"}},
      {"%", {"S3"}},
      {"_", {"S4"}},
      {"👍好", {"S4"}},
      {"\\", {"S5"}},
      {"增长", {"S3", "S4"}},
      {"李四", {}},
  };
  database->read([&](Transaction& tx) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.query);
      const QString text = QString::fromUtf8(c.query);
      // The clause below gets the raw text, whose length decides between index and scan, while the
      // value bound to its placeholder is the escaped pattern.
      const Pattern pattern = likePattern(text);
      EXPECT_EQ(rowTexts(tx,
                         "SELECT src.id FROM ftsSegment f JOIN segment src ON src.rowid = f.rowid "
                         "WHERE " + searchMatchClause(u"f", text, pattern.escaped) + " ORDER BY src.id",
                         pattern.like),
                c.expected);
    }
  });
}

TEST(SearchIndex, UsesTheIndexForThreeCharactersOrMore) {
  struct Case {
    const char16_t* text;
    bool escaped;
    const char16_t* expected;
  };
  // A unary plus keeps SQLite from using an index for the term, so the pattern is checked row by
  // row. Length is counted in code points of the raw text: 50% has three and may use the index, 👍好
  // has two and is scanned.
  const Case cases[] = {
      {u"张三", false, u"+f.body LIKE ?"},
      {u"👍好", false, u"+f.body LIKE ?"}, // two code points, four UTF-16 units
      {u"张三说", false, u"f.body LIKE ?"},
      {u"50%", true, uR"(f.body LIKE ? ESCAPE '\')"},
      {u"_", true, uR"(+f.body LIKE ? ESCAPE '\')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
    EXPECT_EQ(searchMatchClause(u"f", QStringView(c.text), c.escaped), QString::fromUtf16(c.expected));
  }
}

// Every index drops a row when its deletedAt is set and takes it back, with its body as it
// is then, when deletedAt is cleared.
TEST(SearchIndex, SoftDeletionTakesRowsOutOfEveryIndexAndUndeletionBack) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "周会");
    insertRecordingAndChunk(tx, "M1", "C1");
    insertSegment(tx, "S1", "M1", "C1", 0, "张三说");
    insertNoteVersion(tx, "N1", "M1", "纪要", true);
    insertOutlineNode(tx, "O1", "M1", 0, "预算", R"(["下周"])");
    insertRecord(tx, personRow("P1", ProjectRecord::uncategorizedID(), "张三"));
    insertRecord(tx, todoRow("T1", ProjectRecord::uncategorizedID(), "定预算"));
    insertRecord(tx, cardRow("K1", ProjectRecord::uncategorizedID(), "先对齐"));
  });
  for (const SearchIndex& index : SearchIndex::all()) {
    const QString fts = index.fts;
    const QString table = index.table;
    SCOPED_TRACE(fts.toStdString());
    const QStringList alive = database->read([&](Transaction& tx) { return bodies(tx, fts); });
    // Exactly one row each, so that the emptiness checked below means something and the updates
    // without WHERE touch just that row.
    ASSERT_EQ(alive.size(), 1);
    database->write([&](Transaction& tx) {
      tx.execute("UPDATE " + table + " SET deletedAt = ?", someInstant);
      EXPECT_TRUE(bodies(tx, fts).isEmpty());
      tx.execute("UPDATE " + table + " SET deletedAt = NULL");
      EXPECT_EQ(bodies(tx, fts), alive);
    });
  }
  // Changed while deleted: back with the new text.
  database->write([](Transaction& tx) {
    // The name changes in the same statement that hides the row, so the old text has to leave the
    // index and the new one must not show until deletedAt is cleared.
    tx.execute("UPDATE person SET deletedAt = ?, name = '李四'", someInstant);
    tx.execute("UPDATE person SET deletedAt = NULL");
    EXPECT_EQ(bodies(tx, "ftsPerson"), QStringList{"李四   "});
  });
}

// Every short write adds a segment to the transcript's index. The store merges them in
// writes of its own until the index has no level left with segments to merge (a merge
// command then finds nothing to do), and searches find exactly the current texts.
TEST(SearchIndex, ShortWritesEndInAMergedIndexThatFindsTheCurrentTexts) {
  DatabaseFolder folder;
  auto database = folder.open();
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "周会");
    insertRecordingAndChunk(tx, "M1", "C1");
  });
  constexpr int writes = 301;
  // Each pass is a transaction of its own. Passes 2, 5 and so on to 299 rename a row, which makes
  // 100 renamed texts; the other 201 keep 张三.
  for (int i = 0; i < writes; ++i) {
    database->write([&](Transaction& tx) {
      insertSegment(tx, QStringLiteral("S%1").arg(i), "M1", "C1", i * 1000,
                    QStringLiteral("第%1段 张三说预算").arg(i));
      // Every third write renames the one before.
      if (i % 3 == 2)
        tx.execute("UPDATE segment SET text = ? WHERE id = ?",
                   QStringLiteral("第%1段 李四说预算").arg(i - 1), QStringLiteral("S%1").arg(i - 1));
    });
  }

  // Asked inside a write that is rolled back, so the question merges nothing.
  const auto mergeFindsWork = [&] {
    bool found = false;
    try {
      database->write([&](Transaction& tx) {
        const qint64 before = scalar(tx, "SELECT total_changes()");
        tx.execute("INSERT INTO ftsSegment(ftsSegment, rank) VALUES ('merge', 100000)");
        // The INSERT that carries the command counts as one change by itself. A difference of two
        // or more therefore means that the merge rewrote something.
        found = scalar(tx, "SELECT total_changes()") - before >= 2;
        // The exception makes write roll back, and the empty handler lets the test go on. found
        // was set before the throw and keeps its value.
        throw std::runtime_error("roll back");
      });
    } catch (const std::runtime_error&) {
    }
    return found;
  };
  // Turning the event loop lets the store's own merges run; the question is asked again until no
  // level has work left.
  processEventsUntil([&] { return !mergeFindsWork(); });

  database->read([&](Transaction& tx) {
    // Patterns of three characters or more can be answered from the trigram index, so these counts
    // test the merged index and not just the source rows.
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM ftsSegment WHERE body LIKE '%张三说%'"), 201);
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM ftsSegment WHERE body LIKE '%李四说%'"), 100);
    // S298 is the last row renamed, by pass 299. Its new text must be found and its old one must
    // not.
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM ftsSegment WHERE body LIKE '%第298段 李四%'"), 1);
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM ftsSegment WHERE body LIKE '%第298段 张三%'"), 0);
  });
  // The index's own check compares it with the rows it was built from.
  EXPECT_NO_THROW(database->write([](Transaction& tx) {
    tx.execute("INSERT INTO ftsSegment(ftsSegment, rank) VALUES ('integrity-check', 1)");
  }));
}
