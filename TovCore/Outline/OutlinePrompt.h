#pragma once

#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineSelector.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"

#include <QString>

#include <optional>

// The model request of one outline step: one user message asking for a hidden topic memory
// and this step's outline additions between the tags the reply parser reads. Every text
// exists in English and in Chinese; the step's language chooses.
namespace tov::OutlinePrompt {

// Uses the batch's items and omittedBeforeCount and the state's nodes and memory. The
// customization's text is used as stored, neither trimmed nor checked. Never fails.
[[nodiscard]] LLMRequest build(const OutlineBatch& batch, const OutlineState& state,
                               OutlineRunMode mode,
                               const std::optional<PromptCustomization>& customization,
                               OutputLanguage outputLanguage, ResolvedOutputLanguage language);

// The built-in method text, also the starting point of a user's own outline prompt.
[[nodiscard]] QString builtInTemplate(ResolvedOutputLanguage language);

} // namespace tov::OutlinePrompt
