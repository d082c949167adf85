#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/Json.h"
#include "TovCore/Support/StoredText.h"

#include <QList>
#include <QString>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace tov {

// Whether the model is asked to reason before it answers.
enum class ThinkingMode { off, on, providerDefault };

template <>
struct StoredCases<ThinkingMode> {
  static constexpr std::array cases{StoredCase{ThinkingMode::off, u"off"},
                                    StoredCase{ThinkingMode::on, u"on"},
                                    StoredCase{ThinkingMode::providerDefault, u"providerDefault"}};
};

// Why a service stopped producing a reply. Only `length` is acted upon (continued); any
// reason the system does not interpret is kept as `other` with the service's own text.
class FinishReason {
public:
  enum class Kind { other, stop, length };

  // other with an empty text, as for a service that sent no reason.
  FinishReason() = default;
  // From the text a service sent: "stop" -> stop; "length" or "max_tokens" -> length
  // (exact, case-sensitive); absent -> other(""); anything else -> other(raw).
  explicit FinishReason(const std::optional<QString>& raw);

  [[nodiscard]] static FinishReason stop() { return FinishReason(Kind::stop, {}); }
  [[nodiscard]] static FinishReason length() { return FinishReason(Kind::length, {}); }
  [[nodiscard]] static FinishReason other(QString text) {
    return FinishReason(Kind::other, std::move(text));
  }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // The carried text of other; empty for stop and length.
  [[nodiscard]] const QString& otherText() const { return m_otherText; }
  // "stop", "length", or the carried text of other: the form parts store.
  [[nodiscard]] QString rawValue() const;
  [[nodiscard]] bool isTruncated() const { return m_kind == Kind::length; }

  friend bool operator==(const FinishReason&, const FinishReason&) = default;

private:
  FinishReason(Kind kind, QString otherText) : m_kind(kind), m_otherText(std::move(otherText)) {}
  Kind m_kind = Kind::other;
  QString m_otherText;
};

struct LLMMessage {
  enum class Role { system, user, assistant };

  Role role = Role::user;
  QString content;

  [[nodiscard]] static LLMMessage system(QString content) { return {Role::system, std::move(content)}; }
  [[nodiscard]] static LLMMessage user(QString content) { return {Role::user, std::move(content)}; }
  [[nodiscard]] static LLMMessage assistant(QString content) {
    return {Role::assistant, std::move(content)};
  }

  friend bool operator==(const LLMMessage&, const LLMMessage&) = default;
};

template <>
struct StoredCases<LLMMessage::Role> {
  static constexpr std::array cases{StoredCase{LLMMessage::Role::system, u"system"},
                                    StoredCase{LLMMessage::Role::user, u"user"},
                                    StoredCase{LLMMessage::Role::assistant, u"assistant"}};
};

struct LLMRequest {
  QList<LLMMessage> messages;                  // sent in this order
  std::optional<std::int64_t> maxOutputTokens;  // absent: the caller sets no limit
  ThinkingMode thinking = ThinkingMode::providerDefault;

  friend bool operator==(const LLMRequest&, const LLMRequest&) = default;
};

// Token counts of one call or of several added together; `total` is the service's own
// figure and is summed, never recomputed.
struct LLMUsage {
  std::int64_t prompt = 0;
  std::int64_t completion = 0;
  std::int64_t reasoning = 0;
  std::int64_t total = 0;

  // What providers return when a service reports no usage.
  [[nodiscard]] static constexpr LLMUsage zero() { return {}; }

  friend LLMUsage operator+(const LLMUsage& a, const LLMUsage& b) {
    return {a.prompt + b.prompt, a.completion + b.completion, a.reasoning + b.reasoning,
            a.total + b.total};
  }
  LLMUsage& operator+=(const LLMUsage& other) { return *this = *this + other; }

  friend bool operator==(const LLMUsage&, const LLMUsage&) = default;
};

// JSON: {"prompt":…,"completion":…,"reasoning":…,"total":…}, all four integers required.
void to_json(json::Json& j, const LLMUsage& usage);
void to_json(json::OrderedJson& j, const LLMUsage& usage);
void from_json(const json::Json& j, LLMUsage& usage);

struct LLMResponse {
  QString text;  // the visible reply exactly as received; reasoning sent apart is not in it
  FinishReason finishReason;
  LLMUsage usage;  // zero when the service reported none

  friend bool operator==(const LLMResponse&, const LLMResponse&) = default;
};

struct LLMCapabilities {
  std::optional<std::int64_t> maxOutputTokens;  // absent when the provider declares none

  friend bool operator==(const LLMCapabilities&, const LLMCapabilities&) = default;
};

// Receives the number of reply characters (grapheme clusters) received so far; may be
// called on any thread, never with a smaller value than before within one call.
using LLMProgress = std::function<void(std::int64_t)>;

// A chat-completion service. Implementations must not rely on the calling thread; one
// provider may serve several calls at once.
class LLMProvider {
public:
  virtual ~LLMProvider() = default;

  // A value the provider holds: no I/O.
  [[nodiscard]] virtual LLMCapabilities capabilities() const = 0;

  // Sends the messages in order, each with its role; an assistant message is the model's
  // own earlier output. `maxOutputTokens` is an upper bound (the provider may apply a
  // smaller one, never a larger one). `finishReason` is length exactly when the output
  // limit stopped the reply. `onProgress` may be empty.
  // Throws ProviderError on failure, CancelledError once `cancel` fires.
  virtual QCoro::Task<LLMResponse> complete(LLMRequest request, LLMProgress onProgress,
                                            CancelToken cancel) = 0;
};

} // namespace tov
