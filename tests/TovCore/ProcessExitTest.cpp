#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace tov {
namespace {

// A process ends with main's status and everything it wrote; the exit-time teardown runs
// unless it was skipped.
TEST(ProcessExit, EndsWithTheStatusAndTheOutputWithOrWithoutTheTeardown) {
  struct Case {
    const char* name;
    QStringList arguments;
    QByteArray output;
  };
  const Case cases[] = {
      {"teardown kept", {}, "main\nteardown\n"},
      {"teardown skipped", {QStringLiteral("skip")}, "main\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess child;
    child.start(QStringLiteral(COLLOQUAY_PROCESS_EXIT_CHILD), c.arguments);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 7);
    EXPECT_EQ(child.readAllStandardOutput(), c.output);
  }
}

} // namespace
} // namespace tov
