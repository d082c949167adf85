#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <variant>

namespace tov {

class ProviderError;

// What the transcription queue does after a chunk failed.
struct QueueAction {
  // Put the chunk back as pending; start no work before `after` has passed when given.
  struct Retry {
    std::optional<std::chrono::duration<double>> after;
    friend bool operator==(const Retry&, const Retry&) = default;
  };
  // Put the chunk back and pause the whole queue, showing `reason`, until the user resumes.
  struct PauseQueue {
    QString reason;
    friend bool operator==(const PauseQueue&, const PauseQueue&) = default;
  };
  // Mark this chunk failed with `reason`; other chunks go on.
  struct FailChunk {
    QString reason;
    friend bool operator==(const FailChunk&, const FailChunk&) = default;
  };

  std::variant<Retry, PauseQueue, FailChunk> value;

  static QueueAction retry(std::optional<std::chrono::duration<double>> after) {
    return {Retry{after}};
  }
  static QueueAction pauseQueue(QString reason) { return {PauseQueue{std::move(reason)}}; }
  static QueueAction failChunk(QString reason) { return {FailChunk{std::move(reason)}}; }

  friend bool operator==(const QueueAction&, const QueueAction&) = default;
};

struct QueuePolicy {
  [[nodiscard]] static QueueAction action(const ProviderError& error);
};

} // namespace tov
