/*
 * Checks how an export request turns into the bundle the planner works from, using a database that
 * the shared fixture fills with projects, meetings, people, to-dos and cards. Each test builds a
 * loader on that database, passes a request made of a project, meeting identifiers, a library
 * switch and content switches, then compares the loaded bundle with the fixture's records. Most
 * tests also compare the file count for the same request, and the last one ties that count to the
 * planner's own list. Rejected requests must fail in the same way whether they are loaded or only
 * counted.
 */
#include "ColloquayMac/Model/ExportError.h"
#include "ColloquayMac/Model/ExportSourceLoader.h"
#include "TovExport/ExportPlanner.h"

#include "ExportLibraryFixture.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using LoaderTest = test::ExportLibraryFixture;

const ExportContent allContent{true, true, true, true};

// Keeps the bundle's order and any repeats, so one comparison with an expected list checks sorting
// and uniqueness together.
QStringList meetingIDs(const ExportBundle& bundle) {
  QStringList ids;
  for (const ExportMeeting& meeting : bundle.meetings)
    ids.append(meeting.id);
  return ids;
}

TEST_F(LoaderTest, LoadsEachRequestedMeetingOnceInAscendingIdentifierOrder) {
  const ExportSourceLoader loader(m_database);
  QStringList ascending = {first.id(), second.id()};
  // Sorting here keeps the test independent of which fixture meeting has the smaller identifier.
  // With A < B, the request below asks for B, A, B and the bundle must hold A, B.
  std::sort(ascending.begin(), ascending.end());
  const ExportRequest request{project.id, {ascending[1], ascending[0], ascending[1]}, false,
                              ExportContent::standard()};
  const ExportBundle bundle = loader.load(request);
  EXPECT_EQ(meetingIDs(bundle), ascending);
  EXPECT_EQ(bundle.projectName, QStringLiteral("客户 A"));
  // The repeated identifier must not raise the count, just as it adds no second meeting to the
  // bundle.
  EXPECT_EQ(loader.countFiles(request), 4);
}

TEST_F(LoaderTest, FillsAMeetingFromItsNoteOutlineSegmentsPeopleAndAudio) {
  const ExportBundle bundle =
      ExportSourceLoader(m_database).load({project.id, {first.id()}, false, allContent});
  // Fatal on purpose: the next line indexes the list, which would be out of range if it were
  // empty.
  ASSERT_EQ(bundle.meetings.size(), 1);
  const ExportMeeting& meeting = bundle.meetings[0];
  EXPECT_EQ(meeting.title, QStringLiteral("周会"));
  EXPECT_EQ(meeting.noteBody, QStringLiteral("## 纪要"));
  EXPECT_EQ(meeting.noteLabel, QStringLiteral("纠错 · 2025-03-03 09:05"));
  EXPECT_EQ(meeting.outline,
            (QList<ExportOutlineNode>{
                {QStringLiteral("开场"), std::chrono::milliseconds(1000), {QStringLiteral("问候")}},
                {QStringLiteral("总结"), std::nullopt, {}}}));
  EXPECT_EQ(meeting.segments,
            (QList<ExportSegment>{{std::chrono::milliseconds(1000), QStringLiteral("我"), QStringLiteral("第一句")},
                                  {std::chrono::milliseconds(5000), QStringLiteral("对方"), QStringLiteral("第二句")}}));
  EXPECT_EQ(meeting.personIDs, QStringList{zhang.id});
  EXPECT_TRUE(meeting.hasAudio);
  EXPECT_EQ(meeting.endedAt, first.meeting.endedAt);
}

TEST_F(LoaderTest, AMeetingWithoutNoteOrLiveRecordingHasNeither) {
  const ExportSourceLoader loader(m_database);
  // Only the fourth content switch, the audio one, is on. The second meeting has no audio and so
  // yields 0 files, while both meetings together yield 1, from the first.
  const ExportRequest request{project.id, {second.id()}, false, {false, false, false, true}};
  const ExportBundle bundle = loader.load(request);
  ASSERT_EQ(bundle.meetings.size(), 1);
  EXPECT_FALSE(bundle.meetings[0].noteBody);
  EXPECT_FALSE(bundle.meetings[0].noteLabel);
  EXPECT_FALSE(bundle.meetings[0].hasAudio);
  EXPECT_EQ(loader.countFiles(request), 0);
  EXPECT_EQ(loader.countFiles({project.id, {first.id(), second.id()}, false, {false, false, false, true}}),
            1);
}

