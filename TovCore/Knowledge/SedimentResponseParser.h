#pragma once

#include "TovCore/Support/Json.h"
#include "TovCore/Knowledge/SedimentExtraction.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Finds the JSON object in a knowledge reply and reads it. Replies are read leniently:
// reasoning blocks, prose and code fences around the object, and broken objects before
// the real one are all passed over. Never throws; linear in the reply's length apart from
// the JSON decoding of the objects it tries, which never overlap.
namespace tov::SedimentResponseParser {

// An object counts as a reply only when it holds one of these keys.
inline constexpr std::array<const char*, 7> knownKeys{
    "people", "persons", "todos", "tasks", "learningCards", "cards", "hotwords"};

// Nothing when the reply holds no usable object; an object without usable groups gives
// the empty extraction.
[[nodiscard]] std::optional<SedimentExtraction> parse(QStringView reply);

// The reply without its reasoning: each "<think>…</think>" block (tags in any case) goes,
// and so does an opening tag left without its closing one, with everything after it.
[[nodiscard]] QString withoutReasoning(QStringView reply);

// The first balanced "{…}" that decodes, scanning past rejected ones; failing that, the
// longest prefix from the first "{" to a "}" that decodes.
[[nodiscard]] std::optional<json::Json> locateObject(QStringView text);

// Strict JSON that is an object holding one of knownKeys.
[[nodiscard]] std::optional<json::Json> decodeObject(QStringView text);

} // namespace tov::SedimentResponseParser
