#pragma once

#include "ColloquayMac/Shell/UpdateFramework.h"

namespace tov {

// Updates of this program come from the system's package manager: a user-initiated check
// says so, a background check has nothing to fetch, and nothing is ever installed or
// relaunched from here.
class PackageManagerUpdates final : public UpdateFramework {
public:
  void setDelegate(Delegate* delegate) override { m_delegate = delegate; }
  [[nodiscard]] bool canCheckForUpdates() const override { return true; }
  // Main thread; shows the notice attached to the active window (or application-modal
  // without one) and returns at once.
  void checkForUpdates() override;
  void checkForUpdatesInBackground() override;

  [[nodiscard]] static QString noticeTitle();
  [[nodiscard]] static QString noticeText();

private:
  Delegate* m_delegate = nullptr;
};

} // namespace tov
