#pragma once

// Helpers of the store tests: a database file in a private temporary folder, rows written
// with plain SQL, and waiting for a change stream's next value.

#include "TovCore/Support/Error.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/HotwordRecord.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Values/MeetingDraft.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Records/TodoRecord.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tov::test {

// A folder of its own per test; the database file lies in a folder not yet made.
class DatabaseFolder {
public:
  [[nodiscard]] QString path() const { return m_dir.path(); }
  [[nodiscard]] QString databasePath() const {
    return m_dir.path() + QStringLiteral("/data/Colloquay/colloquay.sqlite");
  }
  [[nodiscard]] std::shared_ptr<AppDatabase> open() const {
    return AppDatabase::open(databasePath(), QStringLiteral("DEVICE-TEST"));
  }
  [[nodiscard]] std::shared_ptr<AppDatabase> open(const Migrator& migrator) const {
    return AppDatabase::open(databasePath(), QStringLiteral("DEVICE-TEST"), migrator);
  }

private:
  QTemporaryDir m_dir;
};

inline const QString someInstant = QStringLiteral("2025-03-07 09:05:03.250");

// Rows with every NOT NULL column filled; ids are the caller's.
inline void insertMeeting(Transaction& tx, const QString& id, const QString& title,
                          const QString& startedAt = someInstant) {
  tx.execute(QStringLiteral("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, "
                            "startedAt, captureMode, status, providerConfigID) VALUES "
                            "(?, ?, ?, 'DEVICE-TEST', ?, ?, 'micOnly', 'completed', 'CONFIG')"),
             id, someInstant, someInstant, title, startedAt);
}

inline void insertMeetingInProject(Transaction& tx, const QString& id, const QString& title,
                                   const QString& projectID, const QString& startedAt = someInstant) {
  insertMeeting(tx, id, title, startedAt);
  tx.execute(QStringLiteral("UPDATE meeting SET projectID = ? WHERE id = ?"), projectID, id);
}

inline void insertRecordingAndChunk(Transaction& tx, const QString& meetingID,
                                    const QString& chunkID) {
  const QString recordingID = chunkID + QStringLiteral("-REC");
  tx.execute(QStringLiteral("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, "
                            "track, relativePath, sampleRate, channelCount) VALUES "
                            "(?, ?, ?, 'DEVICE-TEST', ?, 'mic', 'mic.caf', 48000.0, 1)"),
             recordingID, someInstant, someInstant, meetingID);
  tx.execute(QStringLiteral("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, "
                            "recordingID, track, \"index\", startMs, endMs, relativePath, status) "
                            "VALUES (?, ?, ?, 'DEVICE-TEST', ?, ?, 'mic', 0, 0, 30000, 'c.wav', 'done')"),
             chunkID, someInstant, someInstant, meetingID, recordingID);
}

inline void insertSegment(Transaction& tx, const QString& id, const QString& meetingID,
                          const QString& chunkID, qint64 startMs, const QString& text) {
  tx.execute(QStringLiteral("INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, "
                            "chunkID, track, startMs, endMs, text, rawText) VALUES "
                            "(?, ?, ?, 'DEVICE-TEST', ?, ?, 'mic', ?, ?, ?, ?)"),
             id, someInstant, someInstant, meetingID, chunkID, startMs, startMs + 1000, text, text);
}

inline void insertNoteVersion(Transaction& tx, const QString& id, const QString& meetingID,
                              const QString& body, bool isCurrent,
                              const std::optional<QString>& deletedAt = std::nullopt) {
  tx.execute(QStringLiteral("INSERT INTO noteVersion (id, createdAt, updatedAt, deletedAt, deviceID, "
                            "meetingID, source, form, detailLevel, modelName, body, isCurrent) "
                            "VALUES (?, ?, ?, ?, 'DEVICE-TEST', ?, 'auto', 'synthesis', "
                            "'balanced', 'm', ?, ?)"),
             id, someInstant, someInstant, deletedAt, meetingID, body, isCurrent);
}

