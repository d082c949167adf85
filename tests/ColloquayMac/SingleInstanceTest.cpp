// One running copy per data folder: a later launch, a process of its own on the same home,
// hands over to the first and exits; a launch while the first quits waits for it; a lock left
// by a crashed copy does not block the next.

#include "ColloquayMac/Model/SingleInstance.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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

// A lock file written by a copy whose process is gone.
void leaveADeadCopysLock() {
  QProcess gone;
  gone.start(QStringLiteral("true"));
  ASSERT_TRUE(gone.waitForFinished());
  ASSERT_TRUE(QDir().mkpath(dataFolder()));
  QFile lock(QDir(dataFolder()).filePath(QStringLiteral("colloquay.lock")));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.write(QByteArray::number(gone.processId() ? gone.processId() : 999999) + "\ncolloquay\n" +
             QSysInfo::machineHostName().toUtf8() + "\n");
}

// A copy that crashed left its lock with its (now dead) process id.
TEST(SingleInstance, aLockLeftByACrashedCopyDoesNotBlockTheNextLaunch) {
  TemporaryHome home;
  ASSERT_NO_FATAL_FAILURE(leaveADeadCopysLock());

  SingleInstance next(dataFolder());
  EXPECT_EQ(next.claim(), SingleInstance::Claim::primary);
}

// A lock that cannot be taken because nothing can be written into the data folder is no
// other copy: the claim says at once what is wrong with the folder, and waits for nothing.
TEST(SingleInstance, aLockThatCannotBeTakenIsNoOtherCopy) {
  struct Case {
    const char* name;
    bool deadCopysLock;  // a copy that was killed left its lock there
    bool fill;           // the disk is full; else the folder is read-only
    int error;
  };
  const Case cases[] = {
      {"read-only folder", false, false, EROFS},
      {"read-only folder with a killed copy's lock", true, false, EROFS},
      {"full disk", false, true, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryHome home;
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    test::SmallDisk disk;
    if (c.fill && (!disk.mount(dataFolder(), "size=64k") || !test::SmallDisk::fill(dataFolder())))
      GTEST_SKIP() << "a small disk needs root";
    if (c.deadCopysLock) {
      ASSERT_NO_FATAL_FAILURE(leaveADeadCopysLock());
    }
    test::ReadOnlyBinding binding;
    if (!c.fill && !binding.bind(dataFolder()))
      GTEST_SKIP() << "a read-only folder needs root";

    SingleInstance later(dataFolder(), std::chrono::seconds(30));
    int waits = 0;
    QObject::connect(&later, &SingleInstance::waitingForOtherCopy, [&] { ++waits; });
    EXPECT_EQ(later.claim(), SingleInstance::Claim::unusable);
    EXPECT_EQ(waits, 0);
    ASSERT_TRUE(later.problem().has_value());
    EXPECT_EQ(later.problem()->problem(), StartupError::Problem::dataFolderUnwritable);
    EXPECT_TRUE(later.problem()->description().contains(dataFolder())) << later.problem()->what();
    EXPECT_EQ(later.problem()->detail(), QString::fromLocal8Bit(std::strerror(c.error)));
  }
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
