/*
 * Converts a candidate to and from its stored JSON, where the outer key names the group and the
 * candidate sits under "_0". groupOf() ties each candidate type to its group at compile time.
 * Writing derives the key from the type held; reading goes the other way, from the key to the type
 * that decodeInner() decodes.
 */
#include "TovCore/Knowledge/SedimentPayload.h"

namespace tov {

namespace {

// The last branch takes every remaining type, so a type added to the variant needs its own branch
// here, or it would be stored as a correction.
template <class Candidate>
constexpr SedimentGroup groupOf() {
  if constexpr (std::is_same_v<Candidate, PersonCandidate>)
    return SedimentGroup::person;
  else if constexpr (std::is_same_v<Candidate, TodoCandidate>)
    return SedimentGroup::todo;
  else if constexpr (std::is_same_v<Candidate, CardCandidate>)
    return SedimentGroup::card;
  else if constexpr (std::is_same_v<Candidate, HotwordCandidate>)
    return SedimentGroup::hotword;
  else
    return SedimentGroup::correction;
}

template <class Candidate>
SedimentPayload decodeInner(const json::Json& inner) {
  if (!inner.is_object() || !inner.contains("_0"))
    throw json::JsonError(QStringLiteral("missing \"_0\" in \"%1\"").arg(toStored(groupOf<Candidate>())));
  return SedimentPayload{inner.at("_0").get<Candidate>()};
}

} // namespace

SedimentGroup SedimentPayload::group() const {
  return std::visit([](const auto& c) { return groupOf<std::decay_t<decltype(c)>>(); },
                    candidate);
}

void to_json(json::Json& j, const SedimentPayload& payload) {
  json::Json inner;
  std::visit([&](const auto& c) { inner = c; }, payload.candidate);
  j = json::Json{{toStored(payload.group()).toStdString(), json::Json{{"_0", inner}}}};
}

void from_json(const json::Json& j, SedimentPayload& payload) {
  if (!j.is_object())
    throw json::JsonError(QStringLiteral("a payload is not an object"));
  // All keys are visited and matches counted, so an object naming two groups is refused instead of
  // being decided by key order.
  std::optional<SedimentGroup> found;
  int named = 0;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (const auto group = fromStored<SedimentGroup>(QString::fromStdString(it.key()))) {
      found = group;
      ++named;
    }
  }
  if (named != 1)
    throw json::JsonError(QStringLiteral("Invalid number of keys found, expected one."));
  const json::Json& inner = j.at(toStored(*found).toStdString());
  // Each assignment runs only after decoding has succeeded, so a throw leaves the payload as it
  // was.
  switch (*found) {
  case SedimentGroup::person:
    payload = decodeInner<PersonCandidate>(inner);
    return;
  case SedimentGroup::todo:
    payload = decodeInner<TodoCandidate>(inner);
    return;
  case SedimentGroup::card:
    payload = decodeInner<CardCandidate>(inner);
    return;
  case SedimentGroup::hotword:
    payload = decodeInner<HotwordCandidate>(inner);
    return;
  case SedimentGroup::correction:
    payload = decodeInner<CorrectionCandidate>(inner);
    return;
  }
}

} // namespace tov