inline void insertOutlineNode(Transaction& tx, const QString& id, const QString& meetingID,
                              qint64 ordinal, const QString& title, const QString& childrenJSON,
                              const std::optional<QString>& deletedAt = std::nullopt) {
  tx.execute(QStringLiteral("INSERT INTO outlineNode (id, createdAt, updatedAt, deletedAt, deviceID, "
                            "meetingID, nodeID, ordinal, title, childrenJSON) VALUES "
                            "(?, ?, ?, ?, 'DEVICE-TEST', ?, ?, ?, ?, ?)"),
             id, someInstant, someInstant, deletedAt, meetingID, id, ordinal, title, childrenJSON);
}

// someInstant as a time.
inline const QDateTime& fixtureInstant() {
  static const QDateTime instant(QDate(2025, 3, 7), QTime(9, 5, 3, 250), Qt::UTC);
  return instant;
}

// Rows with the given keys and text and nothing else filled in: no source meeting, no
// owner, empty optional texts, fixtureInstant() as every time. Tests change what they need.
// A mic recording and one of its chunks, done, with no duration, purge or deletion.
inline RecordingRecord recordingRow(const QString& id, const QString& meetingID) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .meetingID = meetingID, .track = Track::mic, .relativePath = id + QStringLiteral(".caf"),
          .sampleRate = 48000, .channelCount = 1, .durationMs = std::nullopt,
          .purgedAt = std::nullopt};
}
inline AudioChunkRecord chunkRow(const QString& id, const QString& meetingID,
                                 const QString& recordingID, std::int64_t endMs) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .meetingID = meetingID, .recordingID = recordingID, .track = Track::mic, .index = 0,
          .startMs = std::max<std::int64_t>(0, endMs - 30000), .endMs = endMs,
          .relativePath = id + QStringLiteral(".wav"), .status = ChunkStatus::done,
          .attempts = 0, .lastErrorCategory = std::nullopt, .lastErrorMessage = std::nullopt,
          .audioDeletedAt = std::nullopt};
}

// A configuration with no fields, not the default, of "openai-compatible" (llm) or
// "cloud-asr" (asr).
inline ProviderConfigRecord providerConfigRow(const QString& id, ProviderKind kind) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .descriptorID = kind == ProviderKind::llm ? QStringLiteral("openai-compatible")
                                                    : QStringLiteral("cloud-asr"),
          .presetID = std::nullopt, .displayName = id, .fieldsJSON = QStringLiteral("{}"),
          .isDefault = false, .kind = kind};
}
inline ProjectRecord projectRow(const QString& id, const QString& name) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"), .name = name,
          .note = QString(), .isSystem = false};
}

// The user projects "A" (项目甲) and "B" (项目乙) of the library tests.
inline void insertProjectsAAndB(Transaction& tx) {
  insertRecord(tx, projectRow(QStringLiteral("A"), QStringLiteral("项目甲")));
  insertRecord(tx, projectRow(QStringLiteral("B"), QStringLiteral("项目乙")));
}
inline PersonRecord personRow(const QString& id, const QString& projectID, const QString& name) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .projectID = projectID, .name = name, .aliases = {}, .role = QString(),
          .organization = QString(), .note = QString()};
}
inline PersonMentionRecord mentionRow(const QString& id, const QString& personID,
                                      const QString& meetingID) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .personID = personID, .meetingID = meetingID, .origin = MentionOrigin::review};
}
inline PersonIgnoreRecord ignoreRow(const QString& id, const QString& projectID,
                                    const QString& key) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .projectID = projectID, .key = key, .name = key};
}
inline TodoRecord todoRow(const QString& id, const QString& projectID, const QString& task) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .projectID = projectID, .task = task, .ownerText = QString(),
          .ownerPersonID = std::nullopt, .dueText = QString(), .status = TodoStatus::open,
          .completedAt = std::nullopt, .subtasks = {}, .note = QString(),
          .sourceMeetingID = std::nullopt, .sourceTimeText = QString()};
}
inline LearningCardRecord cardRow(const QString& id, const QString& projectID,
                                  const QString& title) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .projectID = projectID, .type = LearningCardType::conceptCard, .title = title,
          .summary = QString(), .holder = QString(), .reusableLine = QString(), .tags = {},
          .sourceMeetingID = std::nullopt, .sourceTimeText = QString()};
}
// A project's own hotword, or a global one (which may still name a project).
inline HotwordRecord hotwordRow(const QString& id, const std::optional<QString>& projectID,
                                bool isGlobal, const QString& term) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .projectID = projectID, .isGlobal = isGlobal, .category = HotwordCategory::terms,
          .term = term, .sourceMeetingID = std::nullopt};
}
inline CorrectionRuleRecord ruleRow(const QString& id, const std::optional<QString>& projectID,
                                    bool isGlobal, const QString& fromText) {
  return {.id = id, .createdAt = fixtureInstant(), .updatedAt = fixtureInstant(),
          .deletedAt = std::nullopt, .deviceID = QStringLiteral("DEVICE-TEST"),
          .projectID = projectID, .isGlobal = isGlobal, .fromText = fromText,
          .toText = fromText + QStringLiteral("!"), .enabled = true,
          .sourceMeetingID = std::nullopt};
}

