#pragma once

#include "TovCore/Knowledge/SedimentCandidate.h"

#include <variant>

namespace tov {

// One candidate of any group, as a candidate row stores it: {"<group>":{"_0":{…}}}.
struct SedimentPayload {
  std::variant<PersonCandidate, TodoCandidate, CardCandidate, HotwordCandidate,
               CorrectionCandidate>
      candidate;

  [[nodiscard]] SedimentGroup group() const;

  friend bool operator==(const SedimentPayload&, const SedimentPayload&) = default;
};

// Decoding reads the one outer key that names a group (other keys are ignored) and throws
// json::JsonError when there is not exactly one, or when the candidate does not decode.
void to_json(json::Json& j, const SedimentPayload& payload);
void from_json(const json::Json& j, SedimentPayload& payload);

} // namespace tov
