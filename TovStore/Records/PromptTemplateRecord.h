#pragma once

#include "TovCore/LLM/PromptCustomization.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

// A user's named instructions for the notes or the outline prompt. At most one live
// template of a kind is its default; no index enforces it, the store's writes keep it.
struct PromptTemplateRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  PromptKind kind;  // never changes
  QString name;     // trimmed, never empty
  PromptMode mode;
  QString text;  // trimmed, never empty, at most PromptCustomization::maxChars characters
  bool isDefault;

  [[nodiscard]] PromptCustomization customization() const { return {name, mode, text}; }

  static constexpr const char* table = "promptTemplate";
  static constexpr auto fields() {
    using R = PromptTemplateRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"kind", &R::kind}, Field{"name", &R::name},
                                     Field{"mode", &R::mode}, Field{"text", &R::text},
                                     Field{"isDefault", &R::isDefault}});
  }
  friend bool operator==(const PromptTemplateRecord&, const PromptTemplateRecord&) = default;
};

// A template's name and text as they are stored: trimmed and checked.
struct PromptTemplateText {
  QString name;
  QString text;

  friend bool operator==(const PromptTemplateText&, const PromptTemplateText&) = default;
};

} // namespace tov
