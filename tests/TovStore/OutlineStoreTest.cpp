/*
 * Checks how a meeting's outline is saved, read back, observed and cleared through the database.
 * An outline is stored as a state row for the meeting plus one row per node, ordered by ordinal.
 * The tests write through save() or with plain SQL, then compare both the value the store returns
 * and the raw rows, so a mistake shared by writer and reader still shows. The state row decides
 * whether a meeting has an outline at all. The last test covers the query that picks meetings
 * whose transcript has segments the outline has not taken in yet.
 */
#include "NotesSamples.h"
#include "RecordSamples.h"
#include "StoreTestSupport.h"

#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Values/StoredOutline.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace test;

class OutlineStore : public TwoMeetingsTest {
protected:
  // Stores a fixed provider configuration and model name with an empty error. Later tests rely on
  // these values to tell whether a write kept them or reset them.
  void save(const OutlineState& state, qint64 atMs = 0,
            OutlineStatus status = OutlineStatus::running,
            const QString& meetingID = QStringLiteral("M1")) const {
    m_database->saveOutline(meetingID, state, status, QString(), QStringLiteral("LLM-CONFIG"),
                            QStringLiteral("model/large"), sampleInstant(atMs));
  }
  // Binds the arguments to the placeholders in order and returns one text per row, with columns
  // joined by "|" and a null column shown as NULL.
  template <class... Arguments>
  [[nodiscard]] QStringList rows(const QString& sql, const Arguments&... arguments) const {
    return m_database->read([&](Transaction& tx) { return rowTexts(tx, sql, arguments...); });
  }
  // The row order comes from the ordinals themselves, so comparing with numbersBelow() finds gaps,
  // repeats and leftover rows.
  [[nodiscard]] QStringList ordinals(const QString& meetingID = QStringLiteral("M1")) const {
    return rows("SELECT ordinal FROM outlineNode WHERE meetingID = ? ORDER BY ordinal", meetingID);
  }

};

// For 3 this gives "0", "1", "2", and for 0 an empty list, matching the ordinals of an outline
// with that many nodes.
QStringList numbersBelow(int count) {
  QStringList numbers;
  for (int i = 0; i < count; ++i)
    numbers << QString::number(i);
  return numbers;
}

TEST_F(OutlineStore, OutlinesOfEverySizeReachTheStreamWithOrdinalsFromZeroWithoutGaps) {
  auto outlines = m_database->observeStoredOutline("M1");
  // Two optionals are nested here: the outer one is empty when the stream has ended, the inner one
  // when the meeting has no outline. Before the first save the stream still delivers a value, and
  // that value is empty inside.
  const auto before = nextValue(outlines);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before, std::nullopt);
  int step = 0;
  // The sizes shrink and then grow. Going from 5 to 2 would leave ordinals 2 to 4 behind if old
  // nodes were not removed, and 9 needs more rows than any earlier save.
  for (int size : {5, 2, 9}) {
    SCOPED_TRACE(size);
    const OutlineState state = sampleOutline(size, QStringLiteral("S%1").arg(size));
    // The saves are stamped 1000, 2000 and 3000 ms, so a value left over from an earlier round
    // fails the updatedAt check below.
    save(state, ++step * 1000);
    const auto value = nextValue(outlines);
    ASSERT_TRUE(value.has_value() && value->has_value());
    EXPECT_EQ((*value)->state, state);
    EXPECT_EQ((*value)->status, OutlineStatus::running);
    EXPECT_EQ((*value)->updatedAt, sampleInstant(step * 1000));
    EXPECT_EQ(ordinals(), numbersBelow(size));
  }
}

TEST_F(OutlineStore, ASecondSaveUpdatesTheStateRowAndReplacesEveryNode) {
  save(sampleOutline(4));
  // The ID and creation time identify the state row. Deleting and inserting it again, instead of
  // updating it, would change the ID.
  const QStringList firstRow = rows("SELECT id, createdAt FROM outlineState");
  const QStringList firstNodes = rows("SELECT id FROM outlineNode");

  const OutlineState next = sampleOutline(2, "B");
  // Null and empty values are passed on purpose: the configuration and model name from the first
  // save must be overwritten, not kept because the new ones are blank.
  m_database->saveOutline("M1", next, OutlineStatus::draining, "", std::nullopt, "", sampleInstant(5000));
  EXPECT_EQ(rows("SELECT id, createdAt FROM outlineState"), firstRow);
  EXPECT_EQ(ordinals(), numbersBelow(2));
  // These are the IDs of the rows, not the nodeID values of the outline. No ID in common means the
  // old rows were replaced rather than edited in place.
  for (const QString& id : rows("SELECT id FROM outlineNode"))
    EXPECT_FALSE(firstNodes.contains(id)) << id.toStdString();

  const auto stored = m_database->fetchStoredOutline("M1");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, (StoredOutline{.state = next,
                                    .status = OutlineStatus::draining,
                                    .lastError = "",
                                    .providerConfigID = std::nullopt,
                                    .modelName = "",
                                    .updatedAt = sampleInstant(5000)}));

  // An outline without nodes is still an outline: its node rows go, while the state row stays and
  // the count remains 1.
  save(OutlineState{}, 6000);
  EXPECT_EQ(ordinals(), QStringList());
  EXPECT_EQ(rows("SELECT COUNT(*) FROM outlineState"), QStringList("1"));
}

