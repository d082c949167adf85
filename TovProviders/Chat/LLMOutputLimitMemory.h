#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <mutex>
#include <optional>

namespace tov {

// Output-token limits that chat services named when they rejected a larger one, per endpoint
// and model, for the life of the process. Entries only ever decrease. Any thread: the lock is
// held only around one lookup or one update.
class LLMOutputLimitMemory {
public:
  LLMOutputLimitMemory() = default;
  LLMOutputLimitMemory(const LLMOutputLimitMemory&) = delete;
  LLMOutputLimitMemory& operator=(const LLMOutputLimitMemory&) = delete;

  // The one instance every chat client built from a configuration shares.
  [[nodiscard]] static LLMOutputLimitMemory& shared();

  // Endpoint and model trimmed and lower-cased, trailing "/" of the endpoint dropped.
  [[nodiscard]] static QString key(const QUrl& endpoint, const QString& model);
  // The bound a rejection text names for the output limit, below `sentLimit` when one was
  // sent and never below 256; absent when the text is about the prompt's length or ties no
  // number to the limit.
  [[nodiscard]] static std::optional<std::int64_t> parseLimit(const QString& errorText,
                                                              std::optional<std::int64_t> sentLimit);

  [[nodiscard]] std::optional<std::int64_t> limit(const QString& key) const;
  // Keeps the smaller of the stored and the new limit; ignores limits below 1.
  void record(std::int64_t limit, const QString& key);

private:
  mutable std::mutex m_mutex;  // guards m_limits; no other lock is taken while held
  QHash<QString, std::int64_t> m_limits;
};

} // namespace tov
