#pragma once

#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovProviders/Chat/GrowingText.h"
#include "TovProviders/Http/LineSplitter.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

namespace tov {

// Reads the body of a streamed chat reply as it arrives: splits it into lines, folds their
// events into the reply and reports its growing length. Owned by one call; not thread-safe.
//
// The time limits run on `clock`, a monotonic clock, so a wall-clock step or a suspend
// cannot fail a reply; they are checked as each piece and each line arrives, so a body that
// trickles in without line breaks is stopped too.
class ChatStreamReader {
public:
  static constexpr std::chrono::seconds totalLimit{1800};
  static constexpr std::chrono::seconds idleLimit{120};
  // The longest line kept while it is not yet ended: far above any real event, and small
  // enough that a body without line breaks cannot fill the memory.
  static constexpr qsizetype pendingLineLimit = 4 * 1024 * 1024;

  // Starts the clock of both limits. `onProgress` (may be empty) gets the reply's length in
  // characters after every appended piece, counted as the pieces come.
  ChatStreamReader(const MonotonicClock& clock, std::optional<QString> apiKey,
                   LLMProgress onProgress);

  // Reads the lines `piece` completes. Returns true once the end marker was read (stop
  // reading then). Throws ProviderError for an error the service sent in the stream, for a
  // stream past its total limit, for one that sent no data for too long and for a line
  // longer than pendingLineLimit.
  bool consume(QByteArrayView piece);
  // The body has ended: reads a last unterminated line, then gives the reply, or throws
  // ProviderError when neither the end marker nor a finish reason arrived.
  [[nodiscard]] LLMResponse finish();
  // The reply so far, the finish reason defaulting to stop (after the end marker).
  [[nodiscard]] LLMResponse response() const;

private:
  bool readLine(QByteArrayView line);
  void checkTotalLimit(MonotonicClock::time_point now) const;
  void checkIdleLimit(MonotonicClock::time_point now) const;

  const MonotonicClock& m_clock;
  std::optional<QString> m_apiKey;
  LLMProgress m_onProgress;
  LineSplitter m_lines;
  MonotonicClock::time_point m_start;
  MonotonicClock::time_point m_lastData;
  GrowingText m_text;
  std::optional<QString> m_finishReason;
  LLMUsage m_usage;
  bool m_done = false;
};

} // namespace tov
