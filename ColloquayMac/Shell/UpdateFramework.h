#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tov {

// The software-update machinery the updater drives: a user-initiated check, a background
// check, and whether a check can start now. It asks its delegate (the Updater) before a
// check runs and before it relaunches to install. Main thread.
class UpdateFramework {
public:
  enum class CheckKind { userInitiated, scheduledBackground };

  // Why a check was refused: an error of the application's update domain.
  struct Refusal {
    int code = 0;
    QString message;
    friend bool operator==(const Refusal&, const Refusal&) = default;
  };

  class Delegate {
  public:
    virtual ~Delegate() = default;
    // None allows the check.
    [[nodiscard]] virtual std::optional<Refusal> allowsCheck(CheckKind kind) = 0;
    // True postpones the relaunch: the framework waits until `install` is run.
    [[nodiscard]] virtual bool postponesRelaunch(std::function<void()> install) = 0;
  };

  virtual ~UpdateFramework() = default;
  virtual void setDelegate(Delegate* delegate) = 0;
  [[nodiscard]] virtual bool canCheckForUpdates() const = 0;
  virtual void checkForUpdates() = 0;
  virtual void checkForUpdatesInBackground() = 0;
};

} // namespace tov
