/*
 * Pins down, as tables of cases with no window, how the outline panel's mode and its texts follow
 * from a meeting, its stored outline, the current activity and the number of language models. The
 * first test builds modes from those inputs and compares both the mode and its status line. The
 * second starts from finished modes and checks what the placeholder says and whether the header
 * stands over it. The third covers a separate function for the live outline, which takes plain
 * counts and a clock instead of a snapshot. The loops trace the case at hand, so a failure tells
 * which row broke.
 */
#include "ColloquayMac/Outline/OutlinePanelMode.h"
#include "ColloquayMac/Outline/OutlineStatusText.h"
#include "TovEngine/OutlineActivity.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"
#include "tests/ColloquayMac/Views/SnapshotSamples.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using OutlineKind = OutlinePanelMode::Kind;

// With the defaults the meeting has no interruption and no chunks, so a case that gives only a
// status and a count tests those two alone.
MeetingSnapshot outlineMeeting(MeetingStatus status, int segments, bool interrupted = false,
                        QList<ChunkStatus> chunks = {}) {
  return test::sampleSnapshot(status, segments, interrupted, chunks);
}

// A stored outline that took in the first `covered` segments (and the marker, if asked).
StoredOutline outline(int covered, bool withNodes, OutlineStatus status = OutlineStatus::idle,
                      QString lastError = {}, bool markerDone = false) {
  StoredOutline stored;
  stored.status = status;
  stored.lastError = std::move(lastError);
  // These ids are written by hand and have to agree with the ones the sample snapshot gives its
  // segments. `covered` = 4 inserts s0 to s3.
  for (int i = 0; i < covered; ++i)
    stored.state.processedSegmentIDs.insert(QStringLiteral("s%1").arg(i));
  // The marker shares one set with the segments and counts as work of its own: ten of ten segments
  // without it is still partial, and adding it makes the outline complete.
  if (markerDone)
    stored.state.processedSegmentIDs.insert(QStringLiteral("interruption-i0"));
  if (withNodes)
    stored.state.nodes.append(OutlineNode{QStringLiteral("on-1"), QStringLiteral("话题"), 0, {}});
  return stored;
}

