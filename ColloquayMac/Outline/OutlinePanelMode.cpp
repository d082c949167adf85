/*
 * Reduces a meeting's snapshot, its stored outline, the runner's activity and the number of
 * language-model services to one display mode, then words that mode for the header and for the
 * empty placeholder. make() first works out its counts, then runs through ordered checks in which
 * the first match wins, so a later check may rely on the earlier ones having failed. The text
 * functions are lookups by kind. headerAddsToPlaceholder() has to stay in step with statusText()
 * and emptyTitle(), because it decides whether the two would repeat each other.
 */
#include "ColloquayMac/Outline/OutlinePanelMode.h"

#include "TovCore/Outline/OutlineSelector.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/OutlineActivity.h"
#include "TovEngine/OutlineSourceLoader.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"

#include <QCoreApplication>

#include <algorithm>

namespace tov {

namespace {

// The context has to equal the one in QT_TRANSLATE_NOOP below, or a marked text is not found and
// stays untranslated.
QString outlineText(const char* text) {
  return QCoreApplication::translate("OutlinePanelMode", text);
}

// What the header says while the runner organizes without a batch to name: the placeholder's
// "正在整理大纲…" says as much.
const char* const organizingText = QT_TRANSLATE_NOOP("OutlinePanelMode", "正在整理…");

} // namespace

OutlinePanelMode OutlinePanelMode::make(const MeetingSnapshot& snapshot,
                                        const std::optional<StoredOutline>& outline,
                                        const std::optional<OutlineActivity>& activity,
                                        qsizetype languageModelCount) {
  const QSet<QString> processed = outline ? outline->state.processedSegmentIDs : QSet<QString>();
  const OutlineCoverage coverage =
      OutlineSelector::coverage(OutlineSourceLoader::segments(snapshot), processed);
  const std::int64_t remaining = coverage.total - coverage.covered;
  // Chunks in these two states may still bring new segments, so they keep an outline from counting
  // as complete.
  const auto pendingChunks = std::count_if(
      snapshot.chunks.begin(), snapshot.chunks.end(), [](const AudioChunkRecord& chunk) {
        return chunk.status == ChunkStatus::pending || chunk.status == ChunkStatus::transcribing;
      });
  const bool hasNodes = outline && !outline->state.nodes.isEmpty();
  const bool over = snapshot.meeting.status == MeetingStatus::completed ||
                    snapshot.meeting.status == MeetingStatus::interrupted;
  // Covered segments without topics do not count as untouched: with 12 of 12 segments covered and
  // no topics, a finished meeting without pending work ends as complete, not as notGenerated.
  const bool untouched = !hasNodes && coverage.covered == 0;

  // Work under way outranks what is stored. A retry wait falls through, so the tab shows how far
  // the outline got and the stored error.
  if (activity) {
    switch (activity->kind()) {
    case OutlineActivity::Kind::draining:
      return working(outlineText("正在整理第 %1 批").arg(activity->batchNumber()));
    case OutlineActivity::Kind::organizing:
      return working(outlineText(organizingText));
    case OutlineActivity::Kind::retrying:
      break;  // the rows below decide
    }
  }
  if (outline && outline->status == OutlineStatus::draining &&
      (remaining > 0 || coverage.pendingInterruptions > 0))
    return working(outlineText("等待整理…"));
  if (!over && (coverage.total == 0 || untouched))
    return of(Kind::waitingTranscription);
  if (over && coverage.total == 0)
    return of(pendingChunks == 0 ? Kind::noContent : Kind::waitingTranscription);
  // Pending chunks come first, as generating is not offered until transcription is done; only then
  // does the number of services choose between the two kinds.
  if (over && untouched) {
    if (pendingChunks > 0)
      return of(Kind::waitingTranscription);
    return of(languageModelCount == 0 ? Kind::noLLMConfig : Kind::notGenerated);
  }
  // From here on the outline has topics or covered segments. With 40 of 40 segments covered and
  // one chunk still pending the mode is partial and reads 40/40, since that chunk may add
  // segments.
  if (remaining > 0 || coverage.pendingInterruptions > 0 || pendingChunks > 0) {
    std::optional<QString> reason;
    if (outline && !outline->lastError.isEmpty())
      reason = CoreMessageText::display(outline->lastError);
    return partial(coverage.covered, coverage.total, std::move(reason));
  }
  return of(Kind::complete);
}

QString OutlinePanelMode::statusText() const {
  switch (m_kind) {
  case Kind::working:
    return m_text;
  case Kind::partial:
    // The reason goes in last: arg() fills the lowest marker left, so a "%1" inside the reason
    // text cannot be taken for one of the numbers.
    return m_reason ? outlineText("已覆盖 %1/%2 段转写（%3）").arg(m_covered).arg(m_total).arg(*m_reason)
                    : outlineText("已覆盖 %1/%2 段转写").arg(m_covered).arg(m_total);
  case Kind::waitingTranscription:
    return outlineText("转写完成后可生成大纲");
  case Kind::noContent:
    return outlineText("这场会议没有可整理的转写内容");
  case Kind::noLLMConfig:
    return outlineText("尚未配置大模型服务");
  case Kind::notGenerated:
    return outlineText("还没有大纲");
  case Kind::complete:
    return outlineText("已覆盖全部转写");
  }
  return {};
}

bool OutlinePanelMode::headerAddsToPlaceholder() const {
  switch (m_kind) {
  case Kind::working:
    // Both sides come from the same translated text, so they differ exactly when working() was
    // given another one, such as a batch number or the wait.
    return m_text != outlineText(organizingText);
  case Kind::partial:
  case Kind::complete:
    return true;
  case Kind::waitingTranscription:
  case Kind::noContent:
  case Kind::noLLMConfig:
  case Kind::notGenerated:
    return false;
  }
  return false;
}

QString OutlinePanelMode::emptyTitle() const {
  switch (m_kind) {
  case Kind::working:
    return outlineText("正在整理大纲…");
  case Kind::waitingTranscription:
    return outlineText("转写完成后可生成大纲");
  case Kind::noContent:
    return outlineText("没有可整理的转写内容");
  case Kind::noLLMConfig:
    return outlineText("配置大模型服务后可生成大纲");
  case Kind::partial:
  case Kind::notGenerated:
  case Kind::complete:
    return outlineText("点「生成大纲」按全部转写整理话题");
  }
  return {};
}

} // namespace tov
