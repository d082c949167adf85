/*
 * Tests the store's SQLite schema: its shape, the constraints it enforces, what a deleted meeting
 * takes along, and how older files come through the migrations. The shape is written out as text
 * by schemaDump and compared with a fixture, while the other tests put rows in with raw SQL and
 * read them back as texts joined by bars. Upgrade tests open one file several times with migrators
 * that stop at different versions. Order matters there: rows must go in before the migration that
 * is to change them.
 */
#include "StoreTestSupport.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Database/SearchIndex.h"
#include "TovCore/Support/StoredDate.h"
#include "support/TestSupport.h"

#include <QFile>

#include <sqlite3.h>

using namespace tov;
using namespace tov::test;

namespace {

// A shadow table is named after its full-text table plus an underscore and a suffix, such as
// ftsNote_data for ftsNote. With the underscore in the prefix, ftsNote itself stays in the dump.
bool isShadowTable(const QString& name) {
  for (const SearchIndex& index : SearchIndex::all())
    if (name.startsWith(QString(index.fts) + u'_'))
      return true;
  return false;
}

// Tables with their columns in order, indexes, foreign keys; full-text tables and triggers
// with their SQL. SQLite's own shadow tables of the full-text tables are left out.
QString schemaDump(Transaction& tx) {
  QStringList out;
  // Sorting by type puts tables before triggers. The underscore is escaped because LIKE would
  // otherwise take it for any character. Indexes are not selected here; they come out below under
  // their table.
  Statement objects = tx.prepare(
      "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type IN ('table', 'trigger') "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type, rowid");
  while (objects.step()) {
    const QString type = objects.text(0);
    const QString name = objects.text(1);
    const QString sql = objects.text(3);
    if (type == "trigger") {
      out << "trigger " + name + " on " + objects.text(2) << "  " + sql.split('\n').join("\n  ");
      continue;
    }
    if (isShadowTable(name))
      continue;
    if (sql.startsWith("CREATE VIRTUAL TABLE")) {
      out << "virtual table " + name << "  " + sql;
      continue;
    }
    out << "table " + name;
    Statement columns = tx.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                   "pragma_table_info(?) ORDER BY cid");
    columns.bind(1, name);
    while (columns.step()) {
      QString line = "  column " + columns.text(0) + " " + columns.text(1);
      if (columns.int64(2))
        line += " NOT NULL";
      // dflt_value is the default as SQL text and NULL when there is none, so a default of the
      // empty string is printed as '' and differs from no default.
      if (!columns.isNull(3))
        line += " DEFAULT " + columns.text(3);
      if (columns.int64(4))
        line += " PRIMARY KEY";
      out << line;
    }
    // origin tells where an index comes from: c for CREATE INDEX, u for a UNIQUE constraint, pk
    // for a PRIMARY KEY. Sorting by name keeps the dump independent of the order in which SQLite
    // lists them.
    Statement indexes = tx.prepare("SELECT name, \"unique\", origin, partial FROM "
                                   "pragma_index_list(?) ORDER BY name");
    indexes.bind(1, name);
    while (indexes.step()) {
      const QString index = indexes.text(0);
      const QStringList indexColumns =
          rowTexts(tx, "SELECT name FROM pragma_index_info(?) ORDER BY seqno", index);
      QString line = "  " + QString(indexes.int64(1) ? "unique " : "") + "index " + index + " (" +
                     indexColumns.join(", ") + ") from " + indexes.text(2);
      if (indexes.int64(3)) {
        const QString indexSQL =
            rowTexts(tx, "SELECT sql FROM sqlite_master WHERE name = ?", index).value(0);
        line += " where " + indexSQL.mid(indexSQL.indexOf(" WHERE ") + 7);
      }
      out << line;
    }
    for (const QString& key : rowTexts(tx, "SELECT \"from\", \"table\", \"to\", on_update, on_delete "
                                       "FROM pragma_foreign_key_list(?) ORDER BY id", name)) {
      // rowTexts joins the columns with bars, so a key arrives as from|table|to|update
      // action|delete action and splits into five fields. This relies on no name containing a bar.
      const QStringList f = key.split('|');
      out << "  foreign key " + f[0] + " -> " + f[1] + "(" + f[2] + ") on update " + f[3] +
                 " on delete " + f[4];
    }
  }
  return out.join('\n') + '\n';
}

QString readFixture(const QString& name) {
  QFile file(fixturePath(name));
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("missing fixture " + name.toStdString());
  return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(Schema, MatchesTheGoldenDump) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  const QString dump = database->read([](Transaction& tx) { return schemaDump(tx); });
  EXPECT_EQ(dump.toStdString(), readFixture("store/schema.txt").toStdString());
  database->read([](Transaction& tx) {
    // These counts stand apart from the fixture, so a lost trigger, full-text table or meeting
    // column is noticed even if the fixture was updated along with the schema.
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE 'CREATE VIRTUAL TABLE "
                         "% USING fts5(body, tokenize = ''trigram'')'"),
              7);
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 21);
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM pragma_table_info('meeting')"), 16);
  });
}

