// The export sheet's state: how it is built for each kind of entry from a real store, the
// requests it stands for as the sheet's switches change, and its scope labels.

#include "ColloquayMac/Model/ExportError.h"
#include "ColloquayMac/Model/ExportSheetState.h"

#include "ExportLibraryFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tov {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExportRequest, outside the anonymous one. The content switches print as four digits: notes,
// outline, transcript, audio. A request for audio alone shows content=0001.
inline void PrintTo(const ExportRequest& request, std::ostream* out) {
  *out << '{' << request.projectID.toStdString() << " [" << request.meetingIDs.join(u',').toStdString()
       << "] sediment=" << request.includeSediment << " content=" << request.content.notes
       << request.content.outline << request.content.transcript << request.content.audio << '}';
}

namespace {

// The inherited library supplies the records used below: first and second are live meetings of
// project, elsewhere belongs to other, and gone is a deleted meeting.
class ExportSheetStateTest : public test::ExportLibraryFixture {
protected:
  ExportSheetState make(const ExportEntry& entry) {
    return ExportSheetState::make(entry, QStringLiteral("笔记库"), m_database);
  }
  // The ids of two meetings of `projectID` created at the same instant, ascending.
  QStringList twinsIn(const QString& projectID, double at) {
    // The store hands out the ids, so their order is not known beforehand and need not follow the
    // order of creation.
    QStringList ids = {meetingIn(projectID, QStringLiteral("甲"), at).id(),
                       meetingIn(projectID, QStringLiteral("乙"), at).id()};
    // Compares by code unit, not by locale, and the expected lists depend on the state ordering
    // ids the same way.
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    return ids;
  }
};

TEST_F(ExportSheetStateTest, AMeetingEntryCanBeWidenedToItsWholeProject) {
  ExportSheetState state = make(ExportEntry::meeting(second.id()));
  EXPECT_EQ(state.scopes, (QList<ExportScope>{ExportScope::meeting, ExportScope::project}));
  EXPECT_EQ(state.scope, ExportScope::meeting);
  EXPECT_EQ(state.meetingID, second.id());
  EXPECT_EQ(state.projectID, project.id);
  EXPECT_EQ(state.projectName, QStringLiteral("客户 A"));
  EXPECT_EQ(state.folderName, QStringLiteral("笔记库"));
  EXPECT_EQ(state.content, ExportContent::standard());
  EXPECT_FALSE(state.fileCount);
  // The request names just the one meeting, although the state also holds the ids of the whole
  // project.
  EXPECT_EQ(state.requests(),
            (QList<ExportRequest>{{project.id, {second.id()}, false, ExportContent::standard()}}));
  // The deleted meeting is neither listed nor counted in the label.
  EXPECT_EQ(state.projectMeetingIDs, (QStringList{first.id(), second.id()}));
  EXPECT_EQ(state.scopeTitle(ExportScope::project), QStringLiteral("整个项目「客户 A」（2 场）"));
  EXPECT_EQ(state.scopeTitle(ExportScope::meeting), QStringLiteral("这一场"));

  // Changing the scope is enough: requests() takes no database, so it works from the ids gathered
  // when the state was made.
  state.scope = ExportScope::project;
  EXPECT_EQ(state.requests(), (QList<ExportRequest>{{project.id, {first.id(), second.id()}, false,
                                                     ExportContent::standard()}}));
}

TEST_F(ExportSheetStateTest, AMeetingsEntryGroupsTheLiveMeetingsByProject) {
  // Both are created at instant 5, before the other live meetings used here, which decides the
  // project the state is built around.
  const QStringList twins = twinsIn(other.id, 5);
  // In no particular order, with a repeat, a deleted meeting and an unknown id.
  const ExportSheetState state =
      make(ExportEntry::meetings({elsewhere.id(), second.id(), gone.id(), twins[1], first.id(),
                                  second.id(), QStringLiteral("NONE"), twins[0]}));
  EXPECT_EQ(state.scopes, QList<ExportScope>{ExportScope::selection});
  EXPECT_EQ(state.scope, ExportScope::selection);
  // Eight ids go in; the repeated second, the deleted meeting and the unknown id drop out, which
  // leaves five.
  EXPECT_EQ(state.selectionCount, 5);
  EXPECT_EQ(state.scopeTitle(ExportScope::selection), QStringLiteral("选中的 5 场"));
  // The twins were created first, so the state is built around their project.
  EXPECT_EQ(state.projectID, other.id);
  EXPECT_EQ(state.projectName, QStringLiteral("客户 B"));
  EXPECT_TRUE(state.spansSeveralProjects());

  // Within a project the meetings follow their creation time, so the twins come before elsewhere
  // whatever order they were passed in.
  QList<ExportRequest> expected = {
      {project.id, {first.id(), second.id()}, false, ExportContent::standard()},
      {other.id, {twins[0], twins[1], elsewhere.id()}, false, ExportContent::standard()}};
  // The requests come sorted by project id, not by the project the state is built around. The ids
  // are generated, so the expected order has to be worked out here.
  if (QString::compare(other.id, project.id) < 0)
    std::swap(expected[0], expected[1]);
  EXPECT_EQ(state.requests(), expected);

  // Dead ids are dropped silently while a live one remains, but a selection with none left must
  // throw instead of giving an empty sheet.
  try {
    (void)make(ExportEntry::meetings({gone.id(), QStringLiteral("NONE")}));
    ADD_FAILURE() << "built a state without meetings";
  } catch (const ExportError& error) {
    EXPECT_EQ(error.errorCase(), ExportErrorCase::meetingNotFound);
  }
}

TEST_F(ExportSheetStateTest, AMissingMeetingOrProjectBuildsNoState) {
  struct Case {
    const char* name;
    ExportEntry entry;
    ExportErrorCase error;
  };
  // A deleted meeting gives the same error as one that never existed. For project entries the
  // error names the project, also when only its library was asked for.
  const Case cases[] = {
      {"deleted meeting", ExportEntry::meeting(gone.id()), ExportErrorCase::meetingNotFound},
      {"unknown meeting", ExportEntry::meeting(QStringLiteral("NONE")), ExportErrorCase::meetingNotFound},
      {"unknown project", ExportEntry::projectMeetings(QStringLiteral("NONE")), ExportErrorCase::projectNotFound},
      {"unknown library", ExportEntry::projectSediment(QStringLiteral("NONE")), ExportErrorCase::projectNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)make(c.entry);
      // Reached only if make() did not throw. It records a failure and lets the loop go on to the
      // remaining cases.
      ADD_FAILURE() << "built a state";
    } catch (const ExportError& error) {
      EXPECT_EQ(error.errorCase(), c.error);
    }
  }
}

