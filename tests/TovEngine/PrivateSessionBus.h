#pragma once

// A D-Bus session bus of the test's own, with no services to start on demand, and a
// gnome-keyring Secret Service on it that the test can stop: the session of a user whose
// keyring daemon has gone. Child processes reach it through environment().

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tov::test {

class PrivateSessionBus {
public:
  PrivateSessionBus() {
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(m_dir.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(m_dir.path() + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly))
      return;
    // No <servicedir>: a stopped keyring is not started again by the bus.
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                     "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                     "<auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>")
                     .arg(m_dir.path())
                     .toUtf8());
    config.close();
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    if (m_bus.waitForStarted(5000) && m_bus.waitForReadyRead(5000))
      m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
  }

  ~PrivateSessionBus() {
    stopKeyring();
    m_bus.terminate();
    if (!m_bus.waitForFinished(5000))
      m_bus.kill();
    m_bus.waitForFinished(5000);
  }

  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  [[nodiscard]] bool isRunning() const { return !m_address.isEmpty(); }

  // The environment of a process in this session: its bus, and a home and data folders of
  // its own.
  [[nodiscard]] QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The keyring of the session that runs the tests must not be found and reused.
    environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    environment.remove(QStringLiteral("GNOME_KEYRING_PID"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
    return environment;
  }

  // Starts an unlocked gnome-keyring Secret Service on the bus; true once it answers.
  [[nodiscard]] bool startKeyring() {
    m_keyring.setProcessEnvironment(environment());
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                     QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(5000))
      return false;
    // The password unlocks the new login keyring; nothing runs this thread's event loop
    // meanwhile, so the bytes are pushed out here.
    m_keyring.write("colloquay-test");
    m_keyring.waitForBytesWritten(5000);
    m_keyring.closeWriteChannel();
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (secretServiceAnswers())
        return true;
      QThread::msleep(50);
    }
    return false;
  }

  // Stops the keyring daemon, as a user's session may lose it.
  void stopKeyring() {
    if (m_keyring.state() == QProcess::NotRunning)
      return;
    m_keyring.terminate();
    if (!m_keyring.waitForFinished(5000))
      m_keyring.kill();
    m_keyring.waitForFinished(5000);
  }

  [[nodiscard]] bool secretServiceAnswers() const {
    QProcess ping;
    ping.setProcessEnvironment(environment());
    ping.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.secrets"),
                QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
    return ping.waitForFinished(5000) && ping.exitStatus() == QProcess::NormalExit &&
           ping.exitCode() == 0;
  }

private:
  QTemporaryDir m_dir;
  QProcess m_bus;
  QProcess m_keyring;
  QString m_address;
};

} // namespace tov::test
