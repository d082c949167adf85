// Quitting while work runs, with a second launch meanwhile: the real application binary
// starts on a home of its own and gets SIGTERM, its quit, while its work runs; once that
// quit has begun (the copy no longer takes hand-offs: its socket is gone) a second copy is
// launched. It must wait for the first to end and then start and open its window, never
// beside the first; then it is quit in turn. An iteration is one such pair.
//  - A notes job: the finished meeting asks a loopback chat server for its notes, which
//    keeps every such request waiting, so the job is still running at the quit; and a
//    driver loaded into the first copy (QuitRelaunchDriver) asks for a new title of another
//    meeting from its page, a request the server answers only after 5 s, which holds the
//    quit's end of the engine until then.
//  - A rename: the driver renames a person on the people page and applies it to every
//    meeting the sheet offers; the quit comes once the rename's first write is stored.
//    The quit waits for a running rename to end (over a minute, before it gives up), so in
//    every other round the first copy is killed after the quit, at a delay that grows from
//    round to round, as a desktop session ends a program slow to quit: some of those end
//    while the rename still writes, which the next start must take back. After the
//    relaunch the rename must be all or nothing: every text renamed or none, and no
//    unfinished record of it left.
// Counters: launches; crashes (a copy that ended by a signal or with an exit code other
// than 0, the bench's own kills aside); met (second copies whose launch found the first still quitting and waited for
// it, as they log); windows (second copies that opened their window); overlaps (second
// copies whose window opened while the first still held the lock of the one running copy);
// quitMs (the mean time from the first's SIGTERM to the end of its process, over the rounds
// it ended by itself); for the rename renamed, untouched and mixed (after the relaunch),
// killed (rounds whose first copy the bench killed) and cut (rounds whose rename the next
// start found unfinished and took back). The figures to keep are crashes 0, overlaps 0,
// mixed 0, windows equal to the iterations, met most of them and, for the rename, cut well
// above 0, or the take-back went untried. Needs the test services and a display:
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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <optional>

namespace {

using namespace tov;
using namespace std::chrono_literals;
using Reply = test::TestHttpServer::Reply;

// Record identifiers are upper-case UUIDs.
const QString meetingID = QStringLiteral("5B6E1C2A-7D4F-4E8A-9C1B-2F3A4B5C6D7E");
const QString titledMeetingID = QStringLiteral("5B6E1C2A-7D4F-4E8A-9C1B-2F3A4B5C6D7F");
// Its title, which the new title repeats, so that every round finds it.
const QString titledMeeting = QStringLiteral("评审");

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

// The home: a finished meeting with a transcript and no notes, a meeting with notes, the
// chat service as the default language model (its key in the Secret Service) and a stored
// consent.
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
    // The meeting whose title the driver asks for: it has notes.
    tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
               "captureMode, status, providerConfigID) VALUES (?, ?, ?, 'BENCH', ?, ?, "
               "'micOnly', 'completed', 'CFG')",
               titledMeetingID, at, at, titledMeeting, at);
    tx.execute("INSERT INTO noteVersion (id, createdAt, updatedAt, deviceID, meetingID, source, "
               "form, detailLevel, modelName, body, isCurrent) VALUES ('N', ?, ?, 'BENCH', ?, "
               "'auto', 'synthesis', 'balanced', 'bench-model', '## 决定\n\n评审通过。', 1)",
               at, at, titledMeetingID);
  });
}

