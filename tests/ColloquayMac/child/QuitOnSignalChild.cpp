// A headless application in a process of its own, wired for quitting as the application is:
// the model over the real sound server, the delegate and the termination signals. It records
// from the default microphone in 1 s chunks (or as many seconds as its one argument says),
// says "recording <meeting id>" once the recording runs, and ends only when the delegate
// lets it; then it says
// "stopped <recorded milliseconds>" and exits 0. Tests send it SIGTERM.
//
// The data folder and settings are those of $XDG_DATA_HOME and $XDG_CONFIG_HOME.

#include "ColloquayMac/Model/AppDelegate.h"
#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/TerminationSignals.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tov;

namespace {

QCoro::Task<void> startRecording(AppModel& model, double chunkSeconds) {
  ProviderCapabilities capabilities;
  capabilities.maxChunkDuration = std::chrono::duration<double>(chunkSeconds);
  capabilities.maxUploadBytes = 25'000'000;
  capabilities.preferredFormat = AudioFormatSpec::speech16kMono;
  const QString config = QStringLiteral("CONFIG");
  const QString project = QStringLiteral("project-uncategorized");
  co_await model.session().startRecording(CaptureMode::micOnly, config, capabilities, false,
                                          project, false);
  const RecordingPhase& phase = model.session().phase();
  if (phase.kind != RecordingPhase::Kind::recording) {
    std::fprintf(stderr, "no recording: %s\n", qPrintable(phase.message));
    QCoreApplication::exit(2);
    co_return;
  }
  std::printf("recording %s\n", qPrintable(phase.meetingID));
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
  QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
  AppEnvironment environment = AppEnvironment::make();
  AppModel model(environment);
  AppDelegate delegate;
  delegate.setModel(&model);
  TerminationSignals signalWatcher;
  delegate.followTerminationSignals(signalWatcher);
  QObject::connect(&delegate, &AppDelegate::quitMayProceed, &application, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  const double chunkSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 1.0;
  QCoro::Task<void> recording = startRecording(model, chunkSeconds > 0 ? chunkSeconds : 1.0);
  const int code = QCoreApplication::exec();
  std::printf("stopped %lld\n", static_cast<long long>(model.session().completedRecordedMs()));
  std::fflush(stdout);
  return code;
}
