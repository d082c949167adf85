// The notes runner in a process of its own, started the way the application starts it:
// interrupted jobs are resumed, then automatic notes are asked for the given meeting. It
// exits 0 once a run has ended, and prints "handed off <meeting id>" for each automatic note
// it hands on. Tests kill it mid-job and start it again.
//
//   BriefingRunnerChild <database file> <chat-completions URL> <meeting id>

#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/BriefingRunner.h"
#include "TovProviders/Chat/LLMOutputLimitMemory.h"
#include "TovProviders/Chat/OpenAIChatLLMProvider.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Database/AppDatabase.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>

using namespace tov;

namespace {

QCoro::Task<void> generateOnce(BriefingRunner& runner, QString meetingID) {
  const std::shared_ptr<BriefingRunner::ProgressStream> progress = runner.progressUpdates();
  QCoro::Task<void> resumed = runner.resumeInterruptedJobs();
  co_await std::move(resumed);
  QCoro::Task<void> queued = runner.autoGenerate({meetingID});
  co_await std::move(queued);
  while (true) {
    QCoro::Task<std::optional<std::optional<BriefingProgress>>> next = progress->next();
    const std::optional<std::optional<BriefingProgress>> value = co_await std::move(next);
    if (!value || !*value)
      break;
  }
  QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() != 4) {
    std::fputs("usage: BriefingRunnerChild <database> <url> <meeting id>\n", stderr);
    return 2;
  }
  const std::shared_ptr<AppDatabase> database =
      AppDatabase::open(arguments[1], QStringLiteral("DEVICE-CHILD"));
  const auto session = std::make_shared<HttpSession>();
  LLMOutputLimitMemory limits;

  BriefingRunner::Services services;
  services.database = database;
  services.resolve = [&](const QString&) -> BriefingRunner::ResolvedModel {
    OpenAIChatLLMProvider::Settings settings;
    settings.endpoint = QUrl(arguments[2]);
    settings.model = QStringLiteral("test-model");
    settings.capabilities.maxOutputTokens = 2000;
    return {std::make_shared<OpenAIChatLLMProvider>(settings, session, limits,
                                                    MonotonicClock::steady()),
            QStringLiteral("test-model")};
  };
  services.now = [] { return QDateTime::currentDateTimeUtc(); };
  services.sleep = &BriefingRunner::monotonicSleep;
  services.formatDate = [](const QDateTime&) { return QStringLiteral("2025/03/07 09:05"); };
  // Each hand-off of a committed automatic note, one line on the standard output.
  services.onAutoNoteCommitted = [](const QString& meetingID) {
    std::printf("handed off %s\n", qPrintable(meetingID));
    std::fflush(stdout);
  };
  services.vocabulary = [](const QString&) { return std::optional<VocabularyHint>(); };

  ActorPtr<BriefingRunner> runner =
      makeActor<BriefingRunner>(QStringLiteral("notes-runner"), services);
  QTimer::singleShot(std::chrono::minutes(1), [] {
    std::fputs("no run ended within a minute\n", stderr);
    QCoreApplication::exit(3);
  });
  QCoro::Task<void> work = generateOnce(*runner, arguments[3]);
  const int code = application.exec();
  runner.reset();
  return code;
}
