#pragma once

namespace tov {

// What the updater owes once the recording is over.
struct UpdateDeferral {
  // A scheduled background check was refused during a recording and runs after it.
  bool skippedBackgroundCheck = false;
  // An update waits to be installed once the recording is over and a window can ask.
  bool pendingInstall = false;

  friend bool operator==(const UpdateDeferral&, const UpdateDeferral&) = default;
};

} // namespace tov
