#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovEngine/ResolvedModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class MonotonicClock;
struct VocabularyHint;

// What the outline, knowledge and title runners are built with; each adds its time limits.
// Every closure may be called from any thread.
struct RunnerServices {
  std::shared_ptr<AppDatabase> database;
  // The provider of a language-model configuration; throws ProviderError
  // (ModelConfigurationMissingError for a configuration that is gone).
  std::function<ResolvedModel(const QString& providerConfigID)> resolve;
  // The default language-model configuration, none when there is none.
  std::function<std::optional<QString>()> defaultConfigID;
  std::function<QDateTime()> now;
  // Waits on a monotonic clock and resumes on the awaiting thread; throws CancelledError
  // once the token fires.
  std::function<QCoro::Task<void>(std::chrono::duration<double> length, CancelToken token)> sleep;
  // The library vocabulary for a meeting's prompts, or none.
  std::function<std::optional<VocabularyHint>(const QString& meetingID)> vocabulary;
  // The clock the model calls' time limits are measured on (the steady clock when none); it
  // must outlive the runner.
  const MonotonicClock* clock = nullptr;
};

} // namespace tov
