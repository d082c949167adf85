// One running copy per data folder: a later launch, a process of its own on the same home,
// hands over to the first and exits; a lock left by a crashed copy does not block the next.

#include "ColloquayMac/Model/SingleInstance.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

QString dataFolder() {
  return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Colloquay"));
}

// Run by the test below in a child process on the same home.
TEST(SingleInstanceChild, DISABLED_aLaterLaunchHandsOver) {
  SingleInstance later(dataFolder());
  EXPECT_EQ(later.claim(), SingleInstance::Claim::handedOver);
}

TEST(SingleInstance, aSecondProcessOnTheSameHomeHandsOverAndExits) {
  TemporaryHome home;
  SingleInstance first(dataFolder());
  ASSERT_EQ(first.claim(), SingleInstance::Claim::primary);
  int shown = 0;
  QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++shown; });

  expectChildTestPasses(QStringLiteral("SingleInstanceChild.DISABLED_aLaterLaunchHandsOver"),
                        QProcessEnvironment::systemEnvironment());
  processEventsUntil([&] { return shown == 1; });
  EXPECT_EQ(QFile::permissions(dataFolder()) & (QFile::ReadOther | QFile::ReadGroup), 0);
}

// A copy that crashed left its lock with its (now dead) process id.
TEST(SingleInstance, aLockLeftByACrashedCopyDoesNotBlockTheNextLaunch) {
  TemporaryHome home;
  QProcess gone;
  gone.start(QStringLiteral("true"));
  ASSERT_TRUE(gone.waitForFinished());
  const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
  ASSERT_TRUE(QDir().mkpath(dataFolder()));
  QFile lock(QDir(dataFolder()).filePath(QStringLiteral("colloquay.lock")));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.write(QByteArray::number(deadPid) + "\ncolloquay\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  lock.close();

  SingleInstance next(dataFolder());
  EXPECT_EQ(next.claim(), SingleInstance::Claim::primary);
}

// The lock is held (by a copy that is still starting, or hung) and nobody answers: the
// launch gives up rather than run a second copy.
TEST(SingleInstance, aHeldLockWithoutAnAnsweringCopyFails) {
  TemporaryHome home;
  ASSERT_TRUE(QDir().mkpath(dataFolder()));
  QLockFile held(QDir(dataFolder()).filePath(QStringLiteral("colloquay.lock")));
  ASSERT_TRUE(held.tryLock(0));
  SingleInstance later(dataFolder());
  EXPECT_EQ(later.claim(), SingleInstance::Claim::failed);
}

} // namespace
} // namespace tov
