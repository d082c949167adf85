#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace tov {

// Keeps the application to one running copy per data folder: start-up clears the import
// staging folder and the database has one writer, so two copies must never run. The first
// copy holds a lock file in the data folder and listens on a local socket beside it; a
// later launch finds the lock taken, asks the first copy to show its window and exits.
//
// Main thread. claim() blocks for at most a few seconds (connecting to the first copy).
class SingleInstance : public QObject {
  Q_OBJECT
public:
  enum class Claim {
    primary,    // this process runs the application
    handedOver, // another copy runs and was asked to show its window: exit
    failed,     // the lock is held but no copy answers: exit, and say so
  };

  explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  [[nodiscard]] Claim claim();

Q_SIGNALS:
  // Another launch asked this (primary) copy to show its window.
  void activationRequested();

private:
  [[nodiscard]] bool listen();
  [[nodiscard]] bool askPrimaryToShow() const;

  QString m_dataFolder;
  std::unique_ptr<QLockFile> m_lock;
  QLocalServer* m_server = nullptr; // child, while primary
};

} // namespace tov
