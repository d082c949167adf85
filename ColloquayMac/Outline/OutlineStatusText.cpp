/*
 * Chooses the live outline's status line. Without an activity the stored outline's error comes
 * before the coverage, and no segments means no line; with one, the activity's kind alone decides.
 */
#include "ColloquayMac/Outline/OutlineStatusText.h"

#include "TovEngine/DisplayTexts.h"
#include "TovEngine/OutlineActivity.h"
#include "TovStore/Values/StoredOutline.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace tov {

std::optional<QString> outlineStatusText(std::int64_t covered, std::int64_t total,
                                         const std::optional<OutlineActivity>& activity,
                                         const std::optional<StoredOutline>& outline,
                                         const QDateTime& now) {
  // The lookup context is fixed here, as a free function has no class to take one from.
  const auto tr = [](const char* text) {
    return QCoreApplication::translate("LiveOutlinePanel", text);
  };
  if (!activity) {
    if (outline && outline->status == OutlineStatus::partial && !outline->lastError.isEmpty())
      return tr("大纲已停止：") + CoreMessageText::display(outline->lastError);
    if (total < 1)
      return std::nullopt;
    return tr("已覆盖 %1/%2 段转写").arg(covered).arg(total);
  }
  switch (activity->kind()) {
  case OutlineActivity::Kind::retrying: {
    const double seconds = double(now.msecsTo(activity->until())) / 1000.0;
    // Rounded up, so the wait is not understated: 61 seconds give 2 minutes. A time already past
    // gives 0 or less, which is raised to 1.
    const auto minutes = std::max<std::int64_t>(1, std::int64_t(std::ceil(seconds / 60.0)));
    return tr("暂时没更新成功，约 %1 分钟后再试").arg(minutes);
  }
  case OutlineActivity::Kind::draining:
  case OutlineActivity::Kind::organizing:
    return tr("正在整理…");
  }
  return std::nullopt;
}

} // namespace tov
