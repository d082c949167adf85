// Quitting while work runs, with a second launch at once: the real application binary starts
// on a home of its own, whose finished meeting asks a loopback chat server for its notes (a
// notes job; the server keeps every request waiting, so the job is still running). Once the
// request has arrived the application gets SIGTERM, its quit, and a second copy is launched
// at the same moment: it hands over to the quitting copy or, once that copy is gone, starts
// and is quit the same way. An iteration is one such pair.
// Counters: launches, and crashes (a copy that ended by a signal or with an exit code other
// than 0); the figure to keep is crashes 0. Needs the test services and a display:
//   QT_QPA_PLATFORM=offscreen scripts/with-services build/bench/QuitRelaunchBench

#include "TovEngine/ConsentStore.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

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

// The home: a finished meeting with a transcript and no notes, the chat service as the
// default language model (its key in the Secret Service) and a stored consent.
void seedHome(const QTemporaryDir& home, const QUrl& endpoint) {
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/config");
  QCoreApplication::setOrganizationName("Colloquay");
  QCoreApplication::setApplicationName("Colloquay");
  QSettings defaults;
  ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
  defaults.sync();

  const std::shared_ptr<AppDatabase> database = AppDatabase::open(
      home.path() + "/data/Colloquay/colloquay.sqlite", QStringLiteral("BENCH"));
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

void startCopy(QProcess& copy) {
  copy.setProcessChannelMode(QProcess::ForwardedChannels);
  copy.start(QStringLiteral(COLLOQUAY_APP_BINARY), {});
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
    if (!first.waitForFinished(120'000)) {
      state.SkipWithError("the first copy did not end");
      first.kill();
      second.kill();
      break;
    }
    crashes += endedWell(first, "first") ? 0 : 1;
    // Handed over, it ends at once; started, it asks for the notes again and is quit.
    while (second.state() != QProcess::NotRunning && server.requests().size() == asked)
      (void)second.waitForFinished(100);
    if (second.state() != QProcess::NotRunning)
      second.terminate();
    if (!second.waitForFinished(120'000)) {
      state.SkipWithError("the second copy did not end");
      second.kill();
      break;
    }
    crashes += endedWell(second, "second") ? 0 : 1;
  }
  state.counters["launches"] = static_cast<double>(launches);
  state.counters["crashes"] = static_cast<double>(crashes);
}
BENCHMARK(BM_QuitWhileANotesJobRunsAndLaunchAgain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

} // namespace
