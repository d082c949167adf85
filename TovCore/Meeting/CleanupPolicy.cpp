/*
 * Decides whether a meeting's audio may be deleted and whether its retention period has run out.
 * The expiry check builds on the blocker check, so blocked audio never counts as expired.
 */
#include "TovCore/Meeting/CleanupPolicy.h"

namespace tov {

QString message(CleanupBlocker blocker) {
  switch (blocker) {
  case CleanupBlocker::recording:
    return QStringLiteral("正在录音");
  case CleanupBlocker::transcriptionIncomplete:
    return QStringLiteral("转写尚未完成");
  case CleanupBlocker::noNotes:
    return QStringLiteral("尚未生成纪要");
  case CleanupBlocker::nothingToDelete:
    return QStringLiteral("录音已清理");
  }
  return {};
}

std::optional<CleanupBlocker> CleanupPolicy::blocker(const MeetingAudioFacts& facts) {
  if (facts.isRecording)
    return CleanupBlocker::recording;
  if (!facts.allChunksDone)
    return CleanupBlocker::transcriptionIncomplete;
  if (!facts.hasCurrentNote)
    return CleanupBlocker::noNotes;
  if (!facts.hasLiveRecording)
    return CleanupBlocker::nothingToDelete;
  return std::nullopt;
}

bool CleanupPolicy::isExpired(const MeetingAudioFacts& facts, RetentionPolicy policy,
                              const QDateTime& now) {
  // A policy without a period in days never expires.
  const std::optional<std::int64_t> periodDays = days(policy);
  if (!periodDays || blocker(facts))
    return false;
  const QDateTime& reference = facts.endedAt ? *facts.endedAt : facts.startedAt;
  // The fraction of a second is kept: for 30 days the limit is 2592000 s, so 2592000.001 s is
  // expired and exactly 2592000 s is not.
  const double elapsedSeconds = static_cast<double>(reference.msecsTo(now)) / 1000.0;
  constexpr double secondsPerDay = 86400.0;
  return elapsedSeconds > static_cast<double>(*periodDays) * secondsPerDay;
}

} // namespace tov