TEST(Schema, HoldsTheSystemProject) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  database->read([](Transaction& tx) {
    // There is no WHERE, so this also shows that a new database holds no other project. In the row
    // text a NULL reads NULL and an empty string leaves nothing between its bars, as for deletedAt
    // and note here.
    EXPECT_EQ(rowTexts(tx, "SELECT id, createdAt, updatedAt, deletedAt, deviceID, name, note, isSystem "
                       "FROM project"),
              QStringList{"project-uncategorized|1970-01-01 00:00:00.000|1970-01-01 00:00:00.000|"
                          "NULL|system|未分类||1"});
  });
}

TEST(Schema, RefusesDuplicatesAndBrokenReferences) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  // Parents for the cases below: meeting M1, chunk C1, job J1 and person P1. With them in place, a
  // duplicate fails on the unique constraint under test and not on a missing reference.
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "t");
    insertRecordingAndChunk(tx, "M1", "C1");
    tx.executeScript(
        "INSERT INTO briefingJob (id, createdAt, updatedAt, deviceID, meetingID, providerConfigID, "
        "modelName, form, detailLevel, \"trigger\", pipelineVersion, sourceHash, sourceChars, "
        "durationMs, missingChunkCount, status, stopReason, topicMap, consolidationStatus, "
        "consolidationBody, consolidationAttempts, consolidationAutoRetries, consolidationError, "
        "usagePrompt, usageCompletion, usageReasoning, usageTotal) VALUES ('J1', '', '', 'd', "
        "'M1', 'P', 'm', 'f', 'd', 't', 1, 'h', 0, 0, 0, 'done', '', '', '', '', 0, 0, '', 0, 0, "
        "0, 0)");
    tx.executeScript("INSERT INTO person (id, createdAt, updatedAt, deviceID, projectID, name, "
                     "aliases, role, organization, note) VALUES ('P1', '', '', 'd', "
                     "'project-uncategorized', '张三', '[]', '', '', '')");
  });
  struct Case {
    const char* name;
    const char* sql;
    // SQLite's extended code, which tells unique, primary key, foreign key and NOT NULL violations
    // apart; the plain SQLITE_CONSTRAINT would not.
    int expectedCode;
  };
  // A duplicate case inserts two rows by one statement, with n as 1 and 2. Where there is an id, n
  // makes it differ: BP1 and BP2 still share job J1 and index 0, so the second is refused. The
  // note case also uses n to set deletedAt on V1 only, which shows that a soft-deleted current
  // note still blocks another. The setting has no id, so the repeated key breaks the primary key
  // itself.
  const Case cases[] = {
      {"second part with the same job and index",
       "INSERT INTO briefingPart (id, createdAt, updatedAt, deviceID, jobID, \"index\", segmentStart, "
       "segmentEnd, startMs, endMs, sourceHash, sourceChars, status, text, summary, finishReason, "
       "attempts, autoRetries, repairAttempts, outputChars, minimumOutputChars, targetOutputChars, "
       "quality, groundingAnchors, groundingMatched, usagePrompt, usageCompletion, usageReasoning, "
       "usageTotal, error) SELECT 'BP' || n, '', '', 'd', 'J1', 0, 0, 0, 0, 0, '', 0, '', '', '', "
       "'', 0, 0, 0, 0, 0, 0, '', 0, 0, 0, 0, 0, 0, '' FROM (SELECT 1 AS n UNION SELECT 2)",
       SQLITE_CONSTRAINT_UNIQUE},
      {"second outline node at the same ordinal",
       "INSERT INTO outlineNode (id, createdAt, updatedAt, deviceID, meetingID, nodeID, ordinal, "
       "title, childrenJSON) SELECT 'N' || n, '', '', 'd', 'M1', 'n', 0, 't', '[]' FROM (SELECT 1 "
       "AS n UNION SELECT 2)",
       SQLITE_CONSTRAINT_UNIQUE},
      {"second outline state of a meeting",
       "INSERT INTO outlineState (id, createdAt, updatedAt, deviceID, meetingID, modelName, memory, "
       "processedSegmentIDsJSON, status, lastError) SELECT 'O' || n, '', '', 'd', 'M1', '', '', "
       "'[]', 'idle', '' FROM (SELECT 1 AS n UNION SELECT 2)",
       SQLITE_CONSTRAINT_UNIQUE},
      {"second current note of a meeting, the first one soft-deleted",
       "INSERT INTO noteVersion (id, createdAt, updatedAt, deletedAt, deviceID, meetingID, source, "
       "form, detailLevel, modelName, body, isCurrent) SELECT 'V' || n, '', '', CASE n WHEN 1 THEN "
       "'x' END, 'd', 'M1', 'generated', 'f', 'd', 'm', 'b', 1 FROM (SELECT 1 AS n UNION SELECT 2)",
       SQLITE_CONSTRAINT_UNIQUE},
      {"second mention of a person in a meeting",
       "INSERT INTO personMention (id, createdAt, updatedAt, deviceID, personID, meetingID, origin) "
       "SELECT 'PM' || n, '', '', 'd', 'P1', 'M1', 'review' FROM (SELECT 1 AS n UNION SELECT 2)",
       SQLITE_CONSTRAINT_UNIQUE},
      {"second ignore entry of a key",
       "INSERT INTO personIgnore (id, createdAt, updatedAt, deviceID, projectID, key, name) SELECT "
       "'PI' || n, '', '', 'd', 'p', 'k', 'n' FROM (SELECT 1 AS n UNION SELECT 2)",
       SQLITE_CONSTRAINT_UNIQUE},
      {"second knowledge job of a meeting",
       "INSERT INTO sedimentJob (id, createdAt, updatedAt, deviceID, meetingID, status, modelName, "
       "lastError) SELECT 'SJ' || n, '', '', 'd', 'M1', 'done', '', '' FROM (SELECT 1 AS n UNION "
       "SELECT 2)",
       SQLITE_CONSTRAINT_UNIQUE},
      {"second candidate with the same key",
       "INSERT INTO sedimentCandidate (id, createdAt, updatedAt, deviceID, meetingID, kind, "
       "stableKey, payload, status, matchedPersonIDs) SELECT 'SC' || n, '', '', 'd', 'M1', 'todo', "
       "'k', '{}', 'pending', '[]' FROM (SELECT 1 AS n UNION SELECT 2)",
       SQLITE_CONSTRAINT_UNIQUE},
      {"second setting with the same key",
       "INSERT INTO appSetting (key, value, updatedAt) SELECT 'outputLanguage', 'auto', '' FROM "
       "(SELECT 1 AS n UNION SELECT 2)",
       SQLITE_CONSTRAINT_PRIMARYKEY},
      {"recording of no meeting",
       "INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, relativePath, "
       "sampleRate, channelCount) VALUES ('R9', '', '', 'd', 'NO-MEETING', 'mic', 'p', 1.0, 1)",
       SQLITE_CONSTRAINT_FOREIGNKEY},
      {"segment of no chunk",
       "INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, track, startMs, "
       "endMs, text, rawText) VALUES ('S9', '', '', 'd', 'M1', 'NO-CHUNK', 'mic', 0, 1, '', '')",
       SQLITE_CONSTRAINT_FOREIGNKEY},
      {"person without a project",
       "INSERT INTO person (id, createdAt, updatedAt, deviceID, name, aliases, role, organization, "
       "note) VALUES ('P9', '', '', 'd', 'n', '[]', '', '', '')",
       SQLITE_CONSTRAINT_NOTNULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The try encloses the whole write, so a constraint reported only at commit is caught as
      // well. Each case has a transaction of its own.
      database->write([&](Transaction& tx) { tx.executeScript(c.sql); });
      ADD_FAILURE() << "accepted";
    } catch (const DatabaseError& error) {
      EXPECT_EQ(error.resultCode(), c.expectedCode) << error.description().toStdString();
    }
  }
  // What is allowed: two interruptions at one instant, hotwords and rules of no project,
  // and any number of versions that are not current.
  database->write([](Transaction& tx) {
    tx.executeScript(
        "INSERT INTO meetingInterruption (id, createdAt, updatedAt, deviceID, meetingID, atMs, "
        "durationSeconds, reason) SELECT 'I' || n, '', '', 'd', 'M1', 500, 1.5, 'manual_pause' "
        "FROM (SELECT 1 AS n UNION SELECT 2)");
    tx.executeScript("INSERT INTO hotword (id, createdAt, updatedAt, deviceID, isGlobal, category, "
                     "term) VALUES ('H1', '', '', 'd', 1, 'term', 'x')");
    tx.executeScript("INSERT INTO correctionRule (id, createdAt, updatedAt, deviceID, isGlobal, "
                     "fromText, toText, enabled) VALUES ('CR1', '', '', 'd', 1, 'a', 'b', 1)");
    // isCurrent is left to its column default. Two rows for M1 can only pass while that default
    // does not mark a version as current.
    tx.executeScript(
        "INSERT INTO noteVersion (id, createdAt, updatedAt, deviceID, meetingID, source, form, "
        "detailLevel, modelName, body) SELECT 'NV' || n, '', '', 'd', 'M1', 'generated', 'f', 'd', "
        "'m', 'b' FROM (SELECT 1 AS n UNION SELECT 2)");
  });
}

