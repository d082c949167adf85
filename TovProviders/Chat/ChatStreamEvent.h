#pragma once

#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/Support/Json.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace tov {

// What a non-streamed chat reply holds. `text` is absent when the body is no JSON object or
// has no usable "choices"; present (possibly empty) otherwise.
struct ChatCompletionReply {
  std::optional<QString> text;
  std::optional<QString> finishReason;
  LLMUsage usage;

  friend bool operator==(const ChatCompletionReply&, const ChatCompletionReply&) = default;
};

// One event read from a line of an OpenAI-style streamed chat reply. Stateless readers;
// any thread; malformed input gives no events, never an exception.
struct ChatStreamEvent {
  enum class Kind { delta, finish, usage, error, done };

  Kind kind = Kind::done;
  QString text;  // delta: the piece; finish: the reason as sent; error: the service's message
  LLMUsage usage;

  [[nodiscard]] static ChatStreamEvent delta(QString piece) { return {Kind::delta, std::move(piece), {}}; }
  [[nodiscard]] static ChatStreamEvent finish(QString reason) { return {Kind::finish, std::move(reason), {}}; }
  [[nodiscard]] static ChatStreamEvent usageEvent(LLMUsage counts) { return {Kind::usage, {}, counts}; }
  [[nodiscard]] static ChatStreamEvent error(QString message) { return {Kind::error, std::move(message), {}}; }
  [[nodiscard]] static ChatStreamEvent done() { return {Kind::done, {}, {}}; }

  // One line of the body (UTF-8, without or with its terminator). Within a line the order is
  // delta, finish, usage; an error event stands alone.
  [[nodiscard]] static QList<ChatStreamEvent> parse(QByteArrayView line);
  // The JSON after "data:" read as a whole tree; `parse` gives the same events but scans the
  // common chunk shape without one.
  [[nodiscard]] static QList<ChatStreamEvent> parseFully(QByteArrayView payload);
  // The counts of a "usage" object; keys that are absent or not numbers count 0.
  [[nodiscard]] static LLMUsage parseUsage(const json::Json& usage);
  // The whole body of a non-streamed reply.
  [[nodiscard]] static ChatCompletionReply parseCompletion(QByteArrayView body);

  friend bool operator==(const ChatStreamEvent&, const ChatStreamEvent&) = default;
};

} // namespace tov
