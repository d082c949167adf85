/*
 * Stores a prompt customization as JSON under three keys and reads it back, without checking the
 * text against maxChars.
 */
#include "TovCore/LLM/PromptCustomization.h"

namespace tov {

void to_json(json::Json& j, const PromptCustomization& customization) {
  j = json::Json{{"name", customization.name},
                 {"mode", customization.mode},
                 {"text", customization.text}};
}

void to_json(json::OrderedJson& j, const PromptCustomization& customization) {
  j = json::OrderedJson{{"name", customization.name},
                        {"mode", customization.mode},
                        {"text", customization.text}};
}

void from_json(const json::Json& j, PromptCustomization& customization) {
  customization.name = json::requiredField<QString>(j, "name");
  // An exception here leaves the name already replaced, so don't reuse the target after a failed
  // read.
  customization.mode = json::requiredField<PromptMode>(j, "mode");
  customization.text = json::requiredField<QString>(j, "text");
}

} // namespace tov