// Store-made rows, for tests of what builds on meetings and their chunks.

// `seconds` after fixtureInstant(), in whole milliseconds as stored.
inline QDateTime instant(double seconds = 0) {
  return fixtureInstant().addMSecs(static_cast<qint64>(seconds * 1000));
}

// A meeting that started recording at `startedAt` (createMeeting) with a full-track row
// per track of `mode` (createRecording), mic first.
struct StartedMeeting {
  MeetingRecord meeting;
  QList<RecordingRecord> recordings;

  [[nodiscard]] const QString& id() const { return meeting.id; }
  [[nodiscard]] const RecordingRecord& recording(Track track) const {
    return recordings.at(track == Track::mic ? 0 : 1);
  }
};
inline StartedMeeting startMeeting(AppDatabase& database, const QDateTime& startedAt,
                                   CaptureMode mode = CaptureMode::micOnly,
                                   const QString& title = QStringLiteral("周会")) {
  StartedMeeting started;
  started.meeting = database.createMeeting({.title = title,
                                            .captureMode = mode,
                                            .providerConfigID = QStringLiteral("CONFIG"),
                                            .projectID = QStringLiteral("project-uncategorized")},
                                           startedAt);
  for (const Track track : tracks(mode)) {
    const QString path = QStringLiteral("meetings/%1/%2.caf").arg(started.id(), toStored(track));
    started.recordings.append(
        database.createRecording(started.id(), track, path, speech16kMonoFormat, startedAt));
  }
  return started;
}

// A pending chunk of `seconds` length from `startSeconds`, on `track` (createAudioChunk).
inline AudioChunkRecord addChunk(AppDatabase& database, const StartedMeeting& started,
                                 std::int64_t index, double startSeconds, double seconds = 30,
                                 Track track = Track::mic) {
  const auto startMs = static_cast<std::int64_t>(startSeconds * 1000);
  return database.createAudioChunk(
      started.id(), started.recording(track).id, track, index, startMs,
      startMs + static_cast<std::int64_t>(seconds * 1000),
      QStringLiteral("meetings/%1/%2-%3.wav").arg(started.id(), toStored(track)).arg(index),
      started.meeting.startedAt.addMSecs(startMs + static_cast<std::int64_t>(seconds * 1000)));
}

// A migrated database file of its own for each test.
class StoreTest : public ::testing::Test {
protected:
  AppDatabase& database() { return *m_database; }

  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database = m_folder.open();
};

// The same holding the meetings "M1" and "M2".
class TwoMeetingsTest : public StoreTest {
protected:
  void SetUp() override {
    m_database->write([](Transaction& tx) {
      insertMeeting(tx, "M1", "周会");
      insertMeeting(tx, "M2", "复盘");
    });
  }
};

// Expects `body` to throw the component error whose case is `expected`.
template <class CaseEnum, class Body>
void expectErrorCase(CaseEnum expected, Body&& body) {
  try {
    body();
    ADD_FAILURE() << "no error";
  } catch (const CaseError<CaseEnum>& error) {
    EXPECT_EQ(error.errorCase(), expected);
  }
}

// Soft-deletes the meeting, as deleting it in the application does.
inline void markMeetingDeleted(Transaction& tx, const QString& id) {
  tx.execute(QStringLiteral("UPDATE meeting SET deletedAt = ?, updatedAt = ? WHERE id = ?"),
             someInstant, someInstant, id);
}

// Soft-deletes one row of `table` (a name from the test itself), as another device's
// deletion would: nothing else changes.
inline void markRowDeleted(AppDatabase& database, const QString& table, const QString& id) {
  database.write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET deletedAt = ? WHERE id = ?"),
               someInstant, id);
  });
}

