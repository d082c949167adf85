#pragma once

// The application model as the application builds it, over a temporary home: the data
// folder, the settings, a real SQLite file and the engine, with a manual monotonic clock for
// the model's timers (the undo banner, stream retries, the daily clean-up).

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tov::test {

// The names of the model's properties whose change signals fired, in order.
class ChangeLog {
public:
  explicit ChangeLog(AppModel& model) : m_model(model) {}

  void watch(void (AppModel::*changed)(), const QString& name) {
    QObject::connect(&m_model, changed, &m_model, [this, name] { m_names << name; });
  }
  // What fired since the last take().
  [[nodiscard]] QStringList take() { return std::exchange(m_names, {}); }

private:
  AppModel& m_model;
  QStringList m_names;
};

class AppModelTest : public ::testing::Test {
protected:
  AppModelTest() {
    QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
    QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
  }
  ~AppModelTest() override { releaseEnvironment(); }

  // Destroys the model and lets its cancelled timers end before the clock can go.
  void releaseModel() {
    m_model.reset();
    processEventsUntil([&] { return m_clock.sleeperCount() == 0; });
  }

  // Destroys the model and the environment, and lets the engine and its store end as the
  // application's quit does, before the test goes on or the process ends.
  void releaseEnvironment() {
    releaseModel();
    if (!m_environment)
      return;
    const AppEnvironment::EngineWatch engine = AppEnvironment::watch(m_environment->engine);
    m_environment.reset();
    EXPECT_TRUE(AppEnvironment::awaitEngineEnd(engine, std::chrono::seconds(30)))
        << "a task still holds the engine or its store";
  }

  // "Colloquay" in the temporary XDG_DATA_HOME.
  [[nodiscard]] QString rootDirectory() const {
    return QDir(m_home.dataHome()).filePath(QStringLiteral("Colloquay"));
  }
  [[nodiscard]] QString databasePath() const {
    return QDir(rootDirectory()).filePath(QStringLiteral("colloquay.sqlite"));
  }
  // Built on first use, as the application starts.
  // Built on first use as the start-up builds it, with the replacements an exit cut short
  // taken back.
  AppEnvironment& environment() {
    if (!m_environment) {
      m_environment = AppEnvironment::make();
      m_environment->recoveredReplacement =
          runToEnd(AppEnvironment::recoverReplacements(m_environment->engine->database()));
    }
    return *m_environment;
  }
  AppDatabase& database() { return *environment().engine->database(); }
  // Built on first use, not started.
  AppModel& model() {
    if (!m_model)
      m_model = std::make_unique<AppModel>(environment(), AppModel::Options{.makeCapture = {},
                                                                            .clock = &m_clock,
                                                                            .now = {}});
    return *m_model;
  }
  // Moves the model's clock, letting the timers it wakes run.
  void advanceClock(MonotonicClock::duration step) {
    m_clock.advance(step);
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // Runs events until the model's timers are waiting for at least `count` deadlines.
  void waitForSleepers(std::size_t count) {
    processEventsUntil([&] { return m_clock.sleeperCount() >= count; });
  }

  TemporaryHome m_home;
  ManualClock m_clock;
  std::optional<AppEnvironment> m_environment;
  std::unique_ptr<AppModel> m_model;
};

} // namespace tov::test
