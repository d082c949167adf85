#pragma once

#include "ColloquayMac/Model/StartupError.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

namespace tov {

// Keeps the application to one running copy per data folder: start-up clears the import
// staging folder and the database has one writer, so two copies must never run. The first
// copy holds a lock file in the data folder and listens on a local socket beside it; a
// later launch finds the lock taken, asks the first copy to show its window and exits. A
// copy that is quitting takes no more hand-offs: a launch meanwhile waits for it to end and
// then runs as the first copy. A lock that cannot be taken because nothing can be written
// into the data folder (or no data folder can be made) is no other copy: the claim asks
// StartupCheck what is wrong and gives that as its problem.
//
// Main thread. claim() blocks while another copy holds the lock without taking hand-offs,
// running the thread's events meanwhile, so that a window can say what the launch waits for.
class SingleInstance : public QObject {
  Q_OBJECT
public:
  enum class Claim {
    primary,    // this process runs the application
    handedOver, // another copy runs and was asked to show its window: exit
    failed,     // the lock is held and no copy answered within the patience: exit, and say so
    abandoned,  // the wait for a quitting copy was given up: exit
    unusable,   // no copy can run on this data folder: show problem() in the window
  };

  // Longer than a quitting copy can take to end: the stop of its recording, then its
  // engine's work, first awaited and then stopped.
  static constexpr std::chrono::seconds quittingCopyPatience{150};

  // `dataFolder` empty: there is no home to keep data in (StartupCheck::dataFolder).
  // `patience`: how long claim() waits for a copy that holds the lock and takes no hand-offs.
  explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
  SingleInstance(QString dataFolder, std::chrono::milliseconds patience,
                 QObject* parent = nullptr);
  ~SingleInstance() override;

  [[nodiscard]] Claim claim();
  // Why the claim was unusable; none otherwise.
  [[nodiscard]] const std::optional<StartupError>& problem() const { return m_problem; }
  // From the events claim() runs while it waits: it gives the wait up at its next look.
  void abandonWait();
  // Once this (primary) copy's quit has begun: it takes no more hand-offs, and a later launch
  // waits for the lock, which this object holds until it goes.
  void stopTakingHandOffs();

Q_SIGNALS:
  // Another launch asked this (primary) copy to show its window.
  void activationRequested();
  // claim() found the lock held by a copy that takes no hand-offs (quitting, or still
  // starting) and waits for it; once per claim.
  void waitingForOtherCopy();

private:
  enum class HandOff { sent, unsent, noCopyListens };

  [[nodiscard]] bool listen();
  [[nodiscard]] HandOff askPrimaryToShow() const;
  [[nodiscard]] QString socketPath() const;

  QString m_dataFolder;
  std::chrono::milliseconds m_patience;
  std::unique_ptr<QLockFile> m_lock;
  bool m_abandoned = false;
  std::optional<StartupError> m_problem;
  QLocalServer* m_server = nullptr; // child, while primary
};

} // namespace tov
