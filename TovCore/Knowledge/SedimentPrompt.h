#pragma once

#include "TovCore/LLM/LLMTypes.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// The knowledge extraction request for one chunk of a note. The prompt is Chinese for
// every output language; it asks for the JSON object SedimentResponseParser reads.
namespace tov::SedimentPrompt {

inline constexpr std::int64_t maxOutputTokens = 4000;

// The system message.
[[nodiscard]] QString system();

// A system and a user message, the output limit and thinking off. The title and the chunk
// are used exactly as passed.
[[nodiscard]] LLMRequest request(QStringView noteBody, QStringView meetingTitle);

} // namespace tov::SedimentPrompt