TEST_F(OutlineStore, WritesItsJSONColumnsCompactSortedAndWithPlainSlashes) {
  OutlineState state;
  // The child texts hold a slash, quotes, a backslash and a line break, so both the characters
  // JSON must escape and the one that should stay plain are covered.
  state.nodes = {OutlineNode{.id = "on-1", .title = "预算/排期", .anchorMs = std::nullopt,
                             .children = {"Q3/Q4 \"对齐\"", "中文\\路径", "a\nb"}},
                 OutlineNode{.id = "on-2", .title = "空", .anchorMs = 0, .children = {}}};
  // A set has no order of its own, so the IDs are sorted before writing to give the same text each
  // time. They sort as text, not by number: "S-10" comes before "S-2" because "1" is less than
  // "2".
  state.processedSegmentIDs = {"S-b", "S-10", "S-a", "S-2"};
  save(state);
  EXPECT_EQ(rows("SELECT processedSegmentIDsJSON, resolvedLanguage FROM outlineState"),
            QStringList(R"(["S-10","S-2","S-a","S-b"]|NULL)"));
  // A node without an anchor is stored as NULL and one anchored at 0 as 0, so the two stay
  // distinct. In the raw string, \n is a backslash and an n, which is the JSON escape and not a
  // real line break.
  EXPECT_EQ(rows("SELECT nodeID, title, anchorMs, childrenJSON FROM outlineNode ORDER BY ordinal"),
            (QStringList{R"(on-1|预算/排期|NULL|["Q3/Q4 \"对齐\"","中文\\路径","a\nb"])",
                         R"(on-2|空|0|[])"}));
  EXPECT_EQ(m_database->fetchStoredOutline("M1")->state, state);

  // An empty set is written as the JSON array "[]", not as NULL or empty text.
  save(OutlineState{}, 1000);
  EXPECT_EQ(rows("SELECT processedSegmentIDsJSON FROM outlineState"), QStringList("[]"));
  EXPECT_EQ(m_database->fetchStoredOutline("M1")->state.processedSegmentIDs, QSet<QString>());
}

