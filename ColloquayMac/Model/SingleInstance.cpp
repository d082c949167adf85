#include "ColloquayMac/Model/SingleInstance.h"

#include "ColloquayMac/Model/ModelLog.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <chrono>

namespace tov {

namespace {

using namespace std::chrono_literals;

const QByteArray showRequest = QByteArrayLiteral("show\n");

// How long a later launch keeps trying to reach a first copy that may still be starting.
constexpr auto connectAttempts = 20;
constexpr auto connectPause = 100ms;

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim() {
  if (!QDir().mkpath(m_dataFolder)) {
    qCWarning(modelLog) << "cannot make the data folder" << m_dataFolder;
    return Claim::failed;
  }
  QFile::setPermissions(m_dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  m_lock = std::make_unique<QLockFile>(QDir(m_dataFolder).filePath(QStringLiteral("colloquay.lock")));
  // Never stale by age: a lock is stale only when its process is gone (QLockFile checks).
  m_lock->setStaleLockTime(0);
  if (m_lock->tryLock(0))
    return listen() ? Claim::primary : Claim::failed;
  return askPrimaryToShow() ? Claim::handedOver : Claim::failed;
}

bool SingleInstance::listen() {
  const QString path = QDir(m_dataFolder).filePath(QStringLiteral("colloquay.socket"));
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

bool SingleInstance::askPrimaryToShow() const {
  const QString path = QDir(m_dataFolder).filePath(QStringLiteral("colloquay.socket"));
  for (int attempt = 0; attempt < connectAttempts; ++attempt) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(1000)) {
      socket.write(showRequest);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
      return sent;
    }
    // The first copy may hold the lock and not listen yet.
    QThread::msleep(static_cast<unsigned long>(connectPause.count()));
  }
  qCWarning(modelLog) << "another copy holds" << m_lock->fileName() << "but does not answer";
  return false;
}

} // namespace tov
