/*
 * Checks how records pass through SQLite: samples are written and read back from a reopened file,
 * their stored text is inspected with plain SQL, and single columns are damaged to see that a read
 * fails and does not return a wrong record. Generated runs of meetings test list reads for reuse
 * of values between rows, for row order and for which error is reported. The damage is done inside
 * a write that ends by throwing, so it is rolled back and each case begins with good rows.
 * Primary-key operations, the output-language setting and the split between row and keyring
 * follow, on databases of their own.
 */
#include "RecordSamples.h"
#include "StoreTestSupport.h"

#include "TovCore/LLM/OutputLanguage.h"
#include "TovStore/Records/AppSettingRecord.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Records/RecordOperations.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <sqlite3.h>

#include <functional>

namespace tov {
namespace {

using namespace test;

// Every sample record, written in an order the foreign keys accept.
void insertSamples(Transaction& tx) {
  // A sample added here has to come after the rows it refers to. The ids are fixed, so a second
  // call on the same database would fail on the first taken id.
  insertRecord(tx, sampleProviderConfig());
  insertRecord(tx, sampleProject());
  insertRecord(tx, sampleMeeting());
  insertRecord(tx, sampleRecording());
  insertRecord(tx, sampleChunk());
  insertRecord(tx, sampleSegment());
  insertRecord(tx, sampleInterruption());
  insertRecord(tx, samplePerson());
  insertRecord(tx, sampleMention());
  insertRecord(tx, sampleIgnore());
  insertRecord(tx, sampleTodo());
  insertRecord(tx, sampleCorrectionRule());
  insertRecord(tx, sampleSedimentJob());
  insertRecord(tx, sampleLearningCard());
  insertRecord(tx, sampleHotword());
  insertRecord(tx, sampleCandidate());
}

// Fetches by primary key in a read of its own and compares the whole record. The fatal assertion
// leaves only this function, so a caller's later records are still checked.
template <class Record>
void expectStoredEqual(AppDatabase& database, const Record& record) {
  // Many calls share these lines, so the table name tells which record failed.
  SCOPED_TRACE(Record::table);
  const auto stored =
      database.read([&](Transaction& tx) { return fetchRecord<Record>(tx, record.id); });
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, record);
}

TEST(RecordsInDatabase, EveryRecordReadsBackEqualFromTheReopenedFile) {
  DatabaseFolder folder;
  // The database returned by open() is a temporary and is let go at the end of this statement.
  // What is compared below comes from a second opening of the file.
  folder.open()->write(insertSamples);

  const auto database = folder.open();
  expectStoredEqual(*database, sampleProviderConfig());
  expectStoredEqual(*database, sampleProject());
  expectStoredEqual(*database, sampleMeeting());
  expectStoredEqual(*database, sampleRecording());
  expectStoredEqual(*database, sampleChunk());
  expectStoredEqual(*database, sampleSegment());
  expectStoredEqual(*database, sampleInterruption());
  expectStoredEqual(*database, samplePerson());
  expectStoredEqual(*database, sampleMention());
  expectStoredEqual(*database, sampleIgnore());
  expectStoredEqual(*database, sampleTodo());
  expectStoredEqual(*database, sampleCorrectionRule());
  expectStoredEqual(*database, sampleSedimentJob());
  expectStoredEqual(*database, sampleLearningCard());
  expectStoredEqual(*database, sampleHotword());
  expectStoredEqual(*database, sampleCandidate());
}

// What the file holds, read back with plain SQL.
TEST(RecordsInDatabase, TheFileHoldsTheStoredForms) {
  DatabaseFolder folder;
  const auto database = folder.open();
  database->write(insertSamples);
  struct Case {
    const char* name;
    const char* sql;  // one text column of one row
    const char* expected;
  };
  // In SQLite, || gives NULL as soon as one side is NULL, so columns that may be NULL go through
  // quote(), which turns NULL into readable text. typeof shows the storage class, which tells an
  // integer 1 from a text '1' that would print the same.
  const Case cases[] = {
      {"instant", "SELECT createdAt FROM meeting", "2025-03-07 09:05:03.250"},
      {"later instant", "SELECT endedAt FROM meeting", "2025-03-07 10:05:03.250"},
      {"absent optional", "SELECT quote(deletedAt) FROM meeting", "NULL"},
      {"booleans",
       "SELECT outlineEnabled || ',' || useLibrary || ',' || typeof(outlineEnabled) FROM meeting",
       "1,0,integer"},
      {"enumerations",
       "SELECT captureMode || ',' || status || ',' || source || ',' || titleSource FROM meeting",
       "micAndSystem,finishing,recording,default"},
      {"real and integer",
       "SELECT typeof(sampleRate) || ',' || sampleRate || ',' || typeof(channelCount) FROM "
       "recording",
       "real,44100.5,integer"},
      {"keyword column", "SELECT \"index\" || ',' || lastErrorCategory FROM audioChunk",
       "7,quotaExceeded"},
      {"reason", "SELECT reason FROM meetingInterruption", "other_app"},
      {"empty text is no NULL", "SELECT typeof(organization) || ':' || organization FROM person",
       "text:"},
      {"aliases", "SELECT aliases FROM person", R"(["王总","老王"])"},
      {"subtasks", "SELECT subtasks FROM todo",
       R"([{"done":false,"text":"订会议室"},{"done":true,"text":"发通知"}])"},
      {"todo status and completion", "SELECT status || ',' || completedAt FROM todo",
       "done,2025-03-08 09:05:03.250"},
      {"fields JSON as given", "SELECT fieldsJSON FROM providerConfig",
       R"({"endpoint":"https:\/\/api.example.com\/v1","model":"w-1"})"},
      {"provider kind",
       "SELECT kind || ',' || isDefault || ',' || quote(presetID) FROM providerConfig",
       "asr,1,NULL"},
      {"global rule",
       "SELECT quote(projectID) || ',' || isGlobal || ',' || enabled FROM correctionRule",
       "NULL,1,0"},
      {"mention origin", "SELECT origin FROM personMention", "review"},
      {"card type as its Chinese text", "SELECT type FROM learningCard", "观点"},
      {"tags", "SELECT tags FROM learningCard", R"(["复盘","流程"])"},
      {"hotword", "SELECT quote(projectID) || ',' || isGlobal || ',' || category FROM hotword",
       "NULL,1,brands"},
      {"candidate payload", "SELECT payload FROM sedimentCandidate",
       R"({"hotword":{"_0":{"category":"brands","term":"Colloquay"}}})"},
      {"candidate",
       "SELECT kind || ',' || status || ',' || decidedAt || ',' || matchedPersonIDs FROM "
       "sedimentCandidate",
       "hotword,kept,2025-03-07 09:05:05.250,[]"},
      {"job",
       "SELECT status || ',' || quote(noteVersionID) || ',' || typeof(modelName) FROM sedimentJob",
       "failed,NULL,text"},
  };
  database->read([&](Transaction& tx) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The literals contain Chinese text, so they are decoded as UTF-8 explicitly.
      EXPECT_EQ(scalarText(tx, QString::fromUtf8(c.sql)), QString::fromUtf8(c.expected));
    }
  });
}

