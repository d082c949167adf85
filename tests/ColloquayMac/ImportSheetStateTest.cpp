// The import sheet's value: its title and start condition from the importable files, the
// progress of a run, the end of a run that leaves out the files the list already shows as
// skipped, and the text at the end of each file's row.

#include "ColloquayMac/Model/ImportSheetState.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using Phase = ImportSheetState::Phase;

// Builds a candidate in memory with a probe and no problem set, the state the tests treat as
// importable. No file is created, so the name can be anything a case needs.
ImportCandidate importable(const QString& name, double seconds = 90,
                           ImportFileKind kind = ImportFileKind::audio) {
  ImportCandidate candidate;
  // The id comes from the name alone, so two candidates in one list need different names to have
  // different ids.
  candidate.id = QUrl::fromLocalFile(QStringLiteral("/files/") + name);
  candidate.fileName = name;
  candidate.kind = kind;
  // Probe fields not named here, such as `endIsDamaged`, keep their defaults; a test that needs
  // another value sets it on the returned candidate.
  candidate.probe = AudioFileProbe{.durationSeconds = seconds, .sampleRate = 16000, .channelCount = 1};
  return candidate;
}

// Starts from `importable`, then takes the probe away and sets the problem. The kind stays audio
// whatever the name's extension says, so "f.mp4" is not a video here.
ImportCandidate skipped(const QString& name, ImportProblem problem) {
  ImportCandidate candidate = importable(name);
  candidate.probe.reset();
  candidate.problem = problem;
  return candidate;
}

// Fills in a project and a service, so that a test changes only what it is about. The phase is
// left at its default, and each test sets it after this call.
ImportSheetState sheetOf(QList<ImportCandidate> candidates) {
  ImportSheetState state;
  state.candidates = std::move(candidates);
  state.projectID = QStringLiteral("project-uncategorized");
  state.providerConfigID = QStringLiteral("ASR");
  return state;
}

