// Quitting while work runs, with a second launch at once: the real application binary starts
// on a home of its own and gets SIGTERM, its quit, while its work runs; a second copy is
// launched at the same moment: it hands over to the quitting copy (it met it still
// quitting) or, once that copy is gone, starts and is quit in turn. An iteration is one
// such pair, and a third launch when the second handed over.
//  - A notes job: the finished meeting asks a loopback chat server for its notes, which
//    keeps every request waiting, so the job is still running at the quit.
//  - A rename: a driver loaded into the first copy (QuitRelaunchDriver) renames a person on
//    the people page and applies it to every meeting the sheet offers; the quit comes once
//    the rename's first write is stored. After the relaunch the rename must be all or
//    nothing: every text renamed or none, and no unfinished run left.
// Counters: launches; crashes (a copy that ended by a signal or with an exit code other
// than 0); met (second copies that handed over to a copy still quitting); for the rename
// renamed, untouched and mixed (after the relaunch). The figures to keep are crashes 0 and
// mixed 0. Needs the test services and a display:
//   QT_QPA_PLATFORM=offscreen scripts/with-services build/bench/QuitRelaunchBench

#include "TovEngine/ConsentStore.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Records/TodoRecord.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

using namespace tov;
using namespace std::chrono_literals;
using Reply = test::TestHttpServer::Reply;

// Record identifiers are upper-case UUIDs.
const QString meetingID = QStringLiteral("5B6E1C2A-7D4F-4E8A-9C1B-2F3A4B5C6D7E");

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "QuitRelaunchBench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

QString databasePath(const QTemporaryDir& home) {
  return home.path() + "/data/Colloquay/colloquay.sqlite";
}

// The copies and this process use `home`, where the consent is stored (no onboarding).
void useHome(const QTemporaryDir& home) {
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/config");
  QCoreApplication::setOrganizationName("Colloquay");
  QCoreApplication::setApplicationName("Colloquay");
  QSettings defaults;
  ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
  defaults.sync();
}

// The home: a finished meeting with a transcript and no notes, the chat service as the
// default language model (its key in the Secret Service) and a stored consent.
void seedHome(const QTemporaryDir& home, const QUrl& endpoint) {
  useHome(home);
  const std::shared_ptr<AppDatabase> database =
      AppDatabase::open(databasePath(home), QStringLiteral("BENCH"));
  KeychainCredentialStore credentials(QStringLiteral("local.colloquay.Colloquay.providers"));
  (void)database->saveProviderConfig(std::nullopt, OpenAIChatLLM::descriptor(), std::nullopt,
                                     QStringLiteral("本机模型"),
                                     {{"endpoint", endpoint.toString()},
                                      {"model", "bench-model"},
                                      {"thinkingStyle", "enable_thinking"},
                                      {"maxTokensParam", "max_tokens"},
                                      {"apiKey", "sk-quit-relaunch"}},
                                     true, credentials, QDateTime::currentDateTimeUtc());
  const QString at = QStringLiteral("2026-01-05 09:00:00.000");
  database->write([&](Transaction& tx) {
    tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
               "captureMode, status, providerConfigID) VALUES (?, ?, ?, 'BENCH', '周会', ?, "
               "'micOnly', 'finishing', 'CFG')",
               meetingID, at, at, at);
    tx.execute("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
               "relativePath, sampleRate, channelCount) VALUES ('R', ?, ?, 'BENCH', ?, 'mic', "
               "?, 16000.0, 1)",
               at, at, meetingID, "meetings/" + meetingID + "/mic.caf");
    tx.execute("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, "
               "recordingID, track, \"index\", startMs, endMs, relativePath, status) VALUES "
               "('C', ?, ?, 'BENCH', ?, 'R', 'mic', 0, 0, 30000, ?, 'done')",
               at, at, meetingID, "meetings/" + meetingID + "/chunks/mic-0000.wav");
    for (int i = 0; i < 20; ++i)
      tx.execute("INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, "
                 "track, startMs, endMs, text, rawText) VALUES (?, ?, ?, 'BENCH', ?, 'C', "
                 "'mic', ?, ?, ?, ?)",
                 QStringLiteral("S%1").arg(i), at, at, meetingID, i * 1500, i * 1500 + 1400,
                 QStringLiteral("第%1项：预算下周定稿，张三跟进。").arg(i),
                 QStringLiteral("第%1项：预算下周定稿，张三跟进。").arg(i));
  });
}