// The inputs often satisfy more than one rule, so a row also fixes which rule wins. Reordering the
// checks in make() can break rows that look unrelated to the change.
TEST(OutlinePanelMode, FollowsTheFirstRowThatHolds) {
  const auto over = MeetingStatus::completed;
  const auto live = MeetingStatus::recording;
  struct Case {
    const char* name;
    MeetingSnapshot snapshot;
    std::optional<StoredOutline> stored;
    // What is running now, as opposed to the status saved in `stored`. A stored status of draining
    // with no activity gives the waiting text, not the text of a running batch.
    std::optional<OutlineActivity> activity;
    // Zero matters only once there is a finished transcript to organise: the live meeting with 0
    // still waits for transcription, while the finished one with 0 asks for a service.
    qsizetype languageModels;
    OutlinePanelMode expected;
    // Checked apart from `expected`, because modes made with of() or partial() carry no finished
    // sentence: statusText() has to word it, for instance adding the error in brackets after 8/10.
    QString header;
  };
  // Some neighbours differ in one input to show what decides. No segments and no chunks means no
  // content, but one pending chunk turns that into waiting; five segments with a chunk still
  // transcribing wait too. A stored draining outline at 6 of 10 waits for its turn, while at 10 of
  // 10 it counts as complete although its status was never updated.
  const QList<Case> cases = {
      {"draining batch 3", outlineMeeting(over, 10), outline(4, false), OutlineActivity::draining(3), 1,
       OutlinePanelMode::working("正在整理第 3 批"), "正在整理第 3 批"},
      {"organizing", outlineMeeting(live, 4), std::nullopt, OutlineActivity::organizing(), 1,
       OutlinePanelMode::working("正在整理…"), "正在整理…"},
      {"recording, transcript, no outline, no service", outlineMeeting(live, 4), std::nullopt,
       std::nullopt, 0, OutlinePanelMode::of(OutlineKind::waitingTranscription), "转写完成后可生成大纲"},
      {"over, nothing transcribed", outlineMeeting(over, 0), std::nullopt, std::nullopt, 1,
       OutlinePanelMode::of(OutlineKind::noContent), "这场会议没有可整理的转写内容"},
      {"over, nothing transcribed yet, a chunk pending", outlineMeeting(over, 0, false, {ChunkStatus::pending}),
       std::nullopt, std::nullopt, 1, OutlinePanelMode::of(OutlineKind::waitingTranscription),
       "转写完成后可生成大纲"},
      {"over, transcript, no service", outlineMeeting(over, 5), std::nullopt, std::nullopt, 0,
       OutlinePanelMode::of(OutlineKind::noLLMConfig), "尚未配置大模型服务"},
      {"over, transcript, a service", outlineMeeting(over, 5), std::nullopt, std::nullopt, 2,
       OutlinePanelMode::of(OutlineKind::notGenerated), "还没有大纲"},
      {"over, transcript, a chunk transcribing",
       outlineMeeting(over, 5, false, {ChunkStatus::done, ChunkStatus::transcribing}), std::nullopt,
       std::nullopt, 1, OutlinePanelMode::of(OutlineKind::waitingTranscription), "转写完成后可生成大纲"},
      {"8 of 10 with an error", outlineMeeting(over, 10), outline(8, true, OutlineStatus::partial, "网络超时"),
       std::nullopt, 1, OutlinePanelMode::partial(8, 10, QStringLiteral("网络超时")),
       "已覆盖 8/10 段转写（网络超时）"},
      {"8 of 10 without an error", outlineMeeting(over, 10), outline(8, true, OutlineStatus::partial),
       std::nullopt, 1, OutlinePanelMode::partial(8, 10, std::nullopt), "已覆盖 8/10 段转写"},
      {"every segment, the marker left", outlineMeeting(over, 10, true), outline(10, true), std::nullopt,
       1, OutlinePanelMode::partial(10, 10, std::nullopt), "已覆盖 10/10 段转写"},
      {"everything", outlineMeeting(over, 10, true), outline(10, true, OutlineStatus::complete, {}, true),
       std::nullopt, 1, OutlinePanelMode::of(OutlineKind::complete), "已覆盖全部转写"},
      {"stored draining with work left", outlineMeeting(over, 10), outline(6, true, OutlineStatus::draining),
       std::nullopt, 1, OutlinePanelMode::working("等待整理…"), "等待整理…"},
      {"stored draining with nothing left", outlineMeeting(over, 10),
       outline(10, true, OutlineStatus::draining), std::nullopt, 1,
       OutlinePanelMode::of(OutlineKind::complete), "已覆盖全部转写"},
      {"retrying is no activity here", outlineMeeting(over, 10), outline(10, true),
       OutlineActivity::retrying(QDateTime::currentDateTimeUtc().addSecs(300)), 1,
       OutlinePanelMode::of(OutlineKind::complete), "已覆盖全部转写"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutlinePanelMode mode =
        OutlinePanelMode::make(c.snapshot, c.stored, c.activity, c.languageModels);
    EXPECT_EQ(mode, c.expected);
    EXPECT_EQ(mode.statusText(), c.header);
  }
}

// The placeholder's title, and whether the header's line stands over it: only where it says
// more than the title does.
TEST(OutlinePanelMode, PlaceholderTitles) {
  struct Case {
    OutlinePanelMode mode;
    QString title;
    // True for batch 3, since the title does not mention the batch, and false for the plain
    // organising text, which the title already says. The three working modes share one title, so
    // the answer depends on their text and not just on the kind.
    bool header;
  };
  const QList<Case> cases = {
      {OutlinePanelMode::working("正在整理第 3 批"), "正在整理大纲…", true},
      {OutlinePanelMode::working("正在整理…"), "正在整理大纲…", false},
      {OutlinePanelMode::working("等待整理…"), "正在整理大纲…", true},
      {OutlinePanelMode::of(OutlineKind::waitingTranscription), "转写完成后可生成大纲", false},
      {OutlinePanelMode::of(OutlineKind::noContent), "没有可整理的转写内容", false},
      {OutlinePanelMode::of(OutlineKind::noLLMConfig), "配置大模型服务后可生成大纲", false},
      {OutlinePanelMode::partial(1, 2, std::nullopt), "点「生成大纲」按全部转写整理话题", true},
      {OutlinePanelMode::of(OutlineKind::notGenerated), "点「生成大纲」按全部转写整理话题", false},
      {OutlinePanelMode::of(OutlineKind::complete), "点「生成大纲」按全部转写整理话题", true},
  };
  for (const Case& c : cases) {
    // These cases have no name, so the status line identifies them, converted to a std::string
    // that the test framework can print.
    SCOPED_TRACE(c.mode.statusText().toStdString());
    EXPECT_EQ(c.mode.emptyTitle(), c.title);
    EXPECT_EQ(c.mode.headerAddsToPlaceholder(), c.header);
  }
}

TEST(OutlineStatusText, SaysWhatTheLiveOutlineDoes) {
  // A fixed clock is passed in, so the minutes in the retry texts do not depend on when the test
  // runs.
  const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-16T10:00:00Z"), Qt::ISODate);
  struct Case {
    const char* name;
    // Coverage arrives as ready counts and is not worked out from `stored`, which is why a row can
    // show 3/5 while giving an outline built separately.
    std::int64_t covered, total;
    std::optional<OutlineActivity> activity;
    std::optional<StoredOutline> stored;
    // Empty means that no line is shown at all, as when there is no transcript, activity or
    // outline.
    std::optional<QString> expected;
  };
  // Minutes round up and do not drop below one: 61 s gives 2, 30 s gives 1, and a time 90 s in the
  // past still gives 1. An activity wins over coverage. The stopped text needs both the partial
  // status and an error; with the status alone the line falls back to coverage.
  const QList<Case> cases = {
      {"retry in 61 s", 3, 5, OutlineActivity::retrying(now.addSecs(61)), std::nullopt,
       "暂时没更新成功，约 2 分钟后再试"},
      {"retry in 30 s", 3, 5, OutlineActivity::retrying(now.addSecs(30)), std::nullopt,
       "暂时没更新成功，约 1 分钟后再试"},
      {"retry time passed", 3, 5, OutlineActivity::retrying(now.addSecs(-90)), std::nullopt,
       "暂时没更新成功，约 1 分钟后再试"},
      {"draining hides the batch", 3, 5, OutlineActivity::draining(4), std::nullopt, "正在整理…"},
      {"organizing", 3, 5, OutlineActivity::organizing(), std::nullopt, "正在整理…"},
      {"stopped, even without transcript", 0, 0, std::nullopt,
       outline(0, false, OutlineStatus::partial, "模型没有回应"), "大纲已停止：模型没有回应"},
      {"partial without an error shows coverage", 3, 5, std::nullopt,
       outline(3, true, OutlineStatus::partial), "已覆盖 3/5 段转写"},
      {"nothing yet", 0, 0, std::nullopt, std::nullopt, std::nullopt},
      {"coverage", 3, 5, std::nullopt, outline(3, true, OutlineStatus::running),
       "已覆盖 3/5 段转写"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outlineStatusText(c.covered, c.total, c.activity, c.stored, now), c.expected);
  }
}

} // namespace
} // namespace tov
