// One running copy per data folder: a later launch, a process of its own on the same home,
// hands over to the first and exits; a launch while the first quits waits for it; a lock left
// by a crashed copy does not block the next.

#include "ColloquayMac/Model/SingleInstance.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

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

// The lock as a copy holds it that takes no hand-offs (one that quits, or hung while it did).
std::unique_ptr<QLockFile> holdTheLock() {
  EXPECT_TRUE(QDir().mkpath(dataFolder()));
  auto held = std::make_unique<QLockFile>(QDir(dataFolder()).filePath(QStringLiteral("colloquay.lock")));
  EXPECT_TRUE(held->tryLock(0));
  return held;
}

// The lock is held (by a copy that hung while it quit) and nobody answers: after its
// patience the launch gives up rather than run a second copy.
TEST(SingleInstance, aHeldLockWithoutAnAnsweringCopyFails) {
  TemporaryHome home;
  const std::unique_ptr<QLockFile> held = holdTheLock();
  SingleInstance later(dataFolder(), std::chrono::milliseconds(300));
  EXPECT_EQ(later.claim(), SingleInstance::Claim::failed);
}

// The wait runs the thread's events, so that a window can say what it waits for; from those
// events it can be given up, and the launch then ends without the lock.
TEST(SingleInstance, aWaitForAQuittingCopyCanBeGivenUp) {
  TemporaryHome home;
  const std::unique_ptr<QLockFile> held = holdTheLock();
  SingleInstance later(dataFolder(), std::chrono::seconds(5));
  QObject::connect(&later, &SingleInstance::waitingForOtherCopy, [&] {
    QTimer::singleShot(0, &later, [&] { later.abandonWait(); });
  });
  EXPECT_EQ(later.claim(), SingleInstance::Claim::abandoned);
}

// A first copy that quits takes no more hand-offs; a launch meanwhile waits for it, and
// runs as the first copy once the lock is free (here as soon as it waits).
TEST(SingleInstance, aLaunchDuringAQuitWaitsForTheLockAndRuns) {
  TemporaryHome home;
  auto first = std::make_unique<SingleInstance>(dataFolder());
  ASSERT_EQ(first->claim(), SingleInstance::Claim::primary);
  first->stopTakingHandOffs();

  SingleInstance later(dataFolder());
  int waits = 0;
  QObject::connect(&later, &SingleInstance::waitingForOtherCopy, [&] {
    ++waits;
    first.reset();
  });
  EXPECT_EQ(later.claim(), SingleInstance::Claim::primary);
  EXPECT_EQ(waits, 1);
}

} // namespace
} // namespace tov
