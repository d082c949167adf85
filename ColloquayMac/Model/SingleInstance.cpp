#include "ColloquayMac/Model/SingleInstance.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "ColloquayMac/Model/StartupCheck.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

namespace tov {

namespace {

using namespace std::chrono_literals;

const QByteArray showRequest = QByteArrayLiteral("show\n");

// How often a waiting launch looks again for the lock or a listening copy.
constexpr auto retryPause = 100ms;

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : SingleInstance(std::move(dataFolder), quittingCopyPatience, parent) {}

SingleInstance::SingleInstance(QString dataFolder, std::chrono::milliseconds patience,
                               QObject* parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_patience(patience) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim() {
  try {
    StartupCheck::makeDataFolder(m_dataFolder);
  } catch (const StartupError& error) {
    qCWarning(modelLog) << "no data folder:" << error.description() << error.detail();
    m_problem = error;
    return Claim::unusable;
  }
  m_lock = std::make_unique<QLockFile>(QDir(m_dataFolder).filePath(QStringLiteral("colloquay.lock")));
  // Never stale by age: a lock is stale only when its process is gone (QLockFile checks).
  m_lock->setStaleLockTime(0);
  // The holder either listens (hand over to it) or does not: it is quitting, or has not
  // begun to listen yet. Then the lock comes free when it ends.
  const QDeadlineTimer deadline(m_patience);
  bool waiting = false;
  for (;;) {
    if (m_lock->tryLock(0))
      return listen() ? Claim::primary : Claim::failed;
    // Not held by another copy: the lock file could not be made or written.
    const bool heldElsewhere = m_lock->error() == QLockFile::LockFailedError;
    switch (askPrimaryToShow()) {
    case HandOff::sent:
      return Claim::handedOver;
    case HandOff::unsent:
      return Claim::failed;
    case HandOff::noCopyListens:
      break;
    }
    // The lock file cannot be made; or a copy that ended left it on a folder nothing can be
    // written into, where it cannot be taken over: no copy can run here, whatever is
    // waited for.
    std::optional<StartupError> problem;
    if (!heldElsewhere)
      problem = StartupCheck::lockProblem(m_dataFolder, m_lock->fileName());
    else if (!waiting)
      problem = StartupCheck::writeProblem(m_dataFolder);
    if (problem) {
      qCWarning(modelLog) << "the data folder cannot be used:" << problem->description()
                          << problem->detail();
      m_problem = std::move(problem);
      return Claim::unusable;
    }
    if (deadline.hasExpired()) {
      qCWarning(modelLog) << "another copy holds" << m_lock->fileName()
                          << "but neither answers nor ends";
      return Claim::failed;
    }
    if (!waiting) {
      waiting = true;
      qCInfo(modelLog) << "another copy is quitting or starting; waiting for it";
      Q_EMIT waitingForOtherCopy();
    }
    // The events run meanwhile: a window showing the wait paints, and can give it up.
    QEventLoop pause;
    QTimer::singleShot(retryPause, &pause, &QEventLoop::quit);
    pause.exec();
    if (m_abandoned) {
      qCInfo(modelLog) << "the wait for the other copy was given up";
      return Claim::abandoned;
    }
  }
}

void SingleInstance::abandonWait() {
  m_abandoned = true;
}

void SingleInstance::stopTakingHandOffs() {
  // Closing removes the socket file, so a later launch finds no copy to hand over to.
  if (m_server)
    m_server->close();
}

QString SingleInstance::socketPath() const {
  return QDir(m_dataFolder).filePath(QStringLiteral("colloquay.socket"));
}

bool SingleInstance::listen() {
  const QString path = socketPath();
  // A socket file left by a copy that crashed: the lock says no copy runs now.
  QLocalServer::removeServer(path);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(path)) {
    qCWarning(modelLog) << "cannot listen for later launches at" << path << ":" << m_server->errorString();
    return false;
  }
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine())
          return;
        const QByteArray line = socket->readLine(64);
        socket->disconnectFromServer();
        if (line == showRequest)
          Q_EMIT activationRequested();
      });
    }
  });
  return true;
}

SingleInstance::HandOff SingleInstance::askPrimaryToShow() const {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(1000))
    return HandOff::noCopyListens;
  socket.write(showRequest);
  const bool sent = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(1000);
  return sent ? HandOff::sent : HandOff::unsent;
}

} // namespace tov