TEST(Schema, RemovingAMeetingTakesItsRowsAndClearsReferencesToIt) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "t");
    insertRecordingAndChunk(tx, "M1", "C1");
    insertSegment(tx, "S1", "M1", "C1", 0, "text");
    // The outline node and the mention belong to the meeting, while the to-do and the hotword
    // merely name it in sourceMeetingID. P1 is there because the mention needs a person.
    tx.executeScript(
        "INSERT INTO outlineNode (id, createdAt, updatedAt, deviceID, meetingID, nodeID, ordinal, "
        "title, childrenJSON) VALUES ('N1', '', '', 'd', 'M1', 'n', 0, 't', '[]');"
        "INSERT INTO person (id, createdAt, updatedAt, deviceID, projectID, name, aliases, role, "
        "organization, note) VALUES ('P1', '', '', 'd', 'p', '张三', '[]', '', '', '');"
        "INSERT INTO personMention (id, createdAt, updatedAt, deviceID, personID, meetingID, "
        "origin) VALUES ('PM1', '', '', 'd', 'P1', 'M1', 'review');"
        "INSERT INTO todo (id, createdAt, updatedAt, deviceID, projectID, task, ownerText, dueText, "
        "status, subtasks, note, sourceMeetingID, sourceTimeText) VALUES ('T1', '', '', 'd', 'p', "
        "'task', '', '', 'open', '[]', '', 'M1', '');"
        "INSERT INTO hotword (id, createdAt, updatedAt, deviceID, isGlobal, category, term, "
        "sourceMeetingID) VALUES ('H1', '', '', 'd', 1, 'term', 'x', 'M1')");
    // Only the meeting is deleted by hand. The rest has to follow from the schema: foreign key
    // actions for the ordinary tables, and triggers for the full-text tables, which as virtual
    // tables cannot have foreign keys.
    tx.execute("DELETE FROM meeting WHERE id = 'M1'");
  });
  database->read([](Transaction& tx) {
    for (const char* table : {"recording", "audioChunk", "segment", "outlineNode", "personMention",
                              "ftsSegment", "ftsOutline", "ftsMeeting"}) {
      SCOPED_TRACE(table);
      EXPECT_EQ(scalar(tx, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), 0);
    }
    EXPECT_EQ(rowTexts(tx, "SELECT id, sourceMeetingID FROM todo UNION ALL SELECT id, "
                       "sourceMeetingID FROM hotword"),
              (QStringList{"T1|NULL", "H1|NULL"}));
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM ftsTodo"), 1);
  });
}

