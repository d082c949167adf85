#pragma once

#include "TovCore/Support/Json.h"
#include "TovCore/Support/StoredText.h"

#include <QString>

namespace tov {

// The built-in prompt a template adjusts.
enum class PromptKind { notes, outline };
// How the user's text combines with the built-in instructions.
enum class PromptMode { append, replace };

template <>
struct StoredCases<PromptKind> {
  static constexpr std::array cases{StoredCase{PromptKind::notes, u"notes"},
                                    StoredCase{PromptKind::outline, u"outline"}};
};
template <>
struct StoredCases<PromptMode> {
  static constexpr std::array cases{StoredCase{PromptMode::append, u"append"},
                                    StoredCase{PromptMode::replace, u"replace"}};
};

// One adjustment applied to a run. A run without one carries an absent optional, never an
// empty customization.
struct PromptCustomization {
  // The longest text, in characters, a customization is meant to hold: shown beside the
  // editor, not enforced here.
  static constexpr std::int64_t maxChars = 8000;

  QString name;  // the template's name, for display
  PromptMode mode = PromptMode::append;
  QString text;  // the user's instructions

  friend bool operator==(const PromptCustomization&, const PromptCustomization&) = default;
};

// JSON: {"name":…,"mode":…,"text":…}; all three keys required, strings only.
void to_json(json::Json& j, const PromptCustomization& customization);
void to_json(json::OrderedJson& j, const PromptCustomization& customization);
void from_json(const json::Json& j, PromptCustomization& customization);

} // namespace tov