// A list read meets one row whose text is no stored value: the whole read fails.
TEST(RecordsInDatabase, ARowWithAnUnknownEnumerationTextFailsTheRead) {
  DatabaseFolder folder;
  const auto database = folder.open();
  database->write(insertSamples);
  struct Case {
    const char* name;
    const char* corrupt;
    // Type-erased, so that one table of cases can hold reads of different record types.
    std::function<void(Transaction&)> read;
  };
  // The argument serves only to name the record type; its value is ignored. The result is a
  // function that reads every row of that type's table.
  const auto readAll = [](auto record) {
    return [](Transaction& tx) {
      (void)fetchRecordsWhere<decltype(record)>(tx, QStringLiteral("1 = 1"));
    };
  };
  // The texts are near misses: another letter case, a shortened word, or a name used in code where
  // the column has something else, such as 'otherAudioApp' for other_app and 'opinion' for 观点.
  // Matching must be exact, with no fallback value.
  const Case cases[] = {
      {"meeting status in other letter case", "UPDATE meeting SET status = 'Finishing'",
       readAll(MeetingRecord{})},
      {"title source that is no case", "UPDATE meeting SET titleSource = 'auto'",
       readAll(MeetingRecord{})},
      {"track", "UPDATE segment SET track = 'speaker'", readAll(SegmentRecord{})},
      {"error category", "UPDATE audioChunk SET lastErrorCategory = 'quota'",
       readAll(AudioChunkRecord{})},
      {"reason as case name", "UPDATE meetingInterruption SET reason = 'otherAudioApp'",
       readAll(MeetingInterruptionRecord{})},
      {"provider kind", "UPDATE providerConfig SET kind = 'ASR'", readAll(ProviderConfigRecord{})},
      {"mention origin", "UPDATE personMention SET origin = 'Review'",
       readAll(PersonMentionRecord{})},
      {"todo status", "UPDATE todo SET status = 'closed'", readAll(TodoRecord{})},
      {"job status", "UPDATE sedimentJob SET status = 'Running'", readAll(SedimentJobRecord{})},
      {"card type as case name", "UPDATE learningCard SET type = 'opinion'",
       readAll(LearningCardRecord{})},
      {"hotword category", "UPDATE hotword SET category = 'Brands'", readAll(HotwordRecord{})},
      {"candidate group", "UPDATE sedimentCandidate SET kind = 'hotwords'",
       readAll(SedimentCandidateRecord{})},
      {"candidate status", "UPDATE sedimentCandidate SET status = 'Kept'",
       readAll(SedimentCandidateRecord{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Corrupted inside a write that is then rolled back, so each case starts from good rows.
    EXPECT_THROW(database->write([&](Transaction& tx) {
      // Shows that the rows are readable before the damage, so the failure that follows is due to
      // the changed column.
      EXPECT_NO_THROW(c.read(tx));
      tx.execute(QString::fromUtf8(c.corrupt));
      // Caught by hand and not with EXPECT_THROW, because the kind of the error is checked too.
      try {
        c.read(tx);
        ADD_FAILURE() << "the read succeeded";
      } catch (const RecordError& error) {
        EXPECT_EQ(error.kind(), RecordError::Kind::decoding);
      }
      // Leaving the callback through an exception is what undoes the UPDATE. The EXPECT_THROW
      // around the write catches it.
      throw std::runtime_error("roll back");
    }),
                 std::runtime_error);
  }
}

// The `i`th of a run of meetings whose titles, ends, statuses and outline switches repeat,
// alternate with none and change from row to row.
MeetingRecord variedMeeting(int firstID, int i) {
  MeetingRecord meeting = sampleMeeting();
  // Ids follow the index, so a test can name a row by number: with firstID 100, row 22 has
  // sampleID(122).
  meeting.id = sampleID(firstID + i);
  // For i from 0 to 7 the numbers run: empty, 0, 1, 1, empty, 2, 3, 3. That gives repeats, changes
  // and empty texts next to one another.
  meeting.title = i % 4 == 0 ? QString() : QStringLiteral("周会 %1").arg(i / 2);
  // Odd rows have an end and even rows have NULL, so the column switches at every row. The
  // argument of sampleInstant is in milliseconds.
  meeting.endedAt = i % 2 ? std::optional(sampleInstant(i)) : std::nullopt;
  meeting.status = i % 5 == 0 ? MeetingStatus::completed : MeetingStatus::finishing;
  meeting.outlineEnabled = i % 3 == 0;
  return meeting;
}

void insertAll(AppDatabase& database, const QList<MeetingRecord>& meetings) {
  // One transaction for the whole run, so a failing insert leaves none of the rows behind.
  database.write([&](Transaction& tx) {
    for (const MeetingRecord& meeting : meetings)
      insertRecord(tx, meeting);
  });
}

// A list read decodes each row from its own columns: values repeated from the row before
// or, for instants, from another column of the row (which the read reuses), NULL after a
// value and back, empty texts, and a bad value in a row after good ones with the same bytes.
TEST(RecordsInDatabase, AListReadDecodesEachRowFromItsOwnColumns) {
  DatabaseFolder folder;
  const auto database = folder.open();
  QList<MeetingRecord> meetings;
  for (int i = 0; i < 24; ++i) {
    MeetingRecord meeting = variedMeeting(100, i);
    meeting.createdAt = sampleInstant(i / 3 * 1000);  // three rows share each instant
    // Row 20 alone has another device, so the repeated value has to change once and then change
    // back.
    meeting.deviceID = i == 20 ? QStringLiteral("DEVICE-B") : QStringLiteral("DEVICE-A");
    // NULL in every row but the last, where a value appears for the first time.
    meeting.deletedAt = i == 23 ? std::optional(sampleInstant(9)) : std::nullopt;
    // Made, changed and started at one time; started then; changed at the end.
    meeting.updatedAt = i % 3 == 0 ? meeting.createdAt : sampleInstant(i * 7);
    meeting.startedAt = i % 3 == 2 ? sampleInstant(i * 11) : meeting.createdAt;
    // Rows 1, 5, 9 and so on end at their own time of change, so two columns of the same row hold
    // equal text.
    if (meeting.endedAt && i % 4 == 1)
      meeting.endedAt = meeting.updatedAt;
    meetings.append(meeting);
  }
  insertAll(*database, meetings);
  const auto readAll = [](Transaction& tx) {
    // "1 = 1" lets every row through and gives the ORDER BY a condition to follow. The ids rise
    // with the index, so the result can be compared with the list directly.
    return fetchRecordsWhere<MeetingRecord>(tx, QStringLiteral("1 = 1 ORDER BY id"));
  };
  EXPECT_EQ(database->read(readAll), meetings);

  // Columns in another order, with one the record does not have.
  const QList<MeetingRecord> reordered = database->read([](Transaction& tx) {
    // Takes a complete SELECT. An equal result needs the columns to be matched by name, since
    // their positions differ from the record's, and the additional one to be ignored.
    return fetchRecords<MeetingRecord>(
        tx, QStringLiteral("SELECT titleSource, source, useLibrary, projectID, outlineEnabled, "
                           "providerConfigID, status, captureMode, endedAt, startedAt, title, 7 "
                           "AS extra, deviceID, deletedAt, updatedAt, createdAt, id FROM meeting "
                           "ORDER BY id"));
  });
  EXPECT_EQ(reordered, meetings);

  // A missing column fails a read that has rows, not one that has none.
  const auto withoutSource = [](const QString& condition) {
    // The inner function keeps its own copy of the condition, because it runs after the outer one
    // has returned. The column left out of the SELECT is source.
    return [condition](Transaction& tx) {
      (void)fetchRecords<MeetingRecord>(
          tx, QStringLiteral("SELECT id, createdAt, updatedAt, deletedAt, deviceID, title, "
                             "startedAt, endedAt, captureMode, status, providerConfigID, "
                             "outlineEnabled, projectID, useLibrary, titleSource FROM meeting "
                             "WHERE ") +
                  condition);
    };
  };
  EXPECT_NO_THROW(database->read(withoutSource(QStringLiteral("id = 'none'"))));
  EXPECT_THROW(database->read(withoutSource(QStringLiteral("1 = 1"))), RecordError);

  struct Case {
    const char* name;
    const char* corrupt;  // one late row, whose good value repeats the row before's
  };
  // Each case damages row 22. There status, deviceID and createdAt are the same as in row 21, and
  // startedAt equals the row's own createdAt. A read that reused a value because the bytes match,
  // without looking at the column's type, would accept the blobs.
  const Case cases[] = {
      {"status in other letter case", "UPDATE meeting SET status = 'Finishing' WHERE id = ?"},
      {"device id as a blob of the same bytes",
       "UPDATE meeting SET deviceID = CAST(deviceID AS BLOB) WHERE id = ?"},
      {"instant that is no instant", "UPDATE meeting SET createdAt = 'yesterday' WHERE id = ?"},
      {"title as a blob", "UPDATE meeting SET title = CAST(title AS BLOB) WHERE id = ?"},
      {"instant as a number", "UPDATE meeting SET endedAt = 12 WHERE id = ?"},
      {"instant as a blob of the row's other instant",
       "UPDATE meeting SET startedAt = CAST(createdAt AS BLOB) WHERE id = ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(database->write([&](Transaction& tx) {
      // The run starts at 100, so 122 is row 22, the last but one.
      tx.execute(QString::fromUtf8(c.corrupt), sampleID(122));
      try {
        (void)readAll(tx);
        ADD_FAILURE() << "the read succeeded";
      } catch (const RecordError& error) {
        EXPECT_EQ(error.kind(), RecordError::Kind::decoding);
      }
      throw std::runtime_error("roll back");
    }),
                 std::runtime_error);
  }
}

// A long list read (thousands of rows, decoded in parts beside the read) gives every row in
// the read's order, and fails on its first row that does not decode, wherever that row is.
TEST(RecordsInDatabase, ALongListReadKeepsItsOrderAndFailsOnItsFirstBadRow) {
  DatabaseFolder folder;
  const auto database = folder.open();
  constexpr int count = 1500;
  QList<MeetingRecord> meetings;
  for (int i = 0; i < count; ++i) {
    MeetingRecord meeting = variedMeeting(10000, i);
    // The division comes first, so seven rows in a row share each creation time.
    meeting.createdAt = sampleInstant(i / 7 * 1000);
    // The start falls by one minute per row, from 1500 minutes for row 0 to 1 minute for the last.
    // No two are equal, so sorting by it allows one order only, and newest first is the order of
    // the list. The cast makes the product 64 bits wide.
    meeting.startedAt = sampleInstant(qint64(count - i) * 60000);
    // Rows 0, 300, 600, 900 and 1200 differ from the rest, so the repeated device id is
    // interrupted far into the list as well.
    meeting.deviceID = i % 300 == 0 ? QStringLiteral("DEVICE-B") : QStringLiteral("DEVICE-A");
    meetings.append(meeting);
  }
  insertAll(*database, meetings);
  const auto newestFirst = [](Transaction& tx) {
    return fetchRecordsWhere<MeetingRecord>(tx, QStringLiteral("1 = 1 ORDER BY startedAt DESC"));
  };
  EXPECT_EQ(database->read(newestFirst), meetings);
  // The same rows sorted the other way, so the order must come from the query and not from the
  // order of insertion.
  QList<MeetingRecord> reversed(meetings.rbegin(), meetings.rend());
  EXPECT_EQ(database->read([](Transaction& tx) {
    return fetchRecordsWhere<MeetingRecord>(tx, QStringLiteral("1 = 1 ORDER BY startedAt"));
  }),
            reversed);

  struct Case {
    const char* name;
    // Rows are numbered by their place in the newest-first read, which is also their index in the
    // list of meetings.
    std::vector<std::pair<int, const char*>> faults;  // row in read order, bad assignment
    const char* reported;                             // the column the error names
  };
  // With two faults the earlier row in read order decides the error. Rows 300 and 1400 report the
  // status of row 300. In the last case row 1201 is damaged first, but row 1200 is read first, so
  // its title is reported.
  const Case cases[] = {
      {"among the first rows", {{40, "status = 'Finishing'"}}, "meeting.status"},
      {"in the middle", {{777, "createdAt = 'yesterday'"}}, "meeting.createdAt"},
      {"in the last row", {{count - 1, "deviceID = CAST(deviceID AS BLOB)"}}, "meeting.deviceID"},
      {"two, far apart", {{300, "status = 'Finishing'"}, {1400, "createdAt = 'yesterday'"}},
       "meeting.status"},
      {"two, the later first in the table",
       {{1201, "endedAt = 12"}, {1200, "title = CAST(title AS BLOB)"}},
       "meeting.title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(database->write([&](Transaction& tx) {
      // The assignment is SQL and cannot be bound as a parameter, so it is put into the
      // statement's text; the id is bound.
      for (const auto& [row, assignment] : c.faults)
        tx.execute(QStringLiteral("UPDATE meeting SET %1 WHERE id = ?").arg(assignment),
                   meetings[row].id);
      try {
        (void)newestFirst(tx);
        ADD_FAILURE() << "the read succeeded";
      } catch (const RecordError& error) {
        EXPECT_EQ(error.kind(), RecordError::Kind::decoding);
        // The detail begins with table and column. As the two faults of a case lie in different
        // columns, this shows which row the error came from.
        EXPECT_TRUE(error.detail().startsWith(QLatin1StringView(c.reported)))
            << error.detail().toStdString();
      }
      throw std::runtime_error("roll back");
    }),
                 std::runtime_error);
  }
}