namespace {

// An index entry has the rowid of its source row, which lets the join name each body's owner. An
// entry without a source row drops out of the join, so callers have to count the index table
// separately.
QStringList indexedRows(Transaction& tx, const SearchIndex& index) {
  return rowTexts(tx, QStringLiteral("SELECT src.id, f.body FROM %1 f JOIN %2 src ON src.rowid = f.rowid "
                                 "ORDER BY src.id")
                      .arg(index.fts, index.table));
}

const SearchIndex& searchIndex(const char* fts) {
  for (const SearchIndex& index : SearchIndex::all())
    if (index.fts == QLatin1StringView(fts))
      return index;
  throw std::runtime_error("no search index " + std::string(fts));
}

} // namespace

// The fixture is a file as migrations v1 to v7 left it. v10 brings meeting.source, so the
// meeting to be marked by v12 gets its source in between, as an import would have set it.
TEST(Schema, UpgradesAVersion7FileWithItsRows) {
  DatabaseFolder folder;
  // A migrator with no migrations leaves the new file bare, so the script alone decides what is in
  // it. The database returned by open is a temporary, gone at the end of the statement and before
  // the next open.
  folder.open(Migrator())->write(
      [](Transaction& tx) { tx.executeScript(readFixture("store/v7-with-rows.sql")); });
  folder.open(AppDatabase::migrator().upTo("v11-meeting-interruptions"))->write([](Transaction& tx) {
    tx.execute("UPDATE meeting SET source = 'import' WHERE id = 'M3'");
  });

  auto database = folder.open();
  database->read([](Transaction& tx) {
    EXPECT_EQ(Migrator::appliedIdentifiers(tx), AppDatabase::migrator().identifiers());
    EXPECT_EQ(rowTexts(tx, "SELECT id, source, titleSource, outlineEnabled, useLibrary, projectID FROM "
                       "meeting ORDER BY id"),
              (QStringList{"M1|recording|manual|1|1|PRJ1",
                           "M2|recording|manual|0|0|project-uncategorized",
                           "M3|import|imported|0|0|project-uncategorized"}));
    EXPECT_EQ(rowTexts(tx, "SELECT id, audioDeletedAt FROM audioChunk"), QStringList{"C1|NULL"});
    EXPECT_EQ(rowTexts(tx, "SELECT id, kind FROM providerConfig"), QStringList{"CFG1|asr"});

    struct Case {
      const char* fts;
      QStringList expected; // source id | indexed body
    };
    // Bodies are fields joined by spaces, and an empty field keeps its separators: O2 has no child
    // text and ends in a space, P2 has no aliases and shows two in a row. M2 must be absent from
    // ftsMeeting although the meeting table has it.
    const Case cases[] = {
        {"ftsMeeting", {"M1|产品周会", "M3|导入的录音"}},
        {"ftsSegment", {"S1|张三说预算下周定"}},
        {"ftsNote", {"NV1|# 会议纪要\n预算下周定"}},
        {"ftsOutline", {"O1|预算 下周定 张三负责", "O2|风险 ", "O3|其他 "}},
        {"ftsPerson", {"P1|张三 小张 老张 PM 研发", "P2|张三  PM 研发"}},
        {"ftsTodo", {"T1|定预算 张三 准备材料 发邮件"}},
        {"ftsCard", {"L1|预算周期 每周一定预算 预算 流程"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.fts);
      const SearchIndex& index = searchIndex(c.fts);
      EXPECT_EQ(indexedRows(tx, index), c.expected);
      // No index row without its source row.
      EXPECT_EQ(scalar(tx, QStringLiteral("SELECT COUNT(*) FROM %1").arg(index.fts)), c.expected.size());
    }
  });
}

TEST(Schema, DropsPeopleHotwordsAndIgnoresPendingCandidatesAboutPeople) {
  DatabaseFolder folder;
  // The times 'c' and 'u' are markers, not dates: a row that still has 'u' afterwards was not
  // touched by the migration. H-GONE is already deleted, to show that its own deletion time is
  // kept.
  folder.open(AppDatabase::migrator().upTo("v5-sediment"))->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "t");
    tx.executeScript(
        "INSERT INTO hotword (id, createdAt, updatedAt, deletedAt, deviceID, projectID, isGlobal, "
        "category, term) VALUES "
        "('H-PEOPLE', 'c', 'u', NULL, 'd', 'p', 0, 'people', '张三'),"
        "('H-GONE', 'c', 'u', '2024-01-01 00:00:00.000', 'd', 'p', 0, 'people', '李四'),"
        "('H-TERM', 'c', 'u', NULL, 'd', 'p', 0, 'term', '预算')");
  });
  struct Case {
    const char* id;
    const char* kind;
    const char* status;
    const char* payloadSQL; // an SQL value
    bool ignored;
  };
  // A pending hotword candidate is ignored when its payload has a key category with exactly the
  // string people, be it at the top, in a nested object or in an array. The false cases each miss
  // one of these conditions. Broken JSON, a bare string and a number must be passed over without
  // stopping the migration, or the open below would fail.
  const Case cases[] = {
      {"object", "hotword", "pending", R"('{"category":"people","term":"张三"}')", true},
      {"nested", "hotword", "pending", R"('{"item":{"category":"people"}}')", true},
      {"in an array", "hotword", "pending", R"('[1,{"category":"people"}]')", true},
      {"as a blob", "hotword", "pending", R"(CAST('{"category":"people"}' AS BLOB))", true},
      {"other letter case", "hotword", "pending", R"('{"category":"People"}')", false},
      {"not a string", "hotword", "pending", R"('{"category":["people"]}')", false},
      {"another key", "hotword", "pending", R"('{"Category":"people"}')", false},
      {"not json", "hotword", "pending", R"('{"category":"people"')", false},
      {"bare string", "hotword", "pending", R"('"people"')", false},
      {"a number", "hotword", "pending", "42", false},
      {"another kind", "todo", "pending", R"('{"category":"people"}')", false},
      {"decided", "hotword", "kept", R"('{"category":"people"}')", false},
  };
  auto v5 = folder.open(AppDatabase::migrator().upTo("v5-sediment"));
  v5->write([&](Transaction& tx) {
    // The case id serves as row id and as stableKey, which keeps the keys distinct. payloadSQL
    // goes in without quotes because it is an expression and may be a blob or a number.
    for (const Case& c : cases)
      tx.executeScript(QStringLiteral("INSERT INTO sedimentCandidate (id, createdAt, updatedAt, "
                                      "deviceID, meetingID, kind, stableKey, payload, status, "
                                      "matchedPersonIDs) VALUES ('%1', 'c', 'u', 'd', 'M1', '%2', "
                                      "'%1', %3, '%4', '[]')")
                           .arg(c.id, c.kind, c.payloadSQL, c.status));
  });
  // The database is held in a variable this time, so it has to be let go before the file is opened
  // with the newer migrations.
  v5.reset();

  // Widened by a millisecond on either side, since the stored text has only milliseconds and the
  // instant may be rounded.
  const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
  auto database = folder.open();
  const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
  database->read([&](Transaction& tx) {
    // The instant chosen by the migration is read from one row and then expected in the others it
    // changed, which shows that they share a single stamp.
    const QString instant = scalarText(tx, "SELECT deletedAt FROM hotword WHERE id = 'H-PEOPLE'");
    const auto when = dateFromStoredText(instant);
    ASSERT_TRUE(when.has_value()) << instant.toStdString();
    EXPECT_GE(*when, before);
    EXPECT_LE(*when, after);
    EXPECT_EQ(rowTexts(tx, "SELECT id, deletedAt, updatedAt FROM hotword ORDER BY id"),
              (QStringList{"H-GONE|2024-01-01 00:00:00.000|u", "H-PEOPLE|" + instant + "|" + instant,
                           "H-TERM|NULL|u"}));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      // An ignored candidate gets the shared instant as both decidedAt and updatedAt. The others
      // keep their status and marker, so the decided case reads kept|NULL|u.
      const QString expected = c.ignored ? "ignored|" + instant + "|" + instant
                                         : QString(c.status) + "|NULL|u";
      EXPECT_EQ(rowTexts(tx, QStringLiteral("SELECT status, decidedAt, updatedAt FROM "
                                        "sedimentCandidate WHERE id = '%1'")
                             .arg(c.id)),
                QStringList{expected});
    }
  });
}