// Whether a copy ended on its own terms: exit code 0, no signal.
bool endedWell(const QProcess& copy, const char* which) {
  if (copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0)
    return true;
  std::fprintf(stderr, "the %s copy ended %s with %d\n", which,
               copy.exitStatus() == QProcess::CrashExit ? "by a signal" : "normally",
               copy.exitCode());
  return false;
}

// A copy of the application; with `driver`, QuitRelaunchDriver is loaded into it in that
// mode and speaks on its standard output.
void startCopy(QProcess& copy, const QByteArray& driver = {}) {
  if (driver.isEmpty()) {
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
  } else {
    copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(COLLOQUAY_BENCH_DRIVER));
    environment.insert(QStringLiteral("COLLOQUAY_BENCH_DRIVER"), QString::fromLatin1(driver));
    copy.setProcessEnvironment(environment);
  }
  copy.start(QStringLiteral(COLLOQUAY_APP_BINARY), {});
}

bool running(const QProcess& copy) {
  return copy.state() != QProcess::NotRunning;
}

// Waits until a driven copy has said `word` (true) or has ended.
bool waitForWord(QProcess& copy, const QByteArray& word, QByteArray& said) {
  const QDeadlineTimer deadline(120s);
  while (!said.contains(word + '\n') && running(copy) && !deadline.hasExpired()) {
    (void)copy.waitForReadyRead(100);
    said += copy.readAllStandardOutput();
  }
  return said.contains(word + '\n');
}

// Runs the two copies to their ends, the first already told to quit; `quitOnceStarted`
// says of the second copy's output whether it has started (then it is quit too). Whether
// the second ended while the first still ran (it handed over to a copy still quitting);
// nullopt when a copy did not end.
std::optional<bool> endBoth(QProcess& first, QProcess& second,
                            const std::function<bool(QProcess&)>& quitOnceStarted) {
  const QDeadlineTimer deadline(180s);
  bool met = false;
  bool secondQuit = false;
  while (running(first) || running(second)) {
    if (deadline.hasExpired())
      return std::nullopt;
    if (running(second)) {
      (void)second.waitForFinished(10);
      if (!running(second)) {
        (void)first.waitForFinished(0);
        met = running(first);
      } else if (!secondQuit && quitOnceStarted(second)) {
        second.terminate();
        secondQuit = true;
      }
    }
    if (running(first))
      (void)first.waitForFinished(10);
  }
  return met;
}