TEST(RecordsInDatabase, InsertUpdateSaveAndFetchFollowThePrimaryKey) {
  DatabaseFolder folder;
  const auto database = folder.open();
  ProjectRecord project = sampleProject();
  database->write([&](Transaction& tx) { insertRecord(tx, project); });

  // The same id with another name. The insert must fail and leave the first name in place, so it
  // is no hidden replace.
  ProjectRecord clash = project;
  clash.name = QStringLiteral("另一个");
  try {
    database->write([&](Transaction& tx) { insertRecord(tx, clash); });
    ADD_FAILURE() << "inserted a taken id";
  } catch (const DatabaseError& error) {
    // The primary code is enough here; SQLite's extended codes would also tell which sort of
    // constraint was broken.
    EXPECT_EQ(error.primaryResultCode(), SQLITE_CONSTRAINT);
  }
  expectStoredEqual(*database, project);

  ProjectRecord fresh = sampleProject();
  fresh.id = sampleID(77);
  try {
    // An update that matches no row is an error in this interface, while plain SQL would change
    // nothing and report success.
    database->write([&](Transaction& tx) { updateRecord(tx, fresh); });
    ADD_FAILURE() << "updated a missing row";
  } catch (const RecordError& error) {
    EXPECT_EQ(error.kind(), RecordError::Kind::notFound);
  }
  // No row has this id yet, so the save inserts. The save of the changed project further down
  // finds its row and updates it.
  database->write([&](Transaction& tx) { saveRecord(tx, fresh); });
  expectStoredEqual(*database, fresh);

  project.deletedAt = sampleInstant(5000);
  project.updatedAt = sampleInstant(5000);
  database->write([&](Transaction& tx) { saveRecord(tx, project); });
  expectStoredEqual(*database, project);  // soft-deleted rows are still fetched by id

  const auto alive = database->read([](Transaction& tx) {
    return fetchRecordsWhere<ProjectRecord>(tx, QStringLiteral("deletedAt IS NULL ORDER BY id"));
  });
  // The sample project is soft-deleted by now, which leaves the new one and the system project
  // that each database starts with.
  ASSERT_EQ(alive.size(), 2);
  EXPECT_EQ(alive[0], fresh);
  EXPECT_EQ(alive[1].id, ProjectRecord::uncategorizedID());

  // Removes the row itself, unlike setting deletedAt, and returns how many rows went. The fetch by
  // id then finds nothing.
  EXPECT_EQ(database->write([&](Transaction& tx) {
    return deleteRecords<ProjectRecord>(tx, QStringLiteral("id = ?"), fresh.id);
  }),
            1);
  EXPECT_EQ(
      database->read([&](Transaction& tx) { return fetchRecord<ProjectRecord>(tx, fresh.id); }),
      std::nullopt);
}

