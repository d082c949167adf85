/*
 * Interprets finish reasons and converts token counts to and from JSON, with a stricter read than
 * write. Each count passes through requiredCount, which turns away Booleans before the general
 * field reader sees them.
 */
#include "TovCore/LLMTypes.h"

namespace tov {

FinishReason::FinishReason(const std::optional<QString>& raw) {
  // No text leaves the kind at other with an empty string.
  if (!raw)
    return;
  if (*raw == u"stop")
    m_kind = Kind::stop;
  else if (*raw == u"length" || *raw == u"max_tokens")
    m_kind = Kind::length;
  else
    m_otherText = *raw;
}

QString FinishReason::rawValue() const {
  switch (m_kind) {
  case Kind::other:
    return m_otherText;
  case Kind::stop:
    return QStringLiteral("stop");
  case Kind::length:
    return QStringLiteral("length");
  }
  return m_otherText;
}

void to_json(json::Json& j, const LLMUsage& usage) {
  j = json::Json{{"prompt", usage.prompt},
                 {"completion", usage.completion},
                 {"reasoning", usage.reasoning},
                 {"total", usage.total}};
}

void to_json(json::OrderedJson& j, const LLMUsage& usage) {
  j = json::OrderedJson{{"prompt", usage.prompt},
                        {"completion", usage.completion},
                        {"reasoning", usage.reasoning},
                        {"total", usage.total}};
}

namespace {

// For {"prompt": true} this throws with the message "prompt" is not an integer, the key in quotes.
// A missing key or a value that is not an object skips the Boolean test and is left to
// requiredField.
std::int64_t requiredCount(const json::Json& j, const char* key) {
  // nlohmann would read true as 1; a Boolean is no token count.
  if (j.is_object()) {
    const auto found = j.find(key);
    if (found != j.end() && found->is_boolean())
      throw json::JsonError(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)));
  }
  return json::requiredField<std::int64_t>(j, key);
}

} // namespace

void from_json(const json::Json& j, LLMUsage& usage) {
  // The counts are read in turn, so a throw at "total" leaves the other three already changed.
  usage.prompt = requiredCount(j, "prompt");
  usage.completion = requiredCount(j, "completion");
  usage.reasoning = requiredCount(j, "reasoning");
  usage.total = requiredCount(j, "total");
}

} // namespace tov
