/*
 * Checks how the notes panel picks what to show, without building a panel or a database. Small
 * helpers make records with fixed values, and two tables run them through NotesPanelMode: one
 * compares the whole mode that make returns, the other the version that displayedVersion picks. A
 * last test checks the text of a version's label, for which it changes the default locale and puts
 * it back.
 */
#include "ColloquayMac/Notes/NotesPanel.h"
#include "ColloquayMac/Notes/NotesPanelMode.h"
#include "TovCore/Notes/BriefingJobState.h"
#include "TovStore/Values/MeetingNotes.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "tests/ColloquayMac/Views/SnapshotSamples.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace tov {
namespace {

using ModeKind = NotesPanelMode::Kind;

// Every helper time falls in the same UTC hour, so whether a job is later than a version depends
// on the minute alone. It must stay within 0 to 59, or the QTime is invalid.
QDateTime at(int minute) {
  return QDateTime(QDate(2026, 3, 2), QTime(9, minute), Qt::UTC);
}

MeetingSnapshot meeting(MeetingStatus status, int segments, QList<ChunkStatus> chunks = {}) {
  return test::sampleSnapshot(status, segments, false, chunks);
}

// The body follows from the ID, so "v1" at minute 10 has the body "# v1" and the time 09:10 UTC.
NoteVersionRecord version(const char* id, int minute, bool current) {
  NoteVersionRecord record{};
  record.id = QString::fromUtf8(id);
  record.createdAt = at(minute);
  record.meetingID = QStringLiteral("M1");
  record.source = NoteSource::automatic;
  record.form = NoteForm::synthesis;
  record.detailLevel = DetailLevel::balanced;
  record.modelName = QStringLiteral("test-model");
  record.body = QStringLiteral("# ") + record.id;
  record.isCurrent = current;
  return record;
}

// With the default empty stopReason a row expects the panel's stock wording; with a text, that
// text itself.
StoredBriefingJob job(BriefingJobStatus status, int minute, const char* stopReason = "") {
  StoredBriefingJob stored{};
  stored.meetingID = QStringLiteral("M1");
  stored.createdAt = at(minute);
  stored.state.status = status;
  stored.state.stopReason = QString::fromUtf8(stopReason);
  return stored;
}

// Only the meeting ID varies, so a row can show that progress counts for its own meeting alone.
// One completed part of five goes with a step text about the second.
BriefingProgress progressOf(const char* meetingID) {
  return BriefingProgress{.meetingID = QString::fromUtf8(meetingID),
                          .jobID = QStringLiteral("J"),
                          .stepText = QStringLiteral("正在整理第 2/5 部分"),
                          .completedParts = 1,
                          .totalParts = 5,
                          .receivedChars = 120};
}

// Most rows satisfy more than one condition, so they fix the precedence as well as the modes: a
// queued job, for example, wins over a picked version.
TEST(NotesPanelModeTest, TheFirstRuleThatHoldsDecides) {
  const MeetingSnapshot done = meeting(MeetingStatus::completed, 2, {ChunkStatus::done});
  const NoteVersionRecord v1 = version("v1", 10, true);
  const NoteVersionRecord v2 = version("v2", 20, false);
  // notes(std::nullopt, {}) is an engaged optional holding no job and no versions, unlike a plain
  // std::nullopt, which stands for notes that have not arrived yet.
  const auto notes = [](std::optional<StoredBriefingJob> latest, QList<NoteVersionRecord> versions) {
    return std::optional<MeetingNotes>(MeetingNotes{std::move(latest), std::move(versions)});
  };
  struct Case {
    const char* name;
    MeetingSnapshot snapshot;
    std::optional<MeetingNotes> notes;
    std::optional<BriefingProgress> progress;
    // One in each row but the last, where zero leads to noLLMConfig although the meeting has a
    // transcript.
    qsizetype services;
    std::optional<QString> selected;
    NotesPanelMode expected;
  };
  // A stopped job adds its notice only when it is later than the version shown: failed at minute
  // 30 against v1 at 10 gives the notice, failed at 15 against v2 at 20 gives none. Without a
  // version, the partial job gives stopped, while a completed one falls through to notGenerated.
  // For the transcript, one pending chunk beside a done one is enough to wait, but a failed chunk
  // is not.
  const QList<Case> cases{
      {"running, another meeting's progress", done, notes(job(BriefingJobStatus::running, 30), {v1}),
       progressOf("M2"), 1, std::nullopt, NotesPanelMode::generating(std::nullopt)},
      {"running, its own progress", done, notes(job(BriefingJobStatus::running, 30), {}),
       progressOf("M1"), 1, std::nullopt, NotesPanelMode::generating(progressOf("M1"))},
      {"queued with a version picked", done, notes(job(BriefingJobStatus::pending, 30), {v2, v1}),
       std::nullopt, 1, QStringLiteral("v1"), NotesPanelMode::generating(std::nullopt)},
      {"failed after the version, no reason", done,
       notes(job(BriefingJobStatus::failed, 30), {v2, v1}), std::nullopt, 1, std::nullopt,
       NotesPanelMode::ready(v1, QStringLiteral("最近一次生成未完成"))},
      {"cancelled after the version", done,
       notes(job(BriefingJobStatus::cancelled, 30, "网络超时"), {v1}), std::nullopt, 1,
       std::nullopt, NotesPanelMode::ready(v1, QStringLiteral("网络超时"))},
      {"failed before the shown version", done, notes(job(BriefingJobStatus::failed, 15), {v2, v1}),
       std::nullopt, 1, QStringLiteral("v2"), NotesPanelMode::ready(v2, std::nullopt)},
      {"partial without any version", done, notes(job(BriefingJobStatus::partial, 30), {}),
       std::nullopt, 1, std::nullopt, NotesPanelMode::stopped(QStringLiteral("纪要生成未完成"))},
      {"completed job without version", done, notes(job(BriefingJobStatus::completed, 30), {}),
       std::nullopt, 1, std::nullopt, NotesPanelMode::of(ModeKind::notGenerated)},
      {"before the first value", done, std::nullopt, std::nullopt, 1, std::nullopt,
       NotesPanelMode::of(ModeKind::notGenerated)},
      {"finished chunks, some failed",
       meeting(MeetingStatus::interrupted, 1, {ChunkStatus::done, ChunkStatus::failed}),
       std::nullopt, std::nullopt, 1, std::nullopt, NotesPanelMode::of(ModeKind::notGenerated)},
      {"interrupted with a pending chunk",
       meeting(MeetingStatus::interrupted, 1, {ChunkStatus::done, ChunkStatus::pending}),
       std::nullopt, std::nullopt, 1, std::nullopt, NotesPanelMode::of(ModeKind::waitingTranscription)},
      {"transcribing chunk", meeting(MeetingStatus::completed, 1, {ChunkStatus::transcribing}),
       std::nullopt, std::nullopt, 1, std::nullopt, NotesPanelMode::of(ModeKind::waitingTranscription)},
      {"recording without chunks or segments", meeting(MeetingStatus::recording, 0), std::nullopt,
       std::nullopt, 1, std::nullopt, NotesPanelMode::of(ModeKind::waitingTranscription)},
      {"finishing", meeting(MeetingStatus::finishing, 1), std::nullopt, std::nullopt, 1,
       std::nullopt, NotesPanelMode::of(ModeKind::waitingTranscription)},
      {"no transcript", meeting(MeetingStatus::completed, 0, {ChunkStatus::failed}), std::nullopt,
       std::nullopt, 1, std::nullopt, NotesPanelMode::of(ModeKind::noContent)},
      {"no service", done, notes(std::nullopt, {}), std::nullopt, 0, std::nullopt,
       NotesPanelMode::of(ModeKind::noLLMConfig)},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, since the check below reports only that the comparison was
    // false.
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(NotesPanelMode::make(c.snapshot, c.notes, c.progress, c.services, c.selected) ==
                c.expected);
  }
}

TEST(NotesPanelModeTest, ThePickedVersionFallsBackToTheCurrentThenTheNewest) {
  // IDs, times and list order agree, newest first; keep them so when adding rows.
  const NoteVersionRecord newest = version("v3", 30, false);
  const NoteVersionRecord current = version("v2", 20, true);
  const NoteVersionRecord oldest = version("v1", 10, false);
  struct Case {
    const char* name;
    QList<NoteVersionRecord> versions;
    std::optional<QString> selected;
    std::optional<QString> shown;
  };
  // With v1 picked but deleted, the current v2 is shown although v3 could be newer; with "gone"
  // picked and none current, the first and newest, v3, is shown. Only an empty list gives no
  // version.
  const QList<Case> cases{
      {"picked", {newest, current, oldest}, QStringLiteral("v1"), QStringLiteral("v1")},
      {"picked one deleted", {newest, current}, QStringLiteral("v1"), QStringLiteral("v2")},
      {"nothing picked", {newest, current, oldest}, std::nullopt, QStringLiteral("v2")},
      {"none current", {newest, oldest}, QStringLiteral("gone"), QStringLiteral("v3")},
      {"no versions", {}, QStringLiteral("v1"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NoteVersionRecord> shown = NotesPanelMode::displayedVersion(c.versions, c.selected);
    // The explicit optional gives both branches a common type, so "no version" can be compared
    // like an ID.
    EXPECT_EQ(shown ? std::optional<QString>(shown->id) : std::nullopt, c.shown);
  }
}

TEST(NotesPanelModeTest, AVersionLabelJoinsFormAndDetailByTheBareDot) {
  // A default-constructed QLocale takes the default in force, so this keeps it for restoring at
  // the end. The default is process-wide and would otherwise reach later tests.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  NoteVersionRecord edited = version("v1", 5, true);
  edited.form = NoteForm::detailed;
  edited.detailLevel = DetailLevel::concise;
  edited.source = NoteSource::manualEdit;
  // Replaces the UTC time set by version(), so that the label reads 09:05 in whatever time zone
  // the test runs.
  edited.createdAt = QDateTime(QDate(2026, 3, 2), QTime(9, 5));  // local time
  // Keep this check non-fatal: an ASSERT would return before the locale is restored.
  EXPECT_EQ(NotesPanel::versionLabel(edited),
            QStringLiteral("详细纪要·简洁 · test-model · 2026/3/2 09:05 · 手动编辑"));
  QLocale::setDefault(before);
}

} // namespace
} // namespace tov