// Nothing is inserted here: opening a new database is enough for the row to exist. Its id, times
// and device id are constants, so they can be written out in full.
TEST(RecordsInDatabase, TheSystemProjectReadsAsItsRecord) {
  DatabaseFolder folder;
  const auto database = folder.open();
  const auto system = database->read([](Transaction& tx) {
    return fetchRecord<ProjectRecord>(tx, ProjectRecord::uncategorizedID());
  });
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(*system, (ProjectRecord{.id = QStringLiteral("project-uncategorized"),
                                    .createdAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
                                    .updatedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
                                    .deletedAt = std::nullopt,
                                    .deviceID = QStringLiteral("system"),
                                    .name = QStringLiteral("未分类"),
                                    .note = QString(),
                                    .isSystem = true}));
}

// Gives each test an empty database of its own and a view of the stored setting that does not pass
// through the code under test.
class OutputLanguageSetting : public ::testing::Test {
protected:
  // group_concat joins all rows with commas, so a second row for the key would lengthen the text
  // and fail the comparison.
  QString storedRow() const {
    return m_database->read([](Transaction& tx) {
      return scalarText(
          tx, "SELECT group_concat(key || '=' || value || '@' || updatedAt) FROM appSetting");
    });
  }
  DatabaseFolder m_folder;
  // Declared after the folder because its initializer uses it. Members are destroyed in reverse
  // order, so the database is let go before the folder.
  std::shared_ptr<AppDatabase> m_database = m_folder.open();
};

