#pragma once

#include "TovCore/Notes/NoteForm.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"

#include <QString>

#include <optional>

namespace tov {

// What a notes job was asked for. A stored job is continued only with equal options.
struct BriefingOptions {
  NoteForm form = NoteForm::synthesis;
  DetailLevel detail = DetailLevel::balanced;
  QString modelName;
  std::optional<PromptCustomization> prompt;  // absent: the built-in prompt only
  OutputLanguage outputLanguage = OutputLanguage::automatic;

  friend bool operator==(const BriefingOptions&, const BriefingOptions&) = default;
};

} // namespace tov
