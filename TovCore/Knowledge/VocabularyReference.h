#pragma once

#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Knowledge/VocabularyHint.h"

#include <QString>

#include <optional>

// Puts a project's vocabulary in front of the last user message of a language-model
// request, so that the model spells people and terms as the library does.
namespace tov::VocabularyReference {

// The two header lines of the Chinese block.
[[nodiscard]] QString header();

// The request with "header\nreference\n\n" before the content of its last user message;
// unchanged when the hint is absent or empty, or when no message is the user's.
[[nodiscard]] LLMRequest apply(LLMRequest request, const std::optional<VocabularyHint>& hint,
                               ResolvedOutputLanguage language);

} // namespace tov::VocabularyReference
