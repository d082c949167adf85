/*
 * Checks how records become stored rows and come back, and a few helpers of the record types. Most
 * tests encode a sample with encodeRecord, then look at single columns or pass the row to
 * decodeRecord. Failure tests start from a row that is known to decode and change or drop a single
 * column, so the error can only come from that column. Conversion errors must arrive as
 * RecordError, with a kind that tells encoding from decoding. The last tests cover chunk
 * durations, the stored texts of interruption reasons, and the form of record ids.
 */
#include "RecordSamples.h"

#include "TovStore/Records/AppSettingRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tov {
namespace {

using namespace test;

// Builds a new row in the same column order and leaves the given one untouched, so one encoded row
// can serve many cases. A name that the row does not hold changes nothing and raises no error, so
// a mistyped column gives back an equal row.
StoredRow replaced(const StoredRow& row, const QString& column, const ColumnValue& value) {
  StoredRow result;
  for (const auto& [name, old] : row.columns())
    result.append(name, name == column ? value : old);
  return result;
}

// Unlike replaced with an empty value, this leaves the column out altogether, so a decoder sees a
// missing column and not a NULL one.
StoredRow without(const StoredRow& row, const QString& column) {
  StoredRow result;
  for (const auto& [name, value] : row.columns())
    if (name != column)
      result.append(name, value);
  return result;
}

// Returns a reference into the row, so the row must live as long as the result is used; a
// temporary row lasts to the end of the full expression. For a missing column, EXPECT_NE records
// the failure but lets the test run on. The static empty value then gives the reference something
// to bind to, and a case that expects NULL still fails because of that check.
const ColumnValue& valueOf(const StoredRow& row, const char* column) {
  const ColumnValue* value = row.find(QLatin1StringView(column));
  EXPECT_NE(value, nullptr) << column;
  static const ColumnValue missing;
  return value ? *value : missing;
}

ColumnValue text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

TEST(RecordCoding, WritesEachKindOfFieldInItsStoredForm) {
  const StoredRow meeting = encodeRecord(sampleMeeting());
  const StoredRow recording = encodeRecord(sampleRecording());
  const StoredRow chunk = encodeRecord(sampleChunk());
  const StoredRow interruption = encodeRecord(sampleInterruption());
  const StoredRow person = encodeRecord(samplePerson());
  const StoredRow todo = encodeRecord(sampleTodo());
  struct Case {
    const char* name;
    // A reference, so the encoded rows must be named variables that outlive the table, as they are
    // above.
    const StoredRow& row;
    const char* column;
    ColumnValue expected;
  };
  // ColumnValue{} stands for NULL and booleans are stored as the integers 1 and 0. Integers are
  // spelled as std::int64_t so that they take the integer alternative and not the double one. For
  // the instant, the sample reads 17:05:03.250 at eight hours east, and the stored text must read
  // 09:05:03.250.
  const Case cases[] = {
      {"instant in UTC with milliseconds", meeting, "createdAt", text("2025-03-07 09:05:03.250")},
      {"absent optional instant", meeting, "deletedAt", ColumnValue{}},
      {"true", meeting, "outlineEnabled", std::int64_t{1}},
      {"false", meeting, "useLibrary", std::int64_t{0}},
      {"enumeration as case name", meeting, "captureMode", text("micAndSystem")},
      {"keyword enumerator keeps its text", meeting, "titleSource", text("default")},
      {"double", recording, "sampleRate", 44100.5},
      {"integer", recording, "channelCount", std::int64_t{2}},
      {"absent optional integer", recording, "durationMs", ColumnValue{}},
      {"column named like a keyword", chunk, "index", std::int64_t{7}},
      {"optional enumeration", chunk, "lastErrorCategory", text("quotaExceeded")},
      {"reason as snake case", interruption, "reason", text("other_app")},
      {"list of texts", person, "aliases", text(R"(["王总","老王"])")},
      {"plain text keeps its slash", person, "role", text("产品/运营")},
      {"empty text stays text", person, "organization", text("")},
      {"subtasks with sorted members", todo, "subtasks",
       text(R"([{"done":false,"text":"订会议室"},{"done":true,"text":"发通知"}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valueOf(c.row, c.column), c.expected)
        << record::describeValue(valueOf(c.row, c.column)).toStdString();
  }
}

// Compares the whole list of names, so a field that is added, removed or moved in the meeting
// record fails here until the list is changed too.
TEST(RecordCoding, ColumnsFollowTheFieldOrderPrimaryKeyFirst) {
  QStringList names;
  const StoredRow row = encodeRecord(sampleMeeting());
  for (const auto& [name, value] : row.columns())
    names << name;
  // The outer parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ(names,
            (QStringList{"id", "createdAt", "updatedAt", "deletedAt", "deviceID", "title",
                         "startedAt", "endedAt", "captureMode", "status", "providerConfigID",
                         "outlineEnabled", "projectID", "useLibrary", "source", "titleSource"}));
  // This record's primary key column is called key and not id, which shows that primaryKeyOf takes
  // the name from the record type.
  const AppSettingRecord setting{QStringLiteral("outputLanguage"), QStringLiteral("english"),
                                 sampleInstant()};
  EXPECT_EQ(primaryKeyOf(setting),
            std::make_pair(QStringLiteral("key"), ColumnValue(QStringLiteral("outputLanguage"))));
}

// Encodes, adds a foreign column and decodes again, so it also checks that unknown columns are
// ignored. Equality is the record's own operator. QDateTime compares instants and not zones, so a
// time given at eight hours east can equal the same time read back in UTC.
template <class Record>
void expectReadsBackEqual(const Record& record) {
  // Puts the table name into each failure message, since the expectation below is the same line
  // for all record types.
  SCOPED_TRACE(Record::table);
  StoredRow row = encodeRecord(record);
  row.append(QStringLiteral("rank"), 0.5);  // a column no field names
  EXPECT_EQ(decodeRecord<Record>(row), record);
}

// Nothing here finds record types by itself: a new one needs a sample and a line of its own.
TEST(RecordCoding, EveryRecordReadsBackEqual) {
  expectReadsBackEqual(sampleMeeting());
  expectReadsBackEqual(sampleRecording());
  expectReadsBackEqual(sampleChunk());
  expectReadsBackEqual(sampleSegment());
  expectReadsBackEqual(sampleProviderConfig());
  expectReadsBackEqual(sampleInterruption());
  expectReadsBackEqual(sampleProject());
  expectReadsBackEqual(samplePerson());
  expectReadsBackEqual(sampleMention());
  expectReadsBackEqual(sampleIgnore());
  expectReadsBackEqual(sampleTodo());
  expectReadsBackEqual(sampleCorrectionRule());
  expectReadsBackEqual(sampleSedimentJob());
  expectReadsBackEqual(sampleLearningCard());
  expectReadsBackEqual(sampleHotword());
  expectReadsBackEqual(sampleCandidate());
}

// An absent optional must be stored as NULL and a present but empty one as empty text. The second
// case uses a null QString on purpose, since only the optional, and not the string's null state,
// may decide between the two.
TEST(RecordCoding, AbsentAndEmptyOptionalTextsStayApart) {
  SegmentRecord absent = sampleSegment();
  absent.speakerLabel = std::nullopt;
  SegmentRecord empty = sampleSegment();
  empty.speakerLabel = QString();
  EXPECT_EQ(valueOf(encodeRecord(absent), "speakerLabel"), ColumnValue{});
  EXPECT_EQ(valueOf(encodeRecord(empty), "speakerLabel"), text(""));
  EXPECT_EQ(decodeRecord<SegmentRecord>(encodeRecord(absent)), absent);
  EXPECT_EQ(decodeRecord<SegmentRecord>(encodeRecord(empty)), empty);
  // Without this, the two round trips above would prove little: an operator that held both records
  // equal would let them pass even if the difference were lost.
  EXPECT_NE(absent, empty);
}

TEST(RecordCoding, NumbersReadLeniencyOnlyWhereLossless) {
  // A REAL column may hand back an integer; an integer field takes no fraction.
  const StoredRow recording =
      replaced(encodeRecord(sampleRecording()), "sampleRate", std::int64_t{48000});
  EXPECT_EQ(decodeRecord<RecordingRecord>(recording).sampleRate, 48000.0);
  // The sample has outlineEnabled true, so reading false shows that the value comes from the
  // changed row.
  const StoredRow meeting =
      replaced(encodeRecord(sampleMeeting()), "outlineEnabled", std::int64_t{0});
  EXPECT_FALSE(decodeRecord<MeetingRecord>(meeting).outlineEnabled);
}

// The first field that does not convert fails the whole row, naming table and column.
TEST(RecordCoding, ARowThatDoesNotConvertFailsToDecode) {
  struct Case {
    const char* name;
    // Wraps lambdas of different types behind one signature, so that cases for different record
    // types fit into one table.
    std::function<void()> decode;
    const char* where;
  };
  const StoredRow meeting = encodeRecord(sampleMeeting());
  const StoredRow chunk = encodeRecord(sampleChunk());
  const StoredRow interruption = encodeRecord(sampleInterruption());
  const StoredRow person = encodeRecord(samplePerson());
  const StoredRow todo = encodeRecord(sampleTodo());
  const StoredRow candidate = encodeRecord(sampleCandidate());
  // The changed row is copied into the returned lambda, because the lambda runs later, when the
  // table is walked, and a reference to a local row would no longer be valid by then. column and
  // json are only read while the row is built.
  const auto candidateWith = [&](const char* column, const char* json) {
    return [row = replaced(candidate, column, text(json))] {
      (void)decodeRecord<SedimentCandidateRecord>(row);
    };
  };
  const auto meetingWith = [&](const char* column, ColumnValue value) {
    return [row = replaced(meeting, column, value)] { (void)decodeRecord<MeetingRecord>(row); };
  };
  // Each case spoils one column and expects its table and column name in the error. Several inputs
  // are close to valid: 2025-02-30 has the right shape but is no day of the calendar, and
  // otherAudioApp is the enumerator's name while the stored text is other_app. 1e999 is valid JSON
  // grammar but lies beyond the largest double, about 1.8e308, so parsing it is a failure of its
  // own, apart from a wrong type.
  const Case cases[] = {
      {"status in other letter case", meetingWith("status", text("Recording")), "meeting.status"},
      {"status that is no case", meetingWith("status", text("paused")), "meeting.status"},
      {"NULL text", meetingWith("title", ColumnValue{}), "meeting.title"},
      {"instant in another form", meetingWith("createdAt", text("2025-03-07T09:05:03.250Z")),
       "meeting.createdAt"},
      {"instant that is no date", meetingWith("endedAt", text("2025-02-30 09:05:03.250")),
       "meeting.endedAt"},
      {"boolean as text", meetingWith("useLibrary", text("1")), "meeting.useLibrary"},
      {"missing column", [&] { (void)decodeRecord<MeetingRecord>(without(meeting, "source")); },
       "meeting.source"},
      {"integer with a fraction",
       [&] { (void)decodeRecord<AudioChunkRecord>(replaced(chunk, "index", 1.5)); },
       "audioChunk.index"},
      {"optional enumeration in other letter case",
       [&] {
         (void)decodeRecord<AudioChunkRecord>(
             replaced(chunk, "lastErrorCategory", text("QuotaExceeded")));
       },
       "audioChunk.lastErrorCategory"},
      {"reason given as case name",
       [&] {
         (void)decodeRecord<MeetingInterruptionRecord>(
             replaced(interruption, "reason", text("otherAudioApp")));
       },
       "meetingInterruption.reason"},
      {"reason in other letter case",
       [&] {
         (void)decodeRecord<MeetingInterruptionRecord>(
             replaced(interruption, "reason", text("OTHER_APP")));
       },
       "meetingInterruption.reason"},
      {"aliases that are not texts",
       [&] { (void)decodeRecord<PersonRecord>(replaced(person, "aliases", text("[1]"))); },
       "person.aliases"},
      {"aliases that are no JSON",
       [&] { (void)decodeRecord<PersonRecord>(replaced(person, "aliases", text("王总,老王"))); },
       "person.aliases"},
      {"subtask without done",
       [&] {
         (void)decodeRecord<TodoRecord>(replaced(todo, "subtasks", text(R"([{"text":"x"}])")));
       },
       "todo.subtasks"},
      {"subtask with a text for done",
       [&] {
         (void)decodeRecord<TodoRecord>(
             replaced(todo, "subtasks", text(R"([{"done":"yes","text":"x"}])")));
       },
       "todo.subtasks"},
      {"payload without its _0 level",
       candidateWith("payload", R"({"hotword":{"category":"brands","term":"x"}})"),
       "sedimentCandidate.payload"},
      {"payload naming two groups",
       candidateWith("payload", R"({"hotword":{"_0":{"category":"brands","term":"x"}},)"
                                R"("correction":{"_0":{"from":"a","to":"b"}}})"),
       "sedimentCandidate.payload"},
      {"payload of an unknown category",
       candidateWith("payload", R"({"hotword":{"_0":{"category":"Brands","term":"x"}}})"),
       "sedimentCandidate.payload"},
      {"matched ids that are not texts", candidateWith("matchedPersonIDs", "[1]"),
       "sedimentCandidate.matchedPersonIDs"},
      {"aliases holding a number beyond a double",
       [&] { (void)decodeRecord<PersonRecord>(replaced(person, "aliases", text("[1e999]"))); },
       "person.aliases"},
      {"subtask holding a number beyond a double",
       [&] {
         (void)decodeRecord<TodoRecord>(
             replaced(todo, "subtasks", text(R"([{"done":true,"n":1e999,"text":"x"}])")));
       },
       "todo.subtasks"},
      {"payload holding a number beyond a double",
       candidateWith("payload", R"({"hotword":{"_0":{"category":"brands","term":1e999}}})"),
       "sedimentCandidate.payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that decodes without an error is reported by ADD_FAILURE and the loop goes on. Only
    // RecordError is caught, so any other exception leaves the test body and fails the test, which
    // guards against errors of the JSON library getting through.
    try {
      c.decode();
      ADD_FAILURE() << "decoded";
    } catch (const RecordError& error) {
      EXPECT_EQ(error.kind(), RecordError::Kind::decoding);
      // Only the start of the detail is compared, so the text after the table and column name may
      // change freely.
      EXPECT_TRUE(error.detail().startsWith(QLatin1String(c.where)))
          << error.detail().toStdString();
    }
  }
}

// The readers of JSON texts kept in rows fail with the error they document, never with the
// JSON library's own, also on a number beyond the range of a double.
TEST(RecordCoding, JsonTextReadersFailWithTheirOwnErrors) {
  // Covers numbers out of range, a text cut off before its closing bracket, and an object in place
  // of an array. The second input begins with a valid text, so the reader must give up the whole
  // list and not return the part it has read.
  for (const char* texts : {"[1e999]", "[\"a\",-1e999]", "[\"a\"", "{}"}) {
    SCOPED_TRACE(texts);
    EXPECT_EQ(outlineArrayTexts(QString::fromUtf8(texts)), std::nullopt);
  }
  // In the second input model itself is fine and only n is out of range, yet the whole text must
  // be refused. The others are cut off, hold an array in place of an object, or give a number
  // where a text is expected.
  for (const char* fields : {R"({"model":1e999})", R"({"model":"m","n":-1e999})", R"({"model":)",
                             R"(["model"])", R"({"model":1})"}) {
    SCOPED_TRACE(fields);
    ProviderConfigRecord config;
    config.id = QStringLiteral("CONFIG");
    config.fieldsJSON = QString::fromUtf8(fields);
    EXPECT_THROW((void)config.decodeFields(), json::JsonError);
  }
}

TEST(RecordCoding, SubtaskMembersMayComeInAnyOrderAndExtrasAreIgnored) {
  // The members come in the order text, extra, done, while the encoder writes done before text, so
  // the reader has to look them up by name.
  const StoredRow row = replaced(encodeRecord(sampleTodo()), "subtasks",
                                 text(R"([{"text":"发通知","extra":1,"done":true}])"));
  EXPECT_EQ(decodeRecord<TodoRecord>(row).subtasks,
            (QList<TodoSubtask>{{QStringLiteral("发通知"), true}}));
}

// A NaN and an invalid QDateTime are ordinary values in C++ and nothing stops a caller from
// setting them, so encodeRecord must throw and not return a row that could be written.
TEST(RecordCoding, ValuesWithoutAStoredFormAreRefusedBeforeWriting) {
  RecordingRecord notANumber = sampleRecording();
  notANumber.sampleRate = std::numeric_limits<double>::quiet_NaN();
  MeetingRecord invalidInstant = sampleMeeting();
  invalidInstant.startedAt = QDateTime();
  const std::function<void()> encodings[] = {[&] { (void)encodeRecord(notANumber); },
                                             [&] { (void)encodeRecord(invalidInstant); }};
  for (const auto& encode : encodings) {
    try {
      encode();
      ADD_FAILURE() << "encoded";
    } catch (const RecordError& error) {
      EXPECT_EQ(error.kind(), RecordError::Kind::encoding) << error.detail().toStdString();
    }
  }
}

// The first span is 30000 ms, which gives 30 s. The second is 12345 - 12340 = 5 ms, which gives
// 0.005 s; dividing as integers would turn it into 0.
TEST(RecordTypes, ChunkDurationIsItsSpanInSeconds) {
  AudioChunkRecord chunk = sampleChunk();
  chunk.startMs = 0;
  chunk.endMs = 30000;
  EXPECT_DOUBLE_EQ(chunk.durationSeconds(), 30.0);
  chunk.startMs = 12340;
  chunk.endMs = 12345;
  EXPECT_DOUBLE_EQ(chunk.durationSeconds(), 0.005);
}

// Pins the first and last entry of the case list, so an enumerator added at either end fails here.
// fromStored knows only the stored text: other_app is found, while the enumerator's own name gives
// nullopt.
TEST(RecordTypes, InterruptionReasonsAreListedInOrder) {
  const auto& cases = allCases<InterruptionReason>();
  EXPECT_EQ(cases.front().value, InterruptionReason::manualPause);
  EXPECT_EQ(cases.back().value, InterruptionReason::unknown);
  EXPECT_EQ(fromStored<InterruptionReason>(u"other_app"), InterruptionReason::otherAudioApp);
  EXPECT_EQ(fromStored<InterruptionReason>(u"otherAudioApp"), std::nullopt);
}

TEST(RecordTypes, NewIDsAreDistinctUpperCaseUUIDTexts) {
  // The third group must begin with 4, the version digit of a random UUID, and the fourth with 8,
  // 9, A or B, its variant. The anchors also rule out surrounding braces. Being static, the
  // pattern is built once.
  static const QRegularExpression form(
      QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
  QSet<QString> seen;
  for (int i = 0; i < 100; ++i) {
    const QString id = newRecordID();
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  // A QSet drops duplicates, so the size reaches 100 only if all the ids differ.
  EXPECT_EQ(seen.size(), 100);
}

TEST(RecordTypes, RecordIDsAreRecognisedOnlyInTheFormNewIDsTake) {
  EXPECT_TRUE(isRecordID(newRecordID()));
  struct Case {
    QString text;
    bool accepted;
  };
  // The accepted all-zero id has no version digit 4, so isRecordID tests only the layout:
  // upper-case hex digits in groups of 8, 4, 4, 4 and 12 joined by hyphens. The refused texts each
  // miss that layout in one way: lower case, no hyphens, 35 or 37 characters, an underscore for
  // the last hyphen, a G as a digit, a readable name, and an empty text.
  for (const Case& c : {Case{"0B5E1C7A-3D2F-4E8B-9A61-7C4D2E8F1A3B", true},
                        Case{"00000000-0000-0000-0000-000000000000", true},
                        Case{"0b5e1c7a-3d2f-4e8b-9a61-7c4d2e8f1a3b", false},
                        Case{"0B5E1C7A3D2F4E8B9A617C4D2E8F1A3B", false},
                        Case{"0B5E1C7A-3D2F-4E8B-9A61-7C4D2E8F1A3", false},
                        Case{"0B5E1C7A-3D2F-4E8B-9A61-7C4D2E8F1A3BC", false},
                        Case{"0B5E1C7A-3D2F-4E8B-9A61_7C4D2E8F1A3B", false},
                        Case{"0B5E1C7A-3D2F-4E8B-9A61-7C4D2E8F1A3G", false},
                        Case{"project-uncategorized", false}, Case{"", false}}) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(isRecordID(c.text), c.accepted);
  }
}

} // namespace
} // namespace tov