TEST_F(OutputLanguageSetting, ReadsAutoUntilSavedAndKeepsOneRowPerKey) {
  EXPECT_EQ(m_database->outputLanguage(), OutputLanguage::automatic);
  // Asking for the language gives the default without storing it.
  EXPECT_EQ(m_database->read(
                [](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM appSetting"); }),
            0);

  m_database->setOutputLanguage(OutputLanguage::english, sampleInstant());
  // Overwrites the first value. The 60000 milliseconds move the sample instant from 09:05:03.250
  // to 09:06:03.250, so the time of change is replaced along with the value.
  m_database->setOutputLanguage(OutputLanguage::zhHans, sampleInstant(60000));
  EXPECT_EQ(storedRow(), QStringLiteral("outputLanguage=zhHans@2025-03-07 09:06:03.250"));
  EXPECT_EQ(m_database->outputLanguage(), OutputLanguage::zhHans);

  // Auto is stored as its text, unlike having no row.
  m_database->setOutputLanguage(OutputLanguage::automatic, sampleInstant(120000));
  EXPECT_EQ(storedRow(), QStringLiteral("outputLanguage=auto@2025-03-07 09:07:03.250"));
}

// Unlike an unknown enumeration text in a record, which fails the read, unknown text in this
// setting falls back to automatic. "zh-Hans" is such a text, because the saved form has no hyphen.
TEST_F(OutputLanguageSetting, TextThatNamesNoLanguageReadsAsAuto) {
  for (const char* stored : {"English", "", "zh-Hans"}) {
    SCOPED_TRACE(stored);
    m_database->write([&](Transaction& tx) {
      // Written with SQL because the setter takes only real languages. OR REPLACE lets each round
      // overwrite the row of the one before.
      tx.execute("INSERT OR REPLACE INTO appSetting (key, value, updatedAt) VALUES "
                 "('outputLanguage', ?, ?)",
                 QString::fromUtf8(stored), someInstant);
    });
    EXPECT_EQ(m_database->outputLanguage(), OutputLanguage::automatic);
  }
}

// The stream first gives the value current at the time of observing, here the default. Each value
// is taken before the next save, so the test makes no demand on what a slow observer receives.
TEST_F(OutputLanguageSetting, ObserversSeeEverySavedLanguage) {
  auto stream = m_database->observeOutputLanguage();
  EXPECT_EQ(nextValue(stream), OutputLanguage::automatic);
  m_database->setOutputLanguage(OutputLanguage::english, sampleInstant());
  EXPECT_EQ(nextValue(stream), OutputLanguage::english);
  m_database->setOutputLanguage(OutputLanguage::zhHans, sampleInstant(1000));
  EXPECT_EQ(nextValue(stream), OutputLanguage::zhHans);
}

// A configuration's values split as saving does: the secret field to the keyring under the
// configuration's id, the others into the row.
TEST(ProviderConfigSecrets, StayInTheKeyringAndNeverReachTheDatabaseFile) {
  REQUIRE_SERVICE(Service::secretService);
  // The keyring outlives the test, so the configuration gets a random id as its scope and the
  // entry is removed at the end.
  KeychainCredentialStore keyring(QStringLiteral("local.colloquay.Colloquay.providers"));
  const ProviderDescriptor descriptor{
      .id = QStringLiteral("openai-compatible"),
      .kind = ProviderKind::llm,
      .displayName = QStringLiteral("兼容接口"),
      .fields = {ConfigField{.key = QStringLiteral("endpoint"), .kind = ConfigFieldKind::url},
                 ConfigField{.key = QStringLiteral("apiKey"), .kind = ConfigFieldKind::secret},
                 ConfigField{.key = QStringLiteral("model"), .kind = ConfigFieldKind::text}}};
  const QString secret = QStringLiteral("sk-") + QUuid::createUuid().toString(QUuid::Id128);
  const QMap<QString, QString> values{
      {QStringLiteral("endpoint"), QStringLiteral("https://api.example.com/v1")},
      {QStringLiteral("apiKey"), secret},
      {QStringLiteral("model"), QStringLiteral("m-1")}};
  json::Json fields = json::Json::object();
  // The test does the split itself, by the descriptor's secret keys, and then writes the row and
  // the keyring separately.
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    if (!descriptor.secretKeys().contains(it.key()))
      fields[it.key().toStdString()] = it.value();
  ProviderConfigRecord config = sampleProviderConfig();
  config.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  config.descriptorID = descriptor.id;
  config.kind = descriptor.kind;
  // The serializer's form is compared further down: sorted keys and slashes written as \/.
  config.fieldsJSON = json::recordQString(fields);

  DatabaseFolder folder;
  {
    // The inner block lets the database go before the files are searched, so the search sees what
    // is left on disk after use.
    const auto database = folder.open();
    database->write([&](Transaction& tx) { insertRecord(tx, config); });
    for (const QString& key : descriptor.secretKeys())
      keyring.write(values.value(key), config.id, key);
    // Overwrites the entry just written. The new text begins with the old one, so a single search
    // for the old one would find either in a file.
    keyring.write(secret + QStringLiteral("-new"), config.id, QStringLiteral("apiKey"));
    expectStoredEqual(*database, config);
    EXPECT_EQ(config.fieldsJSON,
              QStringLiteral(R"({"endpoint":"https:\/\/api.example.com\/v1","model":"m-1"})"));
  }
  EXPECT_EQ(keyring.read(config.id, QStringLiteral("apiKey")), secret + QStringLiteral("-new"));

  int filesSearched = 0;
  // Goes into subfolders too, so a file placed deeper would not be missed.
  QDirIterator files(folder.path(), QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(secret.toUtf8())) << file.fileName().toStdString();
    ++filesSearched;
  }
  // Without this an empty folder would pass the search.
  EXPECT_GE(filesSearched, 1);

  // No fixture clears up after this test, so it removes its own entry, and the read that follows
  // confirms it.
  keyring.remove(config.id, descriptor.secretKeys());
  EXPECT_EQ(keyring.read(config.id, QStringLiteral("apiKey")), std::nullopt);
}

} // namespace
} // namespace tov