// One integer from a query with one row and column.
template <class... Arguments>
qint64 scalar(Transaction& tx, const QString& sql, const Arguments&... arguments) {
  Statement statement = tx.query(sql, arguments...);
  if (!statement.step())
    throw std::runtime_error("no row: " + sql.toStdString());
  return statement.int64(0);
}

template <class... Arguments>
QString scalarText(Transaction& tx, const QString& sql, const Arguments&... arguments) {
  Statement statement = tx.query(sql, arguments...);
  if (!statement.step())
    throw std::runtime_error("no row: " + sql.toStdString());
  return statement.text(0);
}

// Each row of a query as text, its columns joined by "|" (NULL as "NULL").
template <class... Arguments>
QStringList rowTexts(Transaction& tx, const QString& sql, const Arguments&... arguments) {
  QStringList rows;
  Statement statement = tx.query(sql, arguments...);
  while (statement.step()) {
    QStringList fields;
    for (int column = 0; column < statement.columnCount(); ++column)
      fields << (statement.isNull(column) ? QStringLiteral("NULL") : statement.text(column));
    rows << fields.join(u'|');
  }
  return rows;
}

// Every row of each table as text ("table|col|col|..." by id): two dumps are equal when the
// tables hold the same rows with the same values.
inline QStringList tableDump(Transaction& tx, const QStringList& tables) {
  QStringList rows;
  for (const QString& table : tables)
    for (const QString& row : rowTexts(tx, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table)))
      rows << table + u'|' + row;
  return rows;
}

// Meeting "M1" whose title is the number of its segments. addCountedSegment() adds one and
// renames the meeting in one write, so a reader that sees the two disagree saw half a write.
inline void insertCountedMeeting(AppDatabase& database) {
  database.write([](Transaction& tx) {
    insertMeeting(tx, "M1", "0");
    insertRecordingAndChunk(tx, "M1", "C1");
  });
}
inline void addCountedSegment(AppDatabase& database, int n) {
  database.write([&](Transaction& tx) {
    insertSegment(tx, QStringLiteral("S%1").arg(n), "M1", "C1", n * 1000, "text");
    tx.execute("UPDATE meeting SET title = ? WHERE id = 'M1'", QString::number(n));
  });
}
// The title's number and the count of segments.
inline std::pair<qint64, qint64> countedMeeting(Transaction& tx) {
  return {scalarText(tx, "SELECT title FROM meeting WHERE id = 'M1'").toLongLong(),
          scalar(tx, "SELECT COUNT(*) FROM segment WHERE meetingID = 'M1'")};
}

// Waits, running this thread's event loop, for the stream's next value; rethrows the
// stream's error. (QCoro 0.8's waitFor() never returns when the awaited task throws.)
template <class T>
std::optional<T> nextValue(ChangeStream<T>& stream, CancelToken token = {}) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  const auto wait = [&]() -> QCoro::Task<> {
    try {
      value = co_await stream.next(token);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  const QCoro::Task<> task = wait();
  if (!done)
    loop.exec();
  if (error)
    std::rethrow_exception(error);
  return value;
}

// Overwrites the first page of `table` in the closed store at `path` with garbage, keeping
// the file's length, as a disk that lost a sector does: the store still opens, and the first
// read of that table reports the file damaged.
// Where a table's first page lies in a store: its number and the store's page size.
struct TablePage {
  qint64 page = 0;
  qint64 pageSize = 0;
};

inline TablePage tablePage(AppDatabase& database, const QString& table) {
  TablePage found;
  database.read([&](Transaction& tx) {
    found.page = scalar(tx, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?", table);
    found.pageSize = scalar(tx, "PRAGMA page_size");
  });
  return found;
}

// The page overwritten in the file, its length kept, as a disk that lost a sector leaves it.
inline void overwritePage(const QString& path, const TablePage& at) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek((at.page - 1) * at.pageSize));
  ASSERT_EQ(file.write(QByteArray(at.pageSize, 'x')), at.pageSize);
}

inline void damageTable(const QString& path, const QString& table) {
  const TablePage at = tablePage(*AppDatabase::open(path, QStringLiteral("DEVICE-TEST")), table);
  ASSERT_NO_FATAL_FAILURE(overwritePage(path, at));
}

} // namespace tov::test