void BM_QuitWhileANotesJobRunsAndLaunchAgain(benchmark::State& state) {
  (void)application();
  test::TestHttpServer server;
  server.answer([](const test::TestHttpServer::Request&) { return true; },
                Reply::stream().delta(QStringLiteral("## 决定")).holdOpen());
  QTemporaryDir home;
  seedHome(home, server.url());

  std::int64_t launches = 0;
  std::int64_t crashes = 0;
  std::int64_t met = 0;
  for (auto _ : state) {
    QProcess first;
    startCopy(first);
    if (!server.waitForRequests(server.requests().size() + 1, 60s)) {
      state.SkipWithError("the application asked for no notes");
      break;
    }
    const qsizetype asked = server.requests().size();
    first.terminate();
    QProcess second;
    startCopy(second);
    launches += 2;
    // Handed over, it ends at once; started, it asks for the notes again and is quit.
    const std::optional<bool> handedOver = endBoth(
        first, second, [&](QProcess&) { return server.requests().size() > asked; });
    if (!handedOver) {
      state.SkipWithError("a copy did not end");
      first.kill();
      second.kill();
      break;
    }
    met += *handedOver ? 1 : 0;
    crashes += endedWell(first, "first") ? 0 : 1;
    crashes += endedWell(second, "second") ? 0 : 1;
  }
  state.counters["launches"] = static_cast<double>(launches);
  state.counters["crashes"] = static_cast<double>(crashes);
  state.counters["met"] = static_cast<double>(met);
}
BENCHMARK(BM_QuitWhileANotesJobRunsAndLaunchAgain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// ---- A rename

constexpr int renamedMeetings = 60;
constexpr int segmentsPerMeeting = 400;

// A project whose person 小王 is mentioned in every meeting (each segment names him once)
// and owns a todo: what the driver renames.
void seedRenameHome(const QTemporaryDir& home) {
  useHome(home);
  const std::shared_ptr<AppDatabase> database =
      AppDatabase::open(databasePath(home), QStringLiteral("BENCH"));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const ProjectRecord project = database->createProject(QStringLiteral("周会项目"), {}, now);
  const PersonRecord person =
      database->createPerson(project.id, QStringLiteral("小王"), {}, {}, {}, {}, now);
  (void)database->createTodo(project.id, QStringLiteral("确认排期"), QStringLiteral("小王"), {},
                             {}, {}, std::nullopt, {}, now);
  const QString at = QStringLiteral("2026-01-05 09:00:00.000");
  QStringList meetings;
  for (int m = 0; m < renamedMeetings; ++m)
    meetings << QStringLiteral("5B6E1C2A-7D4F-4E8A-9C1B-%1").arg(m, 12, 10, QLatin1Char('0'));
  database->write([&](Transaction& tx) {
    for (const QString& meeting : meetings) {
      tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
                 "captureMode, status, providerConfigID, projectID) VALUES (?, ?, ?, 'BENCH', "
                 "'周会', ?, 'micOnly', 'completed', 'CFG', ?)",
                 meeting, at, at, at, project.id);
      tx.execute("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
                 "relativePath, sampleRate, channelCount) VALUES (?, ?, ?, 'BENCH', ?, 'mic', "
                 "?, 16000.0, 1)",
                 meeting + "-R", at, at, meeting, "meetings/" + meeting + "/mic.caf");
      tx.execute("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, "
                 "recordingID, track, \"index\", startMs, endMs, relativePath, status) VALUES "
                 "(?, ?, ?, 'BENCH', ?, ?, 'mic', 0, 0, ?, ?, 'done')",
                 meeting + "-C", at, at, meeting, meeting + "-R", segmentsPerMeeting * 1500,
                 "meetings/" + meeting + "/chunks/mic-0000.wav");
      for (int i = 0; i < segmentsPerMeeting; ++i)
        tx.execute("INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, "
                   "chunkID, track, startMs, endMs, text, rawText) VALUES (?, ?, ?, 'BENCH', ?, "
                   "?, 'mic', ?, ?, ?, ?)",
                   QStringLiteral("%1-%2").arg(meeting).arg(i), at, at, meeting, meeting + "-C",
                   i * 1500,
                   i * 1500 + 1400, QStringLiteral("第%1项：小王说预算下周定稿。").arg(i),
                   QStringLiteral("第%1项：小王说预算下周定稿。").arg(i));
    }
  });
  for (const QString& meeting : meetings)
    database->addPersonMention(person.id, meeting, MentionOrigin::manual, now);
}

