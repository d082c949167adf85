#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tov {

// One top-level item of a reply: a non-empty title of at most 90 characters and at most
// five distinct, non-empty points of at most 120.
struct OutlineDraftItem {
  QString title;
  QStringList children;

  friend bool operator==(const OutlineDraftItem&, const OutlineDraftItem&) = default;
};

struct ParsedOutline {
  QList<OutlineDraftItem> items;  // never empty
  std::optional<QString> memory;  // compressed to 800 characters; absent when none or empty

  friend bool operator==(const ParsedOutline&, const ParsedOutline&) = default;
};

// Reads a model's reply to an outline step. Tolerant of reasoning blocks, code fences,
// headings, numbered lists, other bullet characters and points chained on one line; when
// the reply has no usable outline block, the reply without its tagged blocks is read.
namespace OutlineResponseParser {
// No result when no item could be read (the memory is then dropped too). Never throws.
[[nodiscard]] std::optional<ParsedOutline> parse(const QString& reply);
} // namespace OutlineResponseParser

} // namespace tov
