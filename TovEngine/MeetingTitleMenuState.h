#pragma once

#include <QString>

#include <optional>

namespace tov {

// The title menu of the meeting page: renaming is always offered; regenerating needs a
// language-model configuration and no run of this meeting's title in progress.
struct MeetingTitleMenuState {
  bool renameEnabled = true;
  bool regenerateEnabled = false;
  std::optional<QString> regenerateHint;

  [[nodiscard]] static MeetingTitleMenuState make(bool hasLLM, bool isRegenerating);
  [[nodiscard]] static QString regenerateTitleLabel(bool isRegenerating);

  friend bool operator==(const MeetingTitleMenuState&, const MeetingTitleMenuState&) = default;
};

} // namespace tov