TEST_F(ExportSheetStateTest, ProjectEntriesStartWithTheirOwnSwitches) {
  // Has neither meetings nor a library switched on by itself, so each entry kind below shows what
  // its own defaults contribute.
  const ProjectRecord empty = database().createProject(QStringLiteral("空项目"), QString(), test::instant(2));
  const ExportSheetState meetings = make(ExportEntry::projectMeetings(project.id));
  EXPECT_EQ(meetings.scopes, QList<ExportScope>{ExportScope::project});
  EXPECT_FALSE(meetings.includeSediment);
  EXPECT_EQ(meetings.requests(), (QList<ExportRequest>{{project.id, {first.id(), second.id()}, false,
                                                        ExportContent::standard()}}));

  // The knowledge library goes alone, and also from a project without meetings.
  const ExportSheetState library = make(ExportEntry::projectSediment(empty.id));
  EXPECT_TRUE(library.includeSediment);
  EXPECT_EQ(library.content, ExportContent{});
  // An empty meeting list is a valid request as long as the library is included; without that, the
  // request is dropped, as the last check shows.
  EXPECT_EQ(library.requests(), (QList<ExportRequest>{{empty.id, {}, true, ExportContent{}}}));
  EXPECT_EQ(library.scopeTitle(ExportScope::project), QStringLiteral("整个项目「空项目」（0 场）"));

  // A project without meetings and without its library writes nothing.
  EXPECT_TRUE(make(ExportEntry::projectMeetings(empty.id)).requests().isEmpty());
}

// What reaches the requests as the sheet's switches change: only requests that write
// something, and the knowledge library only in project scope.
TEST_F(ExportSheetStateTest, RequestsDropWhatWouldWriteNothing) {
  struct Case {
    const char* name;
    ExportEntry entry;
    // Stands for the user's changes to the sheet and runs after make(), so it works on the
    // defaults of that entry.
    std::function<void(ExportSheetState&)> edit;
    QList<ExportRequest> expected;
  };
  const ExportContent none{};
  // The switches are given by position and are all bools, so reordering them in ExportContent
  // would still compile but change what this case tests.
  const ExportContent audioOnly{false, false, false, true};
  // In the selection case the library is switched on, yet the expected request says false: the
  // switch is ignored, not refused. The last case is the reverse: content is all off, but the
  // library keeps the request alive, and it still lists both meetings.
  const Case cases[] = {
      {"meeting scope, every switch off", ExportEntry::meeting(first.id()),
       [&](ExportSheetState& s) { s.content = none; }, {}},
      {"meeting scope ignores the library", ExportEntry::meeting(first.id()),
       [&](ExportSheetState& s) { s.content = none; s.includeSediment = true; }, {}},
      {"selection ignores the library", ExportEntry::meetings({first.id(), second.id()}),
       [&](ExportSheetState& s) { s.includeSediment = true; s.content = audioOnly; },
       {{project.id, {first.id(), second.id()}, false, audioOnly}}},
      {"selection, every switch off", ExportEntry::meetings({first.id(), elsewhere.id()}),
       [&](ExportSheetState& s) { s.content = none; }, {}},
      {"project scope, only the library", ExportEntry::meeting(first.id()),
       [&](ExportSheetState& s) { s.scope = ExportScope::project; s.content = none; s.includeSediment = true; },
       {{project.id, {first.id(), second.id()}, true, none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so no edit carries over to the next.
    ExportSheetState state = make(c.entry);
    c.edit(state);
    EXPECT_EQ(state.requests(), c.expected);
  }
}

TEST_F(ExportSheetStateTest, MeetingsCreatedAtOneInstantAreOrderedByIdentifier) {
  // A project of its own keeps the fixture's meetings out of the list, so the twins are all it can
  // contain.
  const ProjectRecord twinsProject = database().createProject(QStringLiteral("双"), QString(), test::instant(3));
  const QStringList twins = twinsIn(twinsProject.id, 7);
  EXPECT_EQ(make(ExportEntry::projectMeetings(twinsProject.id)).projectMeetingIDs, twins);
  // Passed in descending order, so a selection that merely kept the order of the input would fail.
  EXPECT_EQ(make(ExportEntry::meetings({twins[1], twins[0]})).selection.value(twinsProject.id), twins);
}

} // namespace
} // namespace tov