TEST_F(OutlineStore, JSONOfOtherWritersReadsAndWhatDoesNotDecodeReadsEmpty) {
  save(sampleOutline(2));
  struct Case {
    const char* name;
    const char* childrenJSON;
    QStringList expected;
  };
  const Case cases[] = {
      {"spaced, escaped slash", R"([ "a\/b" , "\u4e2d" ])", {"a/b", "中"}},
      {"empty array", "[]", {}},
      {"not JSON", "[\"a\"", {}},
      {"an object", R"({"a":"b"})", {}},
      {"a number among texts", R"(["a",1])", {}},
      {"null among texts", R"(["a",null])", {}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_database->write([&](Transaction& tx) {
      // Only the second node is changed. The first keeps its good text, so the check on nodes[0]
      // shows that a column that can't be decoded doesn't spoil its neighbours.
      tx.execute("UPDATE outlineNode SET childrenJSON = ? WHERE ordinal = 1",
                 QString::fromUtf8(c.childrenJSON));
      tx.execute("UPDATE outlineState SET processedSegmentIDsJSON = ?",
                 QString::fromUtf8(c.childrenJSON));
    });
    const auto stored = m_database->fetchStoredOutline("M1");
    ASSERT_TRUE(stored.has_value());
    // This has to stop the test on failure, because the lines below index both nodes.
    ASSERT_EQ(stored->state.nodes.size(), 2);
    EXPECT_EQ(stored->state.nodes[0], sampleOutline(2).nodes[0]);
    EXPECT_EQ(stored->state.nodes[1].children, c.expected);
    EXPECT_EQ(stored->state.processedSegmentIDs,
              QSet<QString>(c.expected.cbegin(), c.expected.cend()));
  }
}

TEST_F(OutlineStore, SettingTheStatusTouchesNothingElse) {
  // Without a state row it makes an empty one.
  m_database->setOutlineStatus("M2", OutlineStatus::partial, "服务不可用", sampleInstant());
  // The two empty fields after NULL are modelName and memory: a row made only for a status gets
  // blank texts, an empty ID list and no provider configuration.
  EXPECT_EQ(rows("SELECT deviceID, providerConfigID, modelName, memory, processedSegmentIDsJSON, "
                 "status, lastError, resolvedLanguage FROM outlineState WHERE meetingID = 'M2'"),
            QStringList("DEVICE-TEST|NULL|||[]|partial|服务不可用|NULL"));
  EXPECT_EQ(m_database->fetchStoredOutline("M2"), (StoredOutline{.state = OutlineState::empty(),
                                                                 .status = OutlineStatus::partial,
                                                                 .lastError = "服务不可用",
                                                                 .providerConfigID = std::nullopt,
                                                                 .modelName = "",
                                                                 .updatedAt = sampleInstant()}));

  const OutlineState state = sampleOutline(3);
  save(state);
  // Taking whole rows, including their IDs, means that even writing the same nodes again would
  // show as a difference.
  const QStringList nodesBefore = rows("SELECT * FROM outlineNode ORDER BY ordinal");
  m_database->setOutlineStatus("M1", OutlineStatus::complete, "", sampleInstant(7000));
  const auto stored = m_database->fetchStoredOutline("M1");
  ASSERT_TRUE(stored.has_value());
  // Status, error and time come from the second call, while the outline, configuration and model
  // name are still those that save() wrote.
  EXPECT_EQ(*stored, (StoredOutline{.state = state,
                                    .status = OutlineStatus::complete,
                                    .lastError = "",
                                    .providerConfigID = "LLM-CONFIG",
                                    .modelName = "model/large",
                                    .updatedAt = sampleInstant(7000)}));
  EXPECT_EQ(rows("SELECT * FROM outlineNode ORDER BY ordinal"), nodesBefore);
}

TEST_F(OutlineStore, ClearingStartsAfreshInTheSameStateRow) {
  save(sampleOutline(4));
  const QStringList rowBefore = rows("SELECT id, createdAt FROM outlineState");
  m_database->clearOutline("M1", sampleInstant(3000));
  EXPECT_EQ(rows("SELECT id, createdAt FROM outlineState"), rowBefore);
  EXPECT_EQ(ordinals(), QStringList());
  // The row is kept but its content is reset, including the configuration and model name. The
  // meeting therefore reads as having an empty, idle outline, not as having none.
  EXPECT_EQ(m_database->fetchStoredOutline("M1"), (StoredOutline{.state = OutlineState::empty(),
                                                                 .status = OutlineStatus::idle,
                                                                 .lastError = "",
                                                                 .providerConfigID = std::nullopt,
                                                                 .modelName = "",
                                                                 .updatedAt = sampleInstant(3000)}));
}

TEST_F(OutlineStore, AMeetingWithoutAStateRowHasNoOutlineWhateverNodesItHas) {
  save(sampleOutline(2));
  // Moving the nodes to M2 with SQL leaves them there without a state row, a condition save()
  // doesn't produce.
  m_database->write([](Transaction& tx) {
    tx.execute("UPDATE outlineNode SET meetingID = 'M2'");
  });
  EXPECT_EQ(m_database->fetchStoredOutline("M2"), std::nullopt);
  EXPECT_EQ(m_database->fetchStoredOutline("NO-MEETING"), std::nullopt);
}

TEST_F(OutlineStore, WritesOnADeletedMeetingFailAndChangeNothing) {
  save(sampleOutline(3));
  m_database->write([](Transaction& tx) { markMeetingDeleted(tx, "M1"); });
  const QStringList before = rows("SELECT * FROM outlineState") + rows("SELECT * FROM outlineNode");
  // Saving, setting the status and clearing are tried on the deleted meeting, and clearing also on
  // an ID that doesn't exist; both situations give the same notFound error. The time 9000 differs
  // from the stored one, so a write that slipped through would change the rows compared below.
  const std::function<void()> writes[] = {
      [&] { save(sampleOutline(1, "X"), 9000); },
      [&] { m_database->setOutlineStatus("M1", OutlineStatus::partial, "x", sampleInstant(9000)); },
      [&] { m_database->clearOutline("M1", sampleInstant(9000)); },
      [&] { m_database->clearOutline("NO-MEETING", sampleInstant(9000)); },
  };
  for (const auto& write : writes)
    expectErrorCase(MeetingDeletionError::Case::notFound, write);
  EXPECT_EQ(rows("SELECT * FROM outlineState") + rows("SELECT * FROM outlineNode"), before);
  // Reads still find it.
  EXPECT_EQ(m_database->fetchStoredOutline("M1")->state, sampleOutline(3));
}

TEST_F(OutlineStore, AStatusThatIsNoCaseFailsTheReadAndEndsTheStream) {
  save(sampleOutline(1));
  auto outlines = m_database->observeStoredOutline("M1");
  // The first value is taken while the row is still good, so the next one asked for comes from the
  // changed row.
  ASSERT_TRUE(nextValue(outlines).has_value());
  m_database->write([](Transaction& tx) { tx.execute("UPDATE outlineState SET status = 'done'"); });
  EXPECT_THROW((void)m_database->fetchStoredOutline("M1"), RecordError);
  // The failure is thrown once. After that the stream is finished and yields an empty optional
  // instead of throwing again.
  EXPECT_THROW((void)nextValue(outlines), RecordError);
  EXPECT_EQ(nextValue(outlines), std::nullopt);
}

TEST_F(OutlineStore, MeetingsNeedingOutlineHaveAliveTranscriptNotYetWorkedIn) {
  struct Case {
    const char* meetingID;
    const char* startedAt;
    const char* status;
    bool outlineEnabled;
    std::optional<OutlineStatus> outline;  // saved with the segment "P" processed
    QStringList segments;                  // "id:text"; a "~" before the id marks it deleted
    bool deleted;
  };
  // The three meetings to be found are listed out of order and start on 7, 8 and 9 March. The
  // others start on the 6th, so one picked by mistake would appear first. Having unprocessed text
  // is not enough: "stopped as partial" has segment G left and is still passed over, while
  // "interrupted", whose outline is marked running, is taken.
  const Case cases[] = {
      {"late", "2025-03-09 08:00:00.000", "completed", true, OutlineStatus::complete,
       {"P:已整理", "N:新内容"}, false},
      {"never outlined", "2025-03-07 08:00:00.000", "finishing", true, std::nullopt,
       {"A:  开场  "}, false},
      {"interrupted", "2025-03-08 08:00:00.000", "interrupted", true, OutlineStatus::running,
       {"P:已整理", "Q:还有"}, false},
      {"all worked in", "2025-03-06 08:00:00.000", "completed", true, OutlineStatus::complete,
       {"P:已整理"}, false},
      {"blank segments", "2025-03-06 08:00:00.000", "completed", true, std::nullopt,
       {"B: \u3000\n\t", "C:"}, false},
      {"deleted segment", "2025-03-06 08:00:00.000", "completed", true, std::nullopt,
       {"~D:删掉的"}, false},
      {"recording", "2025-03-06 08:00:00.000", "recording", true, std::nullopt,
       {"E:录音中"}, false},
      {"outline off", "2025-03-06 08:00:00.000", "completed", false, std::nullopt,
       {"F:关闭"}, false},
      {"stopped as partial", "2025-03-06 08:00:00.000", "completed", true,
       OutlineStatus::partial, {"P:已整理", "G:剩下"}, false},
      {"deleted meeting", "2025-03-06 08:00:00.000", "completed", true, std::nullopt,
       {"H:内容"}, true},
  };
  for (const Case& c : cases) {
    const QString meetingID = QString::fromLatin1(c.meetingID);
    m_database->write([&](Transaction& tx) {
      insertMeeting(tx, meetingID, meetingID, QString::fromLatin1(c.startedAt));
      tx.execute("UPDATE meeting SET status = ?, outlineEnabled = ? WHERE id = ?",
                 QString::fromLatin1(c.status), c.outlineEnabled, meetingID);
      insertRecordingAndChunk(tx, meetingID, meetingID + "-C");
      for (const QString& segment : c.segments) {
        // For "~D:删掉的" the mark is cut off, the part before the first colon gives the ID "deleted
        // segment-D", and the rest is the text.
        const bool deleted = segment.startsWith(u'~');
        const QString id = meetingID + "-" + segment.mid(deleted ? 1 : 0).section(u':', 0, 0);
        insertSegment(tx, id, meetingID, meetingID + "-C", 0, segment.section(u':', 1));
        if (deleted)
          tx.execute("UPDATE segment SET deletedAt = ? WHERE id = ?", someInstant, id);
      }
    });
    if (c.outline) {
      OutlineState state;
      // Segment IDs carry the meeting's ID as a prefix, so the processed ID must be built the same
      // way to match segment P.
      state.processedSegmentIDs = {meetingID + "-P"};
      save(state, 0, *c.outline, meetingID);
    }
    // Deletion comes last because saving an outline on a deleted meeting fails with notFound.
    if (c.deleted)
      m_database->write([&](Transaction& tx) { markMeetingDeleted(tx, meetingID); });
  }
  // The list is compared whole, so the fixture's own meetings must stay out too, and the order
  // must run from the earliest start to the latest.
  EXPECT_EQ(m_database->fetchMeetingsNeedingOutline(),
            (QStringList{"never outlined", "interrupted", "late"}));
}

} // namespace
} // namespace tov
