/*
 * Maps a service's finish text onto the three kinds and back, and moves token counts to and from
 * JSON. The mapping is not fully reversible: "max_tokens" becomes length and comes back from
 * rawValue as "length", while uninterpreted text survives unchanged.
 */
#include "TovCore/LLM/LLMTypes.h"

namespace tov {

FinishReason::FinishReason(const std::optional<QString>& raw) {
  // The default members stand, so an absent reason equals an empty string one.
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

void from_json(const json::Json& j, LLMUsage& usage) {
  // Fields are assigned one by one; an exception at a later key leaves the earlier ones already
  // overwritten.
  usage.prompt = json::requiredField<std::int64_t>(j, "prompt");
  usage.completion = json::requiredField<std::int64_t>(j, "completion");
  usage.reasoning = json::requiredField<std::int64_t>(j, "reasoning");
  usage.total = json::requiredField<std::int64_t>(j, "total");
}

} // namespace tov
