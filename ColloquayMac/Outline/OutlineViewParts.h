#pragma once

#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace tov {

class AppModel;
class OutlineActivity;
class OutlineListView;
struct StoredOutline;

// What the outline tab and the live outline share. Main thread.

// The empty state: the list symbol above a title, centred. `title` receives the title's label.
[[nodiscard]] QWidget* makeOutlinePlaceholder(QWidget* parent, QLabel** title);

// The topics when the outline has some, else the placeholder. The placeholder stands in for
// an empty list, so the first topics after it are shown as a new list shows them: unmarked.
void showTopicsOrPlaceholder(OutlineListView& list, QWidget& placeholder,
                             const std::optional<StoredOutline>& outline);

// The outline runner's activity for the meeting, none when it does nothing for it.
[[nodiscard]] std::optional<OutlineActivity> meetingOutlineActivity(const AppModel& model,
                                                                    const QString& meetingID);

} // namespace tov