// A copy of the application with QuitRelaunchDriver loaded in `mode`, and what it has said
// and logged.
class Copy {
public:
  explicit Copy(const QByteArray& mode) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(COLLOQUAY_BENCH_DRIVER));
    environment.insert(QStringLiteral("COLLOQUAY_BENCH_DRIVER"), QString::fromLatin1(mode));
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(COLLOQUAY_APP_BINARY), {});
  }
  ~Copy() {
    if (running()) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  // Whether the process still runs now (its state read afresh).
  [[nodiscard]] bool running() {
    if (m_process.state() != QProcess::NotRunning)
      (void)m_process.waitForFinished(0);
    return m_process.state() != QProcess::NotRunning;
  }
  // Whether the driver has said `word` (a line of its own).
  [[nodiscard]] bool hasSaid(const char* word) {
    return hasLogged(QByteArray("\n") + word + '\n');
  }
  [[nodiscard]] bool hasLogged(const QByteArray& text) {
    m_said += m_process.readAll();
    return m_said.contains(text);
  }
  // Waits until the copy has said `word` (true) or has ended.
  bool waitFor(const char* word) {
    const QDeadlineTimer deadline(120s);
    while (!hasSaid(word) && running() && !deadline.hasExpired())
      (void)m_process.waitForReadyRead(20);
    return hasSaid(word);
  }
  void quit() { m_process.terminate(); }
  void kill() { m_process.kill(); }
  [[nodiscard]] qint64 processID() const { return m_process.processId(); }
  bool waitForEnd(std::chrono::milliseconds limit) {
    return m_process.waitForFinished(static_cast<int>(limit.count())) || !running();
  }
  // Whether it ended on its own terms: exit code 0, no signal. Else shows its output.
  [[nodiscard]] bool endedWell(const char* which) {
    if (m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0)
      return true;
    (void)hasLogged({});
    std::fprintf(stderr, "%s\nthe %s copy ended %s with %d\n", m_said.constData(), which,
                 m_process.exitStatus() == QProcess::CrashExit ? "by a signal" : "normally",
                 m_process.exitCode());
    return false;
  }

private:
  QProcess m_process;
  QByteArray m_said{"\n"};  // so that the first line starts after a line feed too
};

// What one quit with a launch meanwhile came to.
struct Round {
  bool met = false;     // the second's launch waited for the first to end
  bool window = false;  // the second opened its window
  bool overlap = false; // ... while the first still held the lock of the one running copy
  bool killed = false;  // the bench killed the first before it had ended
  bool tookBack = false; // the second's start took back a replacement left unfinished
  int crashes = 0;
  std::int64_t quitMs = 0; // from the first's SIGTERM to its end, when it ended by itself
};

// What the start logs when it takes back a replacement an exit cut short.
const QByteArray tookBackLog = QByteArrayLiteral("taking back an unfinished replacement");

QString socketPath(const QTemporaryDir& home) {
  return home.path() + "/data/Colloquay/colloquay.socket";
}

// The process that holds the lock of the one running copy now (its first line); 0 for none.
qint64 lockHolder(const QTemporaryDir& home) {
  QFile lock(home.path() + "/data/Colloquay/colloquay.lock");
  if (!lock.open(QIODevice::ReadOnly))
    return 0;
  return lock.readLine().trimmed().toLongLong();
}

// Quits `first` and, once its quit has begun, launches a second copy, which is quit in turn
// once its window is open; runs both to their ends. With `killAfter`, the first is killed
// that long after its quit if it still runs then. None when a copy did not end.
std::optional<Round> quitAndLaunchAgain(
    Copy& first, const QTemporaryDir& home,
    std::optional<std::chrono::milliseconds> killAfter = std::nullopt) {
  const qint64 firstID = first.processID();
  QElapsedTimer quitting;
  quitting.start();
  first.quit();
  // The quit has begun once the copy takes no more hand-offs: its socket is gone.
  const QDeadlineTimer begun(60s);
  while (first.running() && QFileInfo::exists(socketPath(home)) && !begun.hasExpired())
    (void)first.waitForEnd(5ms);
  Copy second("ready");
  Round round;
  bool quitSecond = false;
  // The first's process lives on a little after it let go of the lock (the library
  // teardown): the lock, not the process, says whether it still runs as a copy.
  bool firstHoldsLock = true;
  const QDeadlineTimer deadline(240s);
  while (first.running() || second.running()) {
    if (deadline.hasExpired())
      return std::nullopt;
    if (killAfter && !round.killed && first.running() &&
        std::chrono::milliseconds(quitting.elapsed()) >= *killAfter) {
      first.kill();
      round.killed = true;
    }
    if (round.quitMs == 0 && !round.killed && !first.running())
      round.quitMs = quitting.elapsed();
    firstHoldsLock = firstHoldsLock && lockHolder(home) == firstID;
    if (!round.window && second.hasSaid("ready")) {
      round.window = true;
      round.overlap = firstHoldsLock;
    }
    if (round.window && !quitSecond) {
      second.quit();
      quitSecond = true;
    }
    (void)second.waitForEnd(10ms);
    (void)first.waitForEnd(10ms);
  }
  // The launch logs it when it finds a copy that holds the lock and takes no hand-offs.
  round.met = second.hasLogged("another copy is quitting or starting; waiting for it");
  round.tookBack = second.hasLogged(tookBackLog);
  round.crashes = (round.killed || first.endedWell("first") ? 0 : 1) +
                  (second.endedWell("second") ? 0 : 1);
  return round;
}