// The title shows a number only from two importable files on: one skipped and one importable give
// the plain title, two importable give "2". Starting takes at least one importable file, a chosen
// service and the confirming phase; the three cases that cannot start each lack just one of these.
TEST(ImportSheetState, TitleAndStartCountOnlyImportableFiles) {
  struct Case {
    const char* name;
    QList<ImportCandidate> candidates;
    std::optional<QString> service;
    Phase phase;
    QString title;
    bool canStart;
  };
  const Case cases[] = {
      {"every file skipped",
       {skipped("a.txt", ImportProblem::unsupported), skipped("b.wav", ImportProblem::tooShort)},
       QStringLiteral("ASR"), Phase::confirming(), QStringLiteral("导入录音"), false},
      {"one importable among several",
       {skipped("a.txt", ImportProblem::unsupported), importable("b.wav")}, QStringLiteral("ASR"),
       Phase::confirming(), QStringLiteral("导入录音"), true},
      {"two importable", {importable("a.wav"), importable("b.m4a")}, QStringLiteral("ASR"),
       Phase::confirming(), QStringLiteral("导入 2 个录音"), true},
      {"no service chosen", {importable("a.wav")}, std::nullopt, Phase::confirming(),
       QStringLiteral("导入录音"), false},
      {"already importing", {importable("a.wav")}, QStringLiteral("ASR"), Phase::importing(0, 1),
       QStringLiteral("导入录音"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportSheetState state = sheetOf(c.candidates);
    // Replaces the service that `sheetOf` filled in; without this the case with `std::nullopt`
    // would still have "ASR" and could start.
    state.providerConfigID = c.service;
    state.phase = c.phase;
    EXPECT_EQ(state.title(), c.title);
    EXPECT_EQ(state.canStart(), c.canStart);
  }
}

// The run's failures begin with the skipped files, which the list already shows: those are
// dropped; any other failure keeps the sheet open in `finished` with it.
// Progress moves only a running import: a value that comes late, after the run has ended
// with failures to list, leaves the sheet as it is.
TEST(ImportSheetState, ProgressMovesOnlyARunningImport) {
  // Gives the finished case a failure to hold, so the phase expected after the late `advance` is
  // one that still lists it.
  const ImportFailure broken{QStringLiteral("b.wav"), ImportProblem::failed};
  struct Case {
    const char* name;
    Phase phase;
    bool moves;
  };
  const Case cases[] = {
      {"importing", Phase::importing(1, 2), true},
      {"finished", Phase::finished({broken}), false},
      {"confirming", Phase::confirming(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportSheetState state = sheetOf({importable("a.wav"), importable("b.wav")});
    state.phase = c.phase;
    // The same call is made in each phase. From `importing(1, 2)` it returns true and leaves
    // `importing(2, 2)`; elsewhere it returns false and the phase must equal the one set above.
    EXPECT_EQ(state.advance(2, 2), c.moves);
    EXPECT_EQ(state.phase, c.moves ? Phase::importing(2, 2) : c.phase);
  }
}

// `finish` gets the failures of the whole run, skipped files included, and returns whether the
// sheet can close. With a.txt skipped and the failures a.txt and c.wav, the first is dropped,
// c.wav stays listed and the result is false. With two skipped files but a single failure,
// dropping must stop at the end of the list; nothing is left, so the sheet closes.
TEST(ImportSheetState, FinishLeavesOutTheFilesAlreadyShownAsSkipped) {
  const ImportFailure skippedText{QStringLiteral("a.txt"), ImportProblem::unsupported};
  const ImportFailure skippedShort{QStringLiteral("b.wav"), ImportProblem::tooShort};
  const ImportFailure diskFull{QStringLiteral("c.wav"), ImportProblem::writeFailed};
  const ImportFailure broken{QStringLiteral("d.wav"), ImportProblem::failed};
  struct Case {
    const char* name;
    QList<ImportCandidate> candidates;
    QList<ImportFailure> failures;
    bool closes;
    // Read only when `closes` is false, as the failures the finished phase must hold, in their
    // original order.
    QList<ImportFailure> listed;
  };
  const Case cases[] = {
      {"no failures", {importable("c.wav")}, {}, true, {}},
      {"a skipped file and an import failure",
       {skipped("a.txt", ImportProblem::unsupported), importable("c.wav"), importable("e.wav")},
       {skippedText, diskFull}, false, {diskFull}},
      {"only the skipped files",
       {skipped("a.txt", ImportProblem::unsupported), skipped("b.wav", ImportProblem::tooShort),
        importable("c.wav")},
       {skippedText, skippedShort}, true, {}},
      {"every file importable, two failures", {importable("c.wav"), importable("d.wav")},
       {diskFull, broken}, false, {diskFull, broken}},
      {"fewer failures than skipped files",
       {skipped("a.txt", ImportProblem::unsupported), skipped("b.wav", ImportProblem::tooShort),
        importable("c.wav")},
       {skippedText}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportSheetState state = sheetOf(c.candidates);
    state.phase = Phase::importing(1, 1);
    EXPECT_EQ(state.finish(c.failures), c.closes);
    // When nothing is left to list, the phase stays as it was before the call, not `finished` with
    // an empty list; the return value alone tells the caller to close.
    EXPECT_EQ(state.phase, c.closes ? Phase::importing(1, 1) : Phase::finished(c.listed));
  }
}

TEST(ImportSheetState, RowsEndWithTheDurationOrWhyTheFileIsSkipped) {
  // Has neither a probe nor a problem, so there is no duration and no reason to show, and the
  // row's text is empty.
  ImportCandidate unprobed = importable("x.wav");
  unprobed.probe.reset();
  ImportCandidate damaged = importable("cut.aac", 10.2);
  // The probe stays, so the row still shows the duration, 10.2 s as 00:10, followed by the note on
  // the damaged end.
  damaged.probe->endIsDamaged = true;
  struct Case {
    const char* name;
    ImportCandidate candidate;
    QString expected;
  };
  // Seconds are rounded before they are split: 59.4 gives 00:59, while 59.5 gives 01:00, not
  // 00:60. Hours appear only when needed and without a leading zero: 3725 = 3600 + 2 × 60 + 5
  // gives 1:02:05. Problems that keep a file out of the run end in "将跳过"; `writeFailed` and
  // `failed` do not, since they say how an attempted import went wrong.
  const Case cases[] = {
      {"audio of an hour and more", importable("a.wav", 3725), QStringLiteral("1:02:05")},
      {"just under a minute", importable("b.wav", 59.4), QStringLiteral("00:59")},
      {"a video's sound", importable("c.mp4", 59.5, ImportFileKind::video),
       QStringLiteral("01:00（取声音）")},
      {"not probed", unprobed, QString()},
      {"an end that is damaged", damaged, QStringLiteral("00:10（结尾已损坏，将导入完好的部分）")},
      {"unsupported", skipped("d.txt", ImportProblem::unsupported), QStringLiteral("不支持的文件类型，将跳过")},
      {"unreadable", skipped("e.wav", ImportProblem::unreadable), QStringLiteral("无法读取音频，将跳过")},
      {"no read permission", skipped("e2.wav", ImportProblem::noReadPermission),
       QStringLiteral("没有读取权限，将跳过")},
      {"not a file", skipped("e3.aac", ImportProblem::notAFile), QStringLiteral("不是普通文件，将跳过")},
      {"no sound", skipped("f.mp4", ImportProblem::noAudio), QStringLiteral("文件里没有声音，将跳过")},
      {"too short", skipped("g.wav", ImportProblem::tooShort), QStringLiteral("录音太短，将跳过")},
      {"write failed", skipped("h.wav", ImportProblem::writeFailed), QStringLiteral("磁盘空间不足或无法写入")},
      {"failed", skipped("i.wav", ImportProblem::failed), QStringLiteral("导入时出错，可以重试")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detailText(c.candidate), c.expected);
  }
}

} // namespace
} // namespace tov