TEST_F(LoaderTest, TheLibraryAloneComesWithItsSourceTitlesAndMeetingLists) {
  const ExportSourceLoader loader(m_database);
  const ExportRequest request{project.id, {}, true, ExportContent::standard()};
  const ExportBundle bundle = loader.load(request);
  EXPECT_TRUE(bundle.meetings.isEmpty());
  ASSERT_EQ(bundle.people.size(), 2);
  EXPECT_EQ(bundle.people[0].name, QStringLiteral("张三"));
  EXPECT_EQ(bundle.people[0].meetingIDs, QStringList{first.id()});
  EXPECT_TRUE(bundle.people[1].meetingIDs.isEmpty());
  ASSERT_EQ(bundle.todos.size(), 2);
  // Matching by identifier avoids relying on the order of the to-dos; only the one from the
  // deleted meeting may carry a source title.
  for (const ExportTodo& todo : bundle.todos) {
    SCOPED_TRACE(todo.task.toStdString());
    // A deleted source meeting still gives its title (the schema nulls the source of a
    // meeting row that is gone, so a source without a row cannot be stored).
    EXPECT_EQ(todo.sourceTitle, todo.id == todoFromGone.id
                                    ? std::optional<QString>(QStringLiteral("已删的会"))
                                    : std::nullopt);
  }
  ASSERT_EQ(bundle.cards.size(), 1);
  EXPECT_EQ(bundle.cards[0].type, QStringLiteral("案例"));
  EXPECT_EQ(bundle.cards[0].sourceTitle, QStringLiteral("周会"));
  // Equals the entries checked above: 2 people + 2 to-dos + 1 card = 5.
  EXPECT_EQ(loader.countFiles(request), 5);
}

TEST_F(LoaderTest, WithEverythingOffTheNamingContextStillListsTheWholeProject) {
  const ExportSourceLoader loader(m_database);
  const ExportRequest request{project.id, {first.id()}, false, ExportContent{}};
  const ExportBundle bundle = loader.load(request);
  EXPECT_TRUE(bundle.meetings.isEmpty());
  EXPECT_TRUE(bundle.people.isEmpty() && bundle.todos.isEmpty() && bundle.cards.isEmpty());
  ASSERT_TRUE(bundle.naming);
  // The request names one meeting, yet the naming context must hold both live ones. Both lists are
  // sorted because their order is not part of what is checked.
  QStringList named;
  for (const ExportNameEntry& entry : bundle.naming->meetings)
    named.append(entry.id);
  std::sort(named.begin(), named.end());
  QStringList alive = {first.id(), second.id()};
  std::sort(alive.begin(), alive.end());
  EXPECT_EQ(named, alive);
  EXPECT_EQ(bundle.naming->people.size(), 2);
  EXPECT_EQ(bundle.naming->todos.size(), 2);
  EXPECT_EQ(bundle.naming->cards.size(), 1);
  EXPECT_EQ(loader.countFiles(request), 0);
}

TEST_F(LoaderTest, AMeetingOutsideTheLiveProjectOrAMissingProjectFailsTheRequest) {
  const ExportSourceLoader loader(m_database);
  struct Case {
    const char* name;
    ExportRequest request;
    ExportErrorCase error;
  };
  // The first case mixes a valid meeting with a deleted one: a single bad identifier fails the
  // whole request instead of being dropped. The third has the library switched on, which does not
  // excuse an unknown meeting.
  const Case cases[] = {
      {"deleted meeting", {project.id, {first.id(), gone.id()}, false, allContent},
       ExportErrorCase::meetingNotFound},
      {"meeting of another project", {project.id, {elsewhere.id()}, false, allContent},
       ExportErrorCase::meetingNotFound},
      {"no such meeting", {project.id, {QStringLiteral("NONE")}, true, allContent},
       ExportErrorCase::meetingNotFound},
      {"no such project", {QStringLiteral("NONE"), {}, true, allContent},
       ExportErrorCase::projectNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pass 0 loads and pass 1 only counts, so both entry points must report the same error case.
    for (int operation = 0; operation < 2; ++operation) {
      try {
        if (operation == 0)
          (void)loader.load(c.request);
        else
          (void)loader.countFiles(c.request);
        // Reached only when nothing was thrown; it records a failure without ending the test, so
        // the remaining cases still run.
        ADD_FAILURE() << "no error";
      } catch (const ExportError& error) {
        EXPECT_EQ(error.errorCase(), c.error);
      }
    }
  }
  // The loader was built while this meeting still belonged to the project, so the rejection shows
  // that membership is not fixed at construction.
  database().moveMeetingToProject(second.id(), other.id, false, test::instant(90));
  EXPECT_THROW((void)loader.countFiles({project.id, {second.id()}, false, allContent}), ExportError);
}

// The count is what the planner lists for the loaded bundle, for every combination of
// switches.
TEST_F(LoaderTest, TheCountEqualsThePlannedFilesForEverySwitchCombination) {
  const ExportSourceLoader loader(m_database);
  // Five switches give 2^5 = 32 combinations: bits 0 to 3 are the content switches and bit 4 is
  // the library. For example, 19 = 16 + 2 + 1 turns on the library and the first two content
  // switches.
  for (int bits = 0; bits < 32; ++bits) {
    const ExportRequest request{project.id,
                                {first.id(), second.id()},
                                (bits & 16) != 0,
                                {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0}};
    SCOPED_TRACE(bits);
    EXPECT_EQ(loader.countFiles(request),
              ExportPlanner::plan(loader.load(request), QTimeZone::systemTimeZone()).size());
  }
}

} // namespace
} // namespace tov