// The figures every case reports.
struct Tally {
  std::int64_t launches = 0;
  std::int64_t crashes = 0;
  std::int64_t met = 0;
  std::int64_t windows = 0;
  std::int64_t overlaps = 0;
  std::int64_t quits = 0;  // rounds whose first copy ended by itself
  std::int64_t quitMs = 0;

  void add(const Round& round) {
    launches += 2;
    crashes += round.crashes;
    met += round.met ? 1 : 0;
    windows += round.window ? 1 : 0;
    overlaps += round.overlap ? 1 : 0;
    if (!round.killed) {
      ++quits;
      quitMs += round.quitMs;
    }
  }
  void report(benchmark::State& state) const {
    state.counters["launches"] = static_cast<double>(launches);
    state.counters["crashes"] = static_cast<double>(crashes);
    state.counters["met"] = static_cast<double>(met);
    state.counters["windows"] = static_cast<double>(windows);
    state.counters["overlaps"] = static_cast<double>(overlaps);
    state.counters["quitMs"] =
        quits > 0 ? static_cast<double>(quitMs) / static_cast<double>(quits) : 0.0;
  }
};

qsizetype titleRequests(const test::TestHttpServer& server) {
  qsizetype count = 0;
  for (const test::TestHttpServer::Request& request : server.requests())
    count += request.chatText().contains(QStringLiteral("起一个简短的名称")) ? 1 : 0;
  return count;
}

