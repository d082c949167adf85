#pragma once

#include <functional>

class QMenu;

namespace tov {

class AppModel;
struct MeetingRecord;

// The items that rename a meeting and have the language model write a new title, added to
// a menu (the sidebar's meeting menu, the meeting page's "更多" menu): "重命名…", the
// regenerate item (disabled while this meeting's title is being written, or without a
// language-model service, then followed by the hint and "打开设置").
namespace MeetingTitleMenuItems {

void addTo(QMenu& menu, AppModel& model, const MeetingRecord& meeting,
           const std::function<void()>& openSettings);

} // namespace MeetingTitleMenuItems
} // namespace tov
