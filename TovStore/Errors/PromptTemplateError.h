#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class PromptTemplateErrorCase {
  emptyName,  // nothing is left of the name once trimmed
  emptyText,  // nothing is left of the text once trimmed
  tooLong,    // the trimmed text has more than PromptCustomization::maxChars characters
  notFound,   // no such template, it is deleted, or (for a default) of the other kind
};
[[nodiscard]] QString describe(PromptTemplateErrorCase value);
using PromptTemplateError = CaseError<PromptTemplateErrorCase>;

} // namespace tov