void BM_QuitWhileANotesJobRunsAndLaunchAgain(benchmark::State& state) {
  (void)application();
  test::TestHttpServer server;
  // The title comes after 5 s; the notes never do.
  server.answer(
      [](const test::TestHttpServer::Request& request) {
        return request.chatText().contains(QStringLiteral("起一个简短的名称"));
      },
      Reply::stream().pause(5s).delta(titledMeeting).finish(QStringLiteral("stop")).done());
  server.answer([](const test::TestHttpServer::Request&) { return true; },
                Reply::stream().delta(QStringLiteral("## 决定")).holdOpen());
  QTemporaryDir home;
  seedHome(home, server.url());

  Tally tally;
  for (auto _ : state) {
    const qsizetype titles = titleRequests(server);
    Copy first("title");
    // The quit comes once the title is being asked for.
    (void)first.waitFor("titling");
    const QDeadlineTimer asked(60s);
    while (first.running() && titleRequests(server) == titles && !asked.hasExpired())
      (void)first.waitForEnd(10ms);
    if (titleRequests(server) == titles) {
      state.SkipWithError("the application asked for no title");
      break;
    }
    const std::optional<Round> round = quitAndLaunchAgain(first, home);
    if (!round) {
      state.SkipWithError("a copy did not end");
      break;
    }
    tally.add(*round);
  }
  tally.report(state);
}
BENCHMARK(BM_QuitWhileANotesJobRunsAndLaunchAgain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// ---- A rename

constexpr int renamedMeetings = 150;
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
// no record of the rename is left unfinished (a completed one stays while its undo is on
// offer).
RenameOutcome renameOutcome(const QString& path) {
  const std::int64_t total = renamedMeetings * segmentsPerMeeting;
  const std::int64_t old =
      count(path, "SELECT count(*) FROM segment WHERE text LIKE '%小王说%'") +
      count(path, "SELECT count(*) FROM todo WHERE ownerText = '小王'");
  const std::int64_t renamed =
      count(path, "SELECT count(*) FROM segment WHERE text LIKE '%王小明说%'") +
      count(path, "SELECT count(*) FROM todo WHERE ownerText = '王小明'");
  const std::int64_t unfinished = count(
      path, "SELECT count(*) FROM replacementRun WHERE state NOT IN ('applied', 'offered')");
  if (unfinished == 0 && old == total + 1 && renamed == 0)
    return RenameOutcome::untouched;
  if (unfinished == 0 && old == 0 && renamed == total + 1)
    return RenameOutcome::renamed;
  std::fprintf(stderr, "after the relaunch: %lld old, %lld renamed, %lld unfinished runs\n",
               static_cast<long long>(old), static_cast<long long>(renamed),
               static_cast<long long>(unfinished));
  return RenameOutcome::mixed;
}

void BM_QuitWhileARenameRunsAndLaunchAgain(benchmark::State& state) {
  (void)application();
  QTemporaryDir seeded;
  seedRenameHome(seeded);
  QTemporaryDir home;
  useHome(home);
  const QString database = databasePath(home);

  Tally tally;
  std::int64_t outcomes[3] = {};
  std::int64_t killed = 0;
  std::int64_t cut = 0;
  // The kill's delay after the quit, every other round: 0 to 2.75 s by quarter seconds.
  int round = 0;
  const auto killAfter = [&round]() -> std::optional<std::chrono::milliseconds> {
    if (round % 2 == 0)
      return std::nullopt;
    return std::chrono::milliseconds(250 * ((round / 2) % 12));
  };
  for (auto _ : state) {
    // Each round renames the same store.
    for (const char* suffix : {"", "-wal", "-shm"})
      QFile::remove(database + suffix);
    QDir().mkpath(QFileInfo(database).path());
    if (!QFile::copy(databasePath(seeded), database)) {
      state.SkipWithError("the store could not be copied");
      break;
    }
    Copy first("rename");
    // The quit comes once the rename has stored its first write.
    (void)first.waitFor("renaming");
    const QDeadlineTimer deadline(60s);
    while (first.running() && !deadline.hasExpired() &&
           count(database, "SELECT count(*) FROM replacementRun") < 1)
      (void)first.waitForEnd(5ms);
    if (!first.running() || deadline.hasExpired()) {
      state.SkipWithError("the application started no rename");
      break;
    }
    const std::optional<Round> ended = quitAndLaunchAgain(first, home, killAfter());
    ++round;
    if (!ended) {
      state.SkipWithError("a copy did not end");
      break;
    }
    tally.add(*ended);
    killed += ended->killed ? 1 : 0;
    bool tookBack = ended->tookBack;
    // A second copy that never started left the store as the first did: a third start
    // takes back what is to be taken back before the rename is judged.
    if (!ended->window) {
      Copy third("ready");
      ++tally.launches;
      if (third.waitFor("ready"))
        third.quit();
      if (!third.waitForEnd(120s)) {
        state.SkipWithError("the third copy did not end");
        break;
      }
      tally.crashes += third.endedWell("third") ? 0 : 1;
      tookBack = tookBack || third.hasLogged(tookBackLog);
    }
    cut += tookBack ? 1 : 0;
    ++outcomes[static_cast<int>(renameOutcome(database))];
  }
  tally.report(state);
  state.counters["renamed"] = static_cast<double>(outcomes[0]);
  state.counters["untouched"] = static_cast<double>(outcomes[1]);
  state.counters["mixed"] = static_cast<double>(outcomes[2]);
  state.counters["killed"] = static_cast<double>(killed);
  state.counters["cut"] = static_cast<double>(cut);
}
BENCHMARK(BM_QuitWhileARenameRunsAndLaunchAgain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

} // namespace