// One number the store holds now, read beside the running copy.
std::int64_t count(const QString& path, const char* sql) {
  sqlite3* connection = nullptr;
  std::int64_t value = -1;
  if (sqlite3_open_v2(path.toUtf8().constData(), &connection, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(connection, 10'000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(connection);
  return value;
}

enum class RenameOutcome { renamed, untouched, mixed };

// All or nothing: every segment and the todo's owner bear the one name or the other, and
// no run is left to take back.
RenameOutcome renameOutcome(const QString& path) {
  const std::int64_t total = renamedMeetings * segmentsPerMeeting;
  const std::int64_t old =
      count(path, "SELECT count(*) FROM segment WHERE text LIKE '%小王说%'") +
      count(path, "SELECT count(*) FROM todo WHERE ownerText = '小王'");
  const std::int64_t renamed =
      count(path, "SELECT count(*) FROM segment WHERE text LIKE '%王小明说%'") +
      count(path, "SELECT count(*) FROM todo WHERE ownerText = '王小明'");
  const std::int64_t runs = count(path, "SELECT count(*) FROM replacementRun");
  if (runs == 0 && old == total + 1 && renamed == 0)
    return RenameOutcome::untouched;
  if (runs == 0 && old == 0 && renamed == total + 1)
    return RenameOutcome::renamed;
  std::fprintf(stderr, "after the relaunch: %lld old, %lld renamed, %lld runs\n",
               static_cast<long long>(old), static_cast<long long>(renamed),
               static_cast<long long>(runs));
  return RenameOutcome::mixed;
}

void BM_QuitWhileARenameRunsAndLaunchAgain(benchmark::State& state) {
  (void)application();
  QTemporaryDir seeded;
  seedRenameHome(seeded);
  QTemporaryDir home;
  useHome(home);
  const QString database = databasePath(home);

  std::int64_t launches = 0;
  std::int64_t crashes = 0;
  std::int64_t met = 0;
  std::int64_t outcomes[3] = {};
  for (auto _ : state) {
    // Each round renames the same store.
    for (const char* suffix : {"", "-wal", "-shm"})
      QFile::remove(database + suffix);
    QDir().mkpath(QFileInfo(database).path());
    if (!QFile::copy(databasePath(seeded), database)) {
      state.SkipWithError("the store could not be copied");
      break;
    }
    QProcess first;
    QByteArray said;
    startCopy(first, "rename");
    // The quit comes once the rename has stored its first write.
    (void)waitForWord(first, "renaming", said);
    const QDeadlineTimer deadline(60s);
    while (running(first) && !deadline.hasExpired() &&
           count(database, "SELECT count(*) FROM replacementRun") < 1)
      (void)first.waitForFinished(5);
    if (!running(first) || deadline.hasExpired()) {
      state.SkipWithError("the application started no rename");
      first.kill();
      break;
    }
    first.terminate();
    QProcess second;
    QByteArray secondSaid;
    startCopy(second, "ready");
    launches += 2;
    const std::optional<bool> handedOver = endBoth(first, second, [&](QProcess& copy) {
      secondSaid += copy.readAllStandardOutput();
      return secondSaid.contains("ready\n");
    });
    if (!handedOver) {
      state.SkipWithError("a copy did not end");
      first.kill();
      second.kill();
      break;
    }
    met += *handedOver ? 1 : 0;
    crashes += endedWell(first, "first") ? 0 : 1;
    crashes += endedWell(second, "second") ? 0 : 1;
    // Handed over, the second never started: a third launch starts on what the first left.
    if (*handedOver) {
      QProcess third;
      QByteArray thirdSaid;
      startCopy(third, "ready");
      ++launches;
      if (waitForWord(third, "ready", thirdSaid))
        third.terminate();
      if (!third.waitForFinished(120'000)) {
        state.SkipWithError("the third copy did not end");
        third.kill();
        break;
      }
      crashes += endedWell(third, "third") ? 0 : 1;
    }
    ++outcomes[static_cast<int>(renameOutcome(database))];
  }
  state.counters["launches"] = static_cast<double>(launches);
  state.counters["crashes"] = static_cast<double>(crashes);
  state.counters["met"] = static_cast<double>(met);
  state.counters["renamed"] = static_cast<double>(outcomes[0]);
  state.counters["untouched"] = static_cast<double>(outcomes[1]);
  state.counters["mixed"] = static_cast<double>(outcomes[2]);
}
BENCHMARK(BM_QuitWhileARenameRunsAndLaunchAgain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

} // namespace
