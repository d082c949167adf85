/*
 * Folds a streamed chat body into one LLMResponse while watching two time limits. Each `consume`
 * splits its piece into lines and passes them to readLine, which collects text, finish reason and
 * counts in the members until the end marker sets m_done; `finish` handles the remainder once the
 * body has ended. Errors leave as ProviderError, so the text gathered up to then is not returned
 * with them.
 */
#include "TovProviders/Chat/ChatStreamReader.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/Chat/ChatStreamEvent.h"
#include "TovProviders/Chat/ProviderHTTPErrors.h"

#include <algorithm>

namespace tov {

namespace {

bool isDataLine(QByteArrayView line) {
  qsizetype at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
    ++at;
  return line.sliced(at).startsWith("data:");
}

} // namespace

// Keeps a reference to `clock`, which must outlive the reader.
ChatStreamReader::ChatStreamReader(const MonotonicClock& clock, std::optional<QString> apiKey,
                                   LLMProgress onProgress)
    : m_clock(clock), m_apiKey(std::move(apiKey)), m_onProgress(std::move(onProgress)),
      m_start(clock.now()), m_lastData(m_start) {}

bool ChatStreamReader::consume(QByteArrayView piece) {
  if (m_done)
    return true;
  const MonotonicClock::time_point now = m_clock.now();
  checkTotalLimit(now);
  for (const QByteArray& line : m_lines.append(piece))
    if (readLine(line))
      return true;
  // What is left is the start of a line: a data line arriving slowly is data; anything else
  // (a comment, blank keep-alives, bytes without a line break) is not.
  const QByteArrayView pending = m_lines.pending();
  // Takes the later time because readLine may have stored a reading newer than `now`, which was
  // taken before the lines were read.
  if (isDataLine(pending))
    m_lastData = std::max(m_lastData, now);
  else
    checkIdleLimit(now);
  if (pending.size() > pendingLineLimit)
    throw ProviderError::permanent(localized("响应格式无法解析"));
  return false;
}

LLMResponse ChatStreamReader::finish() {
  if (!m_done)
    for (const QByteArray& line : m_lines.finish())
      if (readLine(line))
        break;
  // A finish reason without the end marker is enough; a body with neither is taken for a broken
  // connection.
  if (!m_done && !m_finishReason)
    throw ProviderError::transient(localized("连接中断，输出不完整"));
  return response();
}

LLMResponse ChatStreamReader::response() const {
  return {m_text.text(), FinishReason(m_finishReason.value_or(QStringLiteral("stop"))), m_usage};
}

void ChatStreamReader::checkTotalLimit(MonotonicClock::time_point now) const {
  if (now - m_start > totalLimit)
    throw ProviderError::transient(localized("输出超过 30 分钟仍未结束"));
}

void ChatStreamReader::checkIdleLimit(MonotonicClock::time_point now) const {
  if (now - m_lastData > idleLimit)
    throw ProviderError::transient(localized("服务长时间没有返回内容（可能在排队），请稍后重试"));
}

bool ChatStreamReader::readLine(QByteArrayView line) {
  // Blank lines only separate events; they arrive with the data line before them and carry
  // nothing, so they are not lines of the stream.
  if (line.isEmpty())
    return false;
  const MonotonicClock::time_point now = m_clock.now();
  checkTotalLimit(now);
  // The prefix alone counts as data, whatever the payload says. A keep-alive comment such as ":
  // ping" does not reset the limit, and fails the reply once more than 120 seconds have passed
  // since the last data.
  if (isDataLine(line))
    m_lastData = now;
  else
    checkIdleLimit(now);

  for (const ChatStreamEvent& event : ChatStreamEvent::parse(line)) {
    switch (event.kind) {
    case ChatStreamEvent::Kind::delta:
      if (const std::int64_t characters = m_text.append(event.text); m_onProgress)
        m_onProgress(characters);
      break;
    case ChatStreamEvent::Kind::finish:
      m_finishReason = event.text;
      break;
    case ChatStreamEvent::Kind::usage:
      m_usage = event.usage;
      break;
    case ChatStreamEvent::Kind::error:
      // The message is the service's own text and goes through `masked` with the API key before it
      // enters the exception.
      throw ProviderError::transient(localized("服务在输出过程中报错：") +
                                     ProviderHTTPErrors::masked(event.text, m_apiKey));
    case ChatStreamEvent::Kind::done:
      m_done = true;
      return true;
    }
  }
  return false;
}

} // namespace tov
